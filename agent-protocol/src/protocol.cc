/*
 * Maps an "api" value to a version number.
 */
#include "agent_protocol/protocol.h"

namespace tarnwick::agent_protocol {

std::uint32_t api_version_of(const nlohmann::json& value) {
  // The cast keeps the low 32 bits: 4294967297 gives 1, and 4294967296 gives 0.
  if (value.is_number_unsigned()) return static_cast<std::uint32_t>(value.get<std::uint64_t>());
  if (!value.is_number_integer()) return kApiVersion;
  const std::int64_t number = value.get<std::int64_t>();  // "-0" lands here as 0
  return number < 0 ? kApiVersion : static_cast<std::uint32_t>(number);
}

}  // namespace tarnwick::agent_protocol
