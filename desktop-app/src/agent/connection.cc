#include "connection.h"

#include <variant>

#include "agent_protocol.h"
#include "agent_protocol/json_line.h"
#include "agent_protocol/protocol.h"
#include "shell/utf8.h"

namespace tarnwick {

using agent_protocol::json_line;
using shell::Json;

void handle_agent_connection(const ConnectionContext& context, ConnectionTable::Slot slot) {
  const shell::Fd& connection = slot.connection();
  // One deadline for the whole line: a peer trickling bytes holds its slot
  // no longer than a silent one.
  const auto line =
      read_line(connection, context.limits.max_request_bytes, slot.accepted_at() + context.limits.read_timeout);
  // A silent, broken or non-UTF-8 peer, or one whose slot went to a newer
  // connection, gets no reply at all.
  if (!slot.finish_reading() || !line || !shell::is_valid_utf8(*line)) return;

  auto checked = check_agent_request(*line, context.token);
  if (auto* reply = std::get_if<Json>(&checked)) {
    write_all(connection, json_line(*reply));
    finish_connection(connection);
    return;
  }
  const AgentCall call = std::get<AgentCall>(std::move(checked));

  const std::uint64_t number = context.request_counter->fetch_add(1);
  auto outcome_slot = context.pending->park(number);
  if (!context.events->emit(kAgentRequestEvent, agent_request_event(call, number))) {
    context.pending->take(number);
    write_all(connection, json_line(agent_error_reply(call.id, agent_protocol::kBridgeError, kBridgeErrorMessage)));
    finish_connection(connection);
    return;
  }

  auto outcome = outcome_slot->wait_for(context.limits.ui_timeout);
  context.pending->take(number);

  Json reply;
  if (!outcome) {
    reply = agent_error_reply(call.id, agent_protocol::kTimeout, kTimeoutMessage);
  } else if (outcome->ok) {
    reply = agent_success_reply(call.id, std::move(outcome->value));
  } else {
    reply = agent_failure_reply(call.id, std::move(outcome->value));
  }
  write_all(connection, json_line(reply));
  finish_connection(connection);
}

}  // namespace tarnwick

namespace tarnwick {

std::string busy_reply_line() {
  return json_line(agent_error_reply(nullptr, agent_protocol::kBusy, kBusyMessage));
}

}  // namespace tarnwick
