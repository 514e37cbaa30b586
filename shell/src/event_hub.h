// Delivers native events to the pages that listen for them. Each page keeps
// one poll waiting; events go out as its answer (see bridge.js). Main thread
// only.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace shell {

class EventHub {
 public:
  // Gets the envelope text of one poll answer.
  using PollReply = std::function<void(std::string envelope)>;

  // Events kept for a page that is not polling; older ones are dropped.
  static constexpr std::size_t kMaxQueued = 10'000;

  void listen(const std::string& webview, const std::string& event, std::uint64_t handler);
  void unlisten(const std::string& webview, const std::string& event, std::uint64_t handler);
  // The page was replaced: its listeners, queue and poll are gone.
  void reset(const std::string& webview);
  void poll(const std::string& webview, PollReply reply);

  // `target` none: every page. `payload_json` is JSON text.
  void emit(const std::optional<std::string>& target, std::string_view event, std::string_view payload_json);

 private:
  struct Page {
    std::map<std::string, std::set<std::uint64_t>, std::less<>> listeners;
    std::deque<std::string> queued;  // serialised {"event","payload"} records
    std::optional<PollReply> waiting;
  };

  void flush(Page& page);

  std::map<std::string, Page, std::less<>> pages_;
};

}  // namespace shell
