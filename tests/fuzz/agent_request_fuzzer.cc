// The agent channel's reading of one request line, with any bytes a local
// program may send: it must answer or relay, never crash or throw.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <variant>

#include "agent_protocol.h"
#include "agent_protocol/json_line.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  auto checked = tarnwick::check_agent_request(line, "0123456789abcdef0123456789abcdef");
  if (auto* reply = std::get_if<shell::Json>(&checked)) {
    (void)tarnwick::agent_protocol::json_line(*reply);
  } else {
    (void)tarnwick::agent_request_event(std::get<tarnwick::AgentCall>(checked), 1);
  }
  return 0;
}
