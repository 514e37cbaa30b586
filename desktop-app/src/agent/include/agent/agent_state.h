// AgentState: the managed state of the local agent channel.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>

namespace tarnwick {

// Limits of the channel. The defaults are the product's; tests shorten them.
struct AgentLimits {
  std::chrono::milliseconds read_timeout{10'000};  // for the whole request line, counted from accept
  std::size_t max_request_bytes = 1024 * 1024;     // read per connection at most
  std::chrono::milliseconds ui_timeout{20'000};    // wait for the page's answer
  std::size_t max_connections = 64;                // connections holding a slot at once
};

// A mutex-guarded optional running server (empty: the channel is off), plus
// the request counter, which lives as long as the state so that request
// numbers never repeat within a process. Owned by the shell's managed-state
// registry for the life of the program; the agent_ command bodies lock it.
// Destroying it stops a running server without touching agent.json.
class AgentState {
 public:
  explicit AgentState(AgentLimits limits = {});
  ~AgentState();
  AgentState(const AgentState&) = delete;
  AgentState& operator=(const AgentState&) = delete;

  struct Impl;
  Impl& impl() { return *impl_; }

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace tarnwick
