// What both ends of the local agent channel agree on: the protocol version
// and the error codes the channel itself answers with (a page's own codes
// pass through unchanged).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tarnwick::agent_protocol {

inline constexpr std::uint32_t kApiVersion = 1;

inline constexpr std::string_view kBadRequest = "BAD_REQUEST";
inline constexpr std::string_view kTokenInvalid = "TOKEN_INVALID";
inline constexpr std::string_view kApiMismatch = "API_MISMATCH";
inline constexpr std::string_view kBridgeError = "BRIDGE_ERROR";
inline constexpr std::string_view kTimeout = "TIMEOUT";
inline constexpr std::string_view kAccessDisabled = "ACCESS_DISABLED";
inline constexpr std::string_view kUnknown = "UNKNOWN";
inline constexpr std::string_view kBusy = "BUSY";

// The deepest nesting of arrays and objects each end reads. A request is a
// small object around the caller's tag and arguments; an answer carries a
// note's block tree, which stays far below its bound.
inline constexpr std::size_t kMaxRequestDepth = 64;
inline constexpr std::size_t kMaxAnswerDepth = 512;

// The version an "api" value names: a non-negative integer cut to its low
// 32 bits; anything else (absent as null, negative, fractional, not a
// number) counts as kApiVersion. Any thread.
std::uint32_t api_version_of(const nlohmann::json& value);

}  // namespace tarnwick::agent_protocol
