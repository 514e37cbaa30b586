/*
 * Keeps listeners, queued records and at most one waiting poll per web view label. emit() queues a
 * record for each page listening to the event, and flush() joins the queue into one answer once a
 * poll waits. An answered poll is used up, so the page has to poll again.
 */
#include "event_hub.h"

#include "shell/json.h"

namespace shell {

void EventHub::listen(const std::string& webview, const std::string& event, std::uint64_t handler) {
  // Creates the page entry when needed; adding the same handler twice changes nothing.
  pages_[webview].listeners[event].insert(handler);
}

void EventHub::unlisten(const std::string& webview, const std::string& event, std::uint64_t handler) {
  auto page = pages_.find(webview);
  if (page == pages_.end()) return;
  auto handlers = page->second.listeners.find(event);
  if (handlers == page->second.listeners.end()) return;
  handlers->second.erase(handler);
  // emit() tests whether the event key exists, so an empty set left here would keep events
  // queueing.
  if (handlers->second.empty()) page->second.listeners.erase(handlers);
}

void EventHub::reset(const std::string& webview) {
  auto page = pages_.find(webview);
  if (page == pages_.end()) return;
  // The old page's poll cannot be answered usefully any more.
  auto waiting = std::move(page->second.waiting);
  // Erased before the reply runs, so a callback that polls again gets a fresh entry.
  pages_.erase(page);
  if (waiting) (*waiting)(R"({"ok":[]})");
}

void EventHub::poll(const std::string& webview, PollReply reply) {
  Page& page = pages_[webview];
  // The older poll gets an empty batch rather than being dropped unanswered.
  if (page.waiting) (*page.waiting)(R"({"ok":[]})");
  page.waiting = std::move(reply);
  flush(page);
}

void EventHub::emit(const std::optional<std::string>& target, std::string_view event,
                    std::string_view payload_json) {
  std::string record;
  for (auto& [label, page] : pages_) {
    if (target && *target != label) continue;
    if (page.listeners.find(event) == page.listeners.end()) continue;
    // Built once, for the first listening page, and then copied to the others.
    if (record.empty()) {
      record = R"({"event":)" + Json(std::string(event)).dump() + R"(,"payload":)" +
               std::string(payload_json.empty() ? "null" : payload_json) + "}";
    }
    if (page.queued.size() == kMaxQueued) page.queued.pop_front();
    page.queued.push_back(record);
    flush(page);
  }
}

void EventHub::flush(Page& page) {
  if (!page.waiting || page.queued.empty()) return;
  std::string envelope = R"({"ok":[)";
  for (std::size_t i = 0; i < page.queued.size(); ++i) {
    if (i) envelope += ',';
    envelope += page.queued[i];
  }
  envelope += "]}";
  page.queued.clear();
  // Queue and slot are emptied before the call, so the callback may poll again.
  auto reply = std::move(*page.waiting);
  page.waiting.reset();
  reply(std::move(envelope));
}

}  // namespace shell
