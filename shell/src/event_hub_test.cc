/*
 * Checks the hub's delivery rules by comparing the envelopes handed to poll callbacks. Each test
 * builds its own hub and calls it directly, and since answers arrive inside poll(), emit() or
 * reset(), no event loop is needed.
 */
#include "event_hub.h"

#include <gtest/gtest.h>

#include "shell/json.h"

#include <vector>

namespace shell {
namespace {

// The callback captures `this`, so a Poller must stay in place while a hub can still answer it.
struct Poller {
  std::vector<std::string> answers;
  EventHub::PollReply reply() {
    return [this](std::string envelope) { answers.push_back(std::move(envelope)); };
  }
};

TEST(EventHub, QueuesForListenersUntilThePagePolls) {
  EventHub hub;
  hub.listen("main", "ota://progress", 3);
  hub.emit(std::nullopt, "ota://progress", R"({"done":1})");
  hub.emit(std::nullopt, "unheard", "1");
  hub.emit(std::nullopt, "ota://progress", R"({"done":2})");
  Poller poller;
  hub.poll("main", poller.reply());
  // Both progress events share one answer, in order; "unheard" had no listener and was not queued.
  ASSERT_EQ(poller.answers.size(), 1u);
  EXPECT_EQ(poller.answers[0],
            R"({"ok":[{"event":"ota://progress","payload":{"done":1}},{"event":"ota://progress","payload":{"done":2}}]})");
}

TEST(EventHub, TargetedEventsReachOnlyThatPage) {
  EventHub hub;
  hub.listen("main", "x", 1);
  // Handler numbers belong to a page, so both may use 1.
  hub.listen("other", "x", 1);
  Poller main, other;
  hub.poll("main", main.reply());
  hub.poll("other", other.reply());
  hub.emit(std::string("other"), "x", "null");
  EXPECT_TRUE(main.answers.empty());
  EXPECT_EQ(other.answers, std::vector<std::string>{R"({"ok":[{"event":"x","payload":null}]})"});
}

TEST(EventHub, UnlistenAndResetStopDelivery) {
  EventHub hub;
  hub.listen("main", "x", 1);
  hub.unlisten("main", "x", 1);
  hub.emit(std::nullopt, "x", "1");
  hub.listen("main", "y", 2);
  Poller poller;
  hub.poll("main", poller.reply());
  // The event sent after unlisten() was not queued, so this poll stays open until the reset.
  EXPECT_TRUE(poller.answers.empty());
  // A new document: the waiting poll of the old one is released, its
  // listeners are gone.
  hub.reset("main");
  EXPECT_EQ(poller.answers, std::vector<std::string>{R"({"ok":[]})"});
  hub.emit(std::nullopt, "y", "1");
  Poller after;
  hub.poll("main", after.reply());
  EXPECT_TRUE(after.answers.empty());
}

TEST(EventHub, DropsOldestBeyondTheQueueBound) {
  EventHub hub;
  hub.listen("main", "x", 1);
  // Sends 10,005 events numbered from 0; numbers 0 to 4 are pushed out, which leaves payload 5 in
  // front.
  for (std::size_t i = 0; i < EventHub::kMaxQueued + 5; ++i) hub.emit(std::nullopt, "x", std::to_string(i));
  Poller poller;
  hub.poll("main", poller.reply());
  ASSERT_EQ(poller.answers.size(), 1u);
  Json batch = Json::parse(poller.answers[0])["ok"];
  EXPECT_EQ(batch.size(), EventHub::kMaxQueued);
  EXPECT_EQ(batch[0]["payload"], 5);
}

}  // namespace
}  // namespace shell
