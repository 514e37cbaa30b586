/*
 * Scans the argument list by hand rather than building a parsed structure: each function walks the
 * whole vector afresh, so the functions share no state and can be called in any order. Options
 * with a separate value are known only through kValueOptions, which positional_args uses to skip
 * that value. Malformed limits fall back instead of failing, and trimming works on views without
 * copying.
 */
#include "command_line.h"

#include <array>
#include <limits>

namespace tarnwick::cli {
namespace {

// Options whose value may stand in the next argument. An option missing here would have its value
// counted as a positional: without "--limit", "search x --limit 5" would search for "x 5".
constexpr std::array<std::string_view, 5> kValueOptions = {"--text", "--role", "--limit", "--format", "--workspace"};

// The Unicode White_Space characters as UTF-8, longest first within each lead.
constexpr std::array<std::string_view, 19> kWideSpaces = {
    "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82", "\xE2\x80\x83",
    "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A",
    "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80",
};

// Bytes of the white-space character at the start (or end) of `text`, or 0.
std::size_t leading_space(std::string_view text) {
  if (text.empty()) return 0;
  const char c = text.front();
  if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
  for (const auto space : kWideSpaces) {
    if (text.starts_with(space)) return space.size();
  }
  return 0;
}

std::size_t trailing_space(std::string_view text) {
  if (text.empty()) return 0;
  const char c = text.back();
  if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
  // A suffix match can't cut into another character: each sequence begins with a UTF-8 lead byte,
  // which never occurs inside a longer character.
  for (const auto space : kWideSpaces) {
    if (text.ends_with(space)) return space.size();
  }
  return 0;
}

}  // namespace

std::optional<std::string> option_value(const Arguments& args, std::string_view name) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (arg == name) {
      if (i + 1 < args.size()) return args[i + 1];
      return std::nullopt;
    }
    // The size test keeps the index in range, and the "=" test keeps "--textual" from matching
    // "--text".
    if (arg.size() > name.size() && arg.starts_with(name) && arg[name.size()] == '=') {
      return std::string(arg.substr(name.size() + 1));
    }
  }
  return std::nullopt;
}

bool has_flag(const Arguments& args, std::string_view name) {
  for (const auto& arg : args) {
    if (arg == name) return true;
  }
  return false;
}

std::vector<std::string> positional_args(const Arguments& args) {
  std::vector<std::string> positionals;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    bool takes_value = false;
    for (const auto option : kValueOptions) takes_value = takes_value || arg == option;
    if (takes_value) {
      // Skips the value even if it looks like an option. "--limit=5" isn't an exact match, so it
      // drops out alone and the argument after it is kept.
      ++i;
    } else if (!arg.starts_with("--")) {
      positionals.emplace_back(arg);
    }
  }
  return positionals;
}

std::uint32_t parse_limit(const std::optional<std::string>& value, std::uint32_t fallback) {
  if (!value) return fallback;
  std::string_view digits = *value;
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty()) return fallback;
  std::uint64_t number = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return fallback;
    number = number * 10 + static_cast<std::uint64_t>(c - '0');
    // Checking after each digit keeps the 64-bit product from overflowing. "4294967296" reaches
    // 429496729, then 4294967296, one above the maximum, and gives the fallback.
    if (number > std::numeric_limits<std::uint32_t>::max()) return fallback;
  }
  return static_cast<std::uint32_t>(number);
}

// The result points into the caller's storage, so that must outlive it. Text made up of white
// space alone ends as an empty view, which stops both loops.
std::string_view trim_white_space(std::string_view text) {
  while (const std::size_t n = leading_space(text)) text.remove_prefix(n);
  while (const std::size_t n = trailing_space(text)) text.remove_suffix(n);
  return text;
}

}  // namespace tarnwick::cli
