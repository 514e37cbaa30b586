/*
 * Makes the channel's access token and checks one a client presents. Each pass of the loop hashes
 * the process id and clock under a new random key and appends 16 digits, so two passes fill the
 * token.
 */
#include "agent_token.h"

#include <sodium.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <chrono>
#include <cstdint>
#include <fmt/format.h>

namespace tarnwick {
namespace {

// Lowest byte first whatever the host's byte order: a 16-bit 0x0102 is stored as 02 01.
template <class T>
void put_le(std::uint8_t* out, T value) {
  for (std::size_t i = 0; i < sizeof(T); ++i) out[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace

std::string generate_agent_token() {
  std::string token;
  while (token.size() < 32) {
    std::array<unsigned char, crypto_shorthash_KEYBYTES> key;
    randombytes_buf(key.data(), key.size());
    std::array<std::uint8_t, 12> message;
    // Bytes 0 to 3 take the process id and 4 to 11 the time, so no byte is hashed unset.
    put_le(message.data(), static_cast<std::uint32_t>(getpid()));
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    put_le(message.data() + 4, static_cast<std::uint64_t>(millis));
    std::array<unsigned char, crypto_shorthash_BYTES> digest;
    crypto_shorthash(digest.data(), message.data(), message.size(), key.data());
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < digest.size(); ++i) value |= std::uint64_t{digest[i]} << (8 * i);
    // Padding keeps each digest at 16 digits; 0xab gives fourteen zeros, then ab.
    token += fmt::format("{:016x}", value);
  }
  token.resize(32);
  return token;
}

bool tokens_equal(std::string_view given, std::string_view expected) {
  // The length is no secret: every token has 32 characters.
  if (given.size() != expected.size()) return false;
  return given.empty() || sodium_memcmp(given.data(), expected.data(), given.size()) == 0;
}

}  // namespace tarnwick
