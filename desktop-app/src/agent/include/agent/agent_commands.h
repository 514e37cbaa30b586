// Bodies of the agent_ commands. The command dispatcher reads the arguments
// by key, calls these on the main thread and answers the result (serialised
// as it stands) or rejects with `Error::message` unchanged.
#pragma once

#include <cstdint>
#include <optional>

#include "agent/agent_host.h"
#include "agent/agent_state.h"
#include "shell/json.h"
#include "shell/result.h"

namespace tarnwick {

// While the channel is on, each accepted request is relayed to the pages as
// the event "agent:request" with the payload {"args", "cmd", "id"}; `id` is
// the program's own request number, which the page hands back to agent_reply.

// AgentStatus {running, port, startedAt}; port and startedAt are null while off.
shell::Result<shell::OrderedJson> agent_status(AgentState& state);

// Switches the loopback channel on (binds 127.0.0.1, makes a token, writes
// agent.json, starts serving) or off (stops serving, answers waiting requests
// ACCESS_DISABLED, deletes agent.json even when already off). Answers the
// AgentStatus after the change. Switching on fails with the failed step's
// message and leaves the channel off; switching off never fails or blocks.
shell::Result<shell::OrderedJson> agent_set_enabled(const AgentHost& host, AgentState& state, bool enabled);

// The page's answer to the agent:request numbered `id`. Answers null,
// whether or not a request was waiting under that number.
shell::Result<shell::OrderedJson> agent_reply(AgentState& state, std::uint64_t id, bool ok,
                                              std::optional<shell::Json> data,
                                              std::optional<shell::Json> error);

// AgentSetupInfo {cliPath, guidePath, prompt}; rewrites agent-guide.md in the
// application data folder. Works whether the channel is on or off.
shell::Result<shell::OrderedJson> agent_setup_info(const AgentHost& host);

}  // namespace tarnwick
