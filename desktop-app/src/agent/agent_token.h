// The channel's access token.
#pragma once

#include <string>
#include <string_view>

namespace tarnwick {

// 32 lower-case hexadecimal characters, new at every switch-on: two keyed
// 64-bit digests (a fresh random key each) of the process id and the clock.
// Needs libsodium started, as the shell does when it builds the app.
std::string generate_agent_token();

// Compares in time that does not depend on where the texts differ.
bool tokens_equal(std::string_view given, std::string_view expected);

}  // namespace tarnwick
