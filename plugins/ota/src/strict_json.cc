/*
 * Turns text into one JSON value while refusing repeated object keys, and reads typed fields out
 * of parsed objects. The parser is watched through a callback; the field readers work later on the
 * finished value. Parser exceptions and failed field checks both come back as a shell::Error of
 * kind kInvalidArgument. An absent field is a success with an empty optional, so a caller that
 * requires it reports missing_field itself.
 */
#include "strict_json.h"

#include <limits>
#include <set>
#include <vector>

#include <fmt/format.h>

namespace ota {

namespace {

// Thrown from the parser callback, whose bool result can only keep or discard a value and cannot
// report an error.
struct DuplicateKey {
  std::string key;
};

shell::Error reader_error(std::string message) {
  return shell::Error{shell::ErrorCode::kInvalidArgument, std::move(message)};
}

// nlohmann prefixes its messages with "[json.exception.parse_error.101] ".
std::string without_library_prefix(std::string message) {
  if (message.starts_with("[json.exception.")) {
    const std::size_t end = message.find("] ");
    if (end != std::string::npos) message.erase(0, end + 2);
  }
  return message;
}

// Scalars are described with their value, arrays and objects by kind only, which keeps messages
// short. dump() puts quotes around strings and escapes them.
std::string describe_value(const shell::Json& value) {
  switch (value.type()) {
    case shell::Json::value_t::null:
      return "null";
    case shell::Json::value_t::boolean:
      return fmt::format("boolean `{}`", value.get<bool>());
    case shell::Json::value_t::number_integer:
    case shell::Json::value_t::number_unsigned:
      return fmt::format("integer `{}`", value.dump());
    case shell::Json::value_t::number_float:
      return fmt::format("floating point `{}`", value.dump());
    case shell::Json::value_t::string:
      return fmt::format("string {}", value.dump());
    case shell::Json::value_t::array:
      return "sequence";
    case shell::Json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

shell::Error in_field(const char* key, const shell::Error& error) {
  return reader_error(fmt::format("{} for field `{}`", error.message, key));
}

}  // namespace

shell::Result<shell::Json> parse_strict_json(std::string_view text) {
  // A stack with one key set for each object still open. {"a": {"a": 1}} passes because the inner
  // "a" goes into a second set, while {"a": 1, "a": 2} fails on the second insert.
  std::vector<std::set<std::string, std::less<>>> open_objects;
  const shell::Json::parser_callback_t track_keys = [&open_objects](int, shell::Json::parse_event_t event,
                                                                    shell::Json& parsed) {
    switch (event) {
      case shell::Json::parse_event_t::object_start:
        open_objects.emplace_back();
        break;
      case shell::Json::parse_event_t::key: {
        const auto& key = parsed.get_ref<const std::string&>();
        if (!open_objects.back().insert(key).second) throw DuplicateKey{key};
        break;
      }
      case shell::Json::parse_event_t::object_end:
        open_objects.pop_back();
        break;
      default:
        break;
    }
    // Returning false would drop the value from the result.
    return true;
  };
  try {
    return shell::Json::parse(text.begin(), text.end(), track_keys);
  } catch (const DuplicateKey& duplicate) {
    return reader_error(fmt::format("duplicate field `{}`", duplicate.key));
  } catch (const shell::Json::exception& error) {
    return reader_error(without_library_prefix(error.what()));
  }
}

shell::Error missing_field(const char* key) { return reader_error(fmt::format("missing field `{}`", key)); }

shell::Error invalid_type(const shell::Json& value, std::string_view expected) {
  return reader_error(fmt::format("invalid type: {}, expected {}", describe_value(value), expected));
}

shell::Result<std::optional<std::uint64_t>> read_u64_field(const shell::Json& object, const char* key) {
  // On a value that is not an object, find also gives end(), so it reads as an absent field.
  // Callers must check the type beforehand.
  const auto found = object.find(key);
  if (found == object.end()) return std::optional<std::uint64_t>();
  // Must come before the next test, since is_number_integer is true for unsigned numbers too.
  // Parsed text reaches that test only with a negative number such as -1. A number too large for
  // 64 bits is parsed as floating point and ends as an invalid type.
  if (found->is_number_unsigned()) return std::optional<std::uint64_t>(found->get<std::uint64_t>());
  if (found->is_number_integer()) {
    return in_field(key, reader_error(fmt::format("invalid value: integer `{}`, expected u64", found->dump())));
  }
  return in_field(key, invalid_type(*found, "u64"));
}

shell::Result<std::optional<std::uint32_t>> read_u32_field(const shell::Json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end()) return std::optional<std::uint32_t>();
  // The range is checked before the cast: 4294967296 would otherwise be cut down to 0.
  if (found->is_number_unsigned() &&
      found->get<std::uint64_t>() <= std::numeric_limits<std::uint32_t>::max()) {
    return std::optional<std::uint32_t>(static_cast<std::uint32_t>(found->get<std::uint64_t>()));
  }
  if (found->is_number_integer() || found->is_number_unsigned()) {
    return in_field(key, reader_error(fmt::format("invalid value: integer `{}`, expected u32", found->dump())));
  }
  return in_field(key, invalid_type(*found, "u32"));
}

shell::Result<std::optional<std::string>> read_string_field(const shell::Json& object, const char* key,
                                                            bool nullable) {
  const auto found = object.find(key);
  if (found == object.end()) return std::optional<std::string>();
  if (found->is_string()) return std::optional<std::string>(found->get<std::string>());
  // An accepted null gives the same empty optional as an absent field, so the caller cannot tell
  // them apart.
  if (found->is_null() && nullable) return std::optional<std::string>();
  return in_field(key, invalid_type(*found, nullable ? "a string or null" : "a string"));
}

}  // namespace ota
