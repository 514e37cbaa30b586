/*
 * Parses, prints and compares semantic versions. parse_semver goes through the text once with a
 * shared position `at`: each reader moves it past what it took, and the parser checks the
 * separators and that nothing is left over. The pre-release part stays one string until
 * compare_semver_precedence splits it at the dots. Precedence ignores build metadata, while
 * semver_equal compares it too.
 */
#include "shell/semver.h"

#include <charconv>
#include <vector>

#include <fmt/format.h>

namespace shell {

namespace {

Error fault(std::string message) { return Error{ErrorCode::kInvalidArgument, std::move(message)}; }

// Compares ASCII directly, so the locale has no say and negative char values are fine.
bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_identifier_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

std::string describe_char(std::string_view text, std::size_t at) {
  if (at >= text.size()) return "end of input";
  return fmt::format("character '{}'", text[at]);
}

// Reads the number that starts at `at`, advancing `at` past it.
Result<std::uint64_t> read_number(std::string_view text, std::size_t& at, const char* what) {
  const std::size_t start = at;
  while (at < text.size() && is_digit(text[at])) ++at;
  if (at == start) {
    return fault(fmt::format("unexpected {} while parsing {}", describe_char(text, at), what));
  }
  // A lone "0" passes, while "01" is refused.
  if (text[start] == '0' && at - start > 1) return fault(fmt::format("invalid leading zero in {}", what));
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data() + start, text.data() + at, value);
  // Only digits reach from_chars, so what can fail is the range: 99999999999999999999 does not fit
  // in 64 bits.
  if (error != std::errc() || end != text.data() + at) {
    return fault(fmt::format("value of {} exceeds the largest 64-bit number", what));
  }
  return value;
}

// Reads dot-separated identifiers from `at` up to `stop` (or the end).
Result<std::string> read_identifiers(std::string_view text, std::size_t& at, char stop,
                                            bool numeric_rules, const char* what) {
  const std::size_t start = at;
  while (true) {
    const std::size_t segment = at;
    while (at < text.size() && is_identifier_char(text[at])) ++at;
    // In "a..b" the second segment starts on a dot and is empty, as is the one after a trailing
    // dot or in "1.2.3-". Another character, such as '_', is named in the error instead.
    if (at == segment) {
      if (at < text.size() && text[at] != '.' && text[at] != stop) {
        return fault(fmt::format("unexpected {} while parsing {}", describe_char(text, at), what));
      }
      return fault(fmt::format("empty identifier segment in {}", what));
    }
    // Under these rules "01" is refused but "0a" passes, because it is not all digits. Build
    // metadata is read without them, so "001" is fine there.
    if (numeric_rules) {
      std::string_view id = text.substr(segment, at - segment);
      bool numeric = true;
      for (char c : id) numeric = numeric && is_digit(c);
      if (numeric && id.size() > 1 && id[0] == '0') return fault(fmt::format("invalid leading zero in {}", what));
    }
    if (at < text.size() && text[at] == '.') {
      ++at;
      continue;
    }
    // The stop character is left unread for the caller, which uses it to see what part comes next.
    if (at < text.size() && text[at] != stop) {
      return fault(fmt::format("unexpected {} while parsing {}", describe_char(text, at), what));
    }
    return std::string(text.substr(start, at - start));
  }
}

// The parts point into `text`, which must outlive them. An empty text gives one empty part.
std::vector<std::string_view> split_dots(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = text.find('.', start);
    parts.push_back(text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) return parts;
    start = dot + 1;
  }
}

bool all_digits(std::string_view text) {
  for (char c : text) {
    if (!is_digit(c)) return false;
  }
  // An empty text is not a number, though the loop finds nothing wrong with it.
  return !text.empty();
}

int compare_identifier(std::string_view a, std::string_view b) {
  const bool a_numeric = all_digits(a);
  const bool b_numeric = all_digits(b);
  if (a_numeric && b_numeric) {
    // Without leading zeros the longer number is the larger, so 11 beats 2 with no conversion that
    // could overflow. This relies on the parser's ban on leading zeros.
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
  }
  // A number ranks below a word, so alpha.1 comes before alpha.beta.
  if (a_numeric != b_numeric) return a_numeric ? -1 : 1;
  const int order = a.compare(b);
  return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

}  // namespace

std::string semver_text(const SemVer& version) {
  std::string text = fmt::format("{}.{}.{}", version.major, version.minor, version.patch);
  if (!version.pre.empty()) text += "-" + version.pre;
  if (!version.build.empty()) text += "+" + version.build;
  return text;
}

Result<SemVer> parse_semver(std::string_view text) {
  if (text.empty()) return fault("empty string, expected a semver version");
  SemVer version;
  std::size_t at = 0;
  const char* names[] = {"major version number", "minor version number", "patch version number"};
  std::uint64_t* fields[] = {&version.major, &version.minor, &version.patch};
  for (int i = 0; i < 3; ++i) {
    auto number = read_number(text, at, names[i]);
    // Returning early drops the half-filled version, so the caller gets a complete one or an
    // error.
    if (!number) return number.error();
    *fields[i] = *number;
    if (i < 2) {
      if (at >= text.size() || text[at] != '.') {
        return fault(fmt::format("unexpected {} after {}", describe_char(text, at), names[i]));
      }
      ++at;
    }
  }
  if (at < text.size() && text[at] == '-') {
    ++at;
    auto pre = read_identifiers(text, at, '+', true, "pre-release identifier");
    if (!pre) return pre.error();
    version.pre = std::move(*pre);
  }
  if (at < text.size() && text[at] == '+') {
    ++at;
    // No part follows build metadata, so the stop is a NUL. One inside the text ends the reading
    // and is then refused as a leftover.
    auto build = read_identifiers(text, at, '\0', false, "build metadata");
    if (!build) return build.error();
    version.build = std::move(*build);
  }
  if (at < text.size()) {
    return fault(fmt::format("unexpected {} after patch version number", describe_char(text, at)));
  }
  return version;
}

// Returns -1, 0 or 1. Zero means equal rank, not equal text, because build metadata plays no part.
int compare_semver_precedence(const SemVer& a, const SemVer& b) {
  if (a.major != b.major) return a.major < b.major ? -1 : 1;
  if (a.minor != b.minor) return a.minor < b.minor ? -1 : 1;
  if (a.patch != b.patch) return a.patch < b.patch ? -1 : 1;
  if (a.pre.empty() || b.pre.empty()) {
    if (a.pre.empty() == b.pre.empty()) return 0;
    // A release outranks its own pre-releases: 1.0.0-rc.1 comes before 1.0.0.
    return a.pre.empty() ? 1 : -1;
  }
  const auto a_ids = split_dots(a.pre);
  const auto b_ids = split_dots(b.pre);
  for (std::size_t i = 0; i < a_ids.size() && i < b_ids.size(); ++i) {
    if (const int order = compare_identifier(a_ids[i], b_ids[i]); order != 0) return order;
  }
  if (a_ids.size() == b_ids.size()) return 0;
  // When all shared identifiers match, the longer list wins: alpha comes before alpha.1.
  return a_ids.size() < b_ids.size() ? -1 : 1;
}

// Stricter than a precedence of zero: 1.2.55+build.1 and 1.2.55 rank the same but are not equal
// here.
bool semver_equal(const SemVer& a, const SemVer& b) {
  return a.major == b.major && a.minor == b.minor && a.patch == b.patch && a.pre == b.pre &&
         a.build == b.build;
}

}  // namespace shell
