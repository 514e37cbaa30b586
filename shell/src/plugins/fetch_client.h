// The engine of the HTTP fetch plug-in: requests over libcurl on one transfer
// thread of its own (so long streamed answers never hold a worker of the
// shared pool), answered through the calls' responders.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "shell/invocation.h"

namespace shell {

class FetchClient {
 public:
  struct Options {
    std::filesystem::path cookie_file;          // empty: cookies live in memory only
    std::size_t max_buffered_body = 4u << 20;   // unread body bytes before the transfer pauses
    std::size_t max_read_answer = 1u << 20;     // body bytes per fetch_read_body answer
  };

  explicit FetchClient(Options options);
  // Ends every request and joins the transfer thread.
  ~FetchClient();
  FetchClient(const FetchClient&) = delete;
  FetchClient& operator=(const FetchClient&) = delete;

  // Handles the plug-in's commands (`command` is the part after "|"); the
  // call's `window_label` owns the request it starts. False: no such command.
  // Any thread; answers arrive through `call.responder`, possibly from the
  // transfer thread.
  bool handle(std::string_view command, Invocation& call);

  // Ends every request that window `label` started.
  void cancel_owned_by(std::string_view label);

 private:
  struct Engine;
  std::shared_ptr<Engine> engine_;
};

}  // namespace shell
