// The native side of the command channel: checks who sent a message and
// routes it. Free of any web-view type so it can be tested alone.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

#include "event_hub.h"
#include "shell/acl.h"
#include "shell/invocation.h"

namespace shell {

// Where admitted calls go.
class CommandTarget {
 public:
  virtual ~CommandTarget() = default;
  // `plugin` and `command` split "plugin:NAME|CMD". False: no such command.
  virtual bool invoke_plugin(std::string_view plugin, std::string_view command, Invocation& call) = 0;
  // A command without the "plugin:" prefix. False: no such command.
  virtual bool invoke_app(Invocation& call) = 0;
};

struct PageMessage {
  std::string_view text;     // what the bridge posted
  std::string window_label;  // of the web view that received it
  std::string page_url;      // the web view's page now
};

// The origin ("scheme://host[:port]") of `url`; empty when it has none.
std::string url_origin(std::string_view url);

class CommandChannel {
 public:
  // Gets the envelope text of the answer ({"ok":…} or {"err":…}); always
  // called on the main thread.
  using Reply = std::function<void(std::string envelope)>;
  // Runs a task on the main thread (answers of calls finished elsewhere).
  using PostToMain = std::function<void(std::function<void()>)>;

  CommandChannel(std::string invoke_key, std::string local_origin, const ResolvedAcl& acl,
                 CommandTarget& target, EventHub& events, PostToMain post_to_main);

  // Main thread (the thread that made the channel). A message without the right key, or that cannot be read,
  // runs nothing and is answered with an error.
  void receive(const PageMessage& message, Reply reply);

  const std::string& invoke_key() const { return invoke_key_; }

 private:
  Responder responder_for(Reply reply);
  void route(Invocation& call, bool is_local);

  std::string invoke_key_;
  std::string local_origin_;
  const ResolvedAcl& acl_;
  CommandTarget& target_;
  EventHub& events_;
  PostToMain post_to_main_;
  std::thread::id main_thread_;
};

// A fresh random key for one launch (hex text).
std::string make_invoke_key();

}  // namespace shell
