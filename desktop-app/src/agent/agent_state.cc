#include "agent/agent_state.h"

#include "agent_state_impl.h"

namespace tarnwick {

AgentState::AgentState(AgentLimits limits) : impl_(std::make_unique<Impl>()) { impl_->limits = limits; }

// The program is ending: stop serving but leave agent.json where it is (the
// next switch-on replaces it, the next switch-off removes it).
AgentState::~AgentState() {
  if (impl_->server) impl_->server->stop();
  impl_->events->close();
}

}  // namespace tarnwick
