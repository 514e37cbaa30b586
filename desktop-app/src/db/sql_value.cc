/*
 * Turns JSON parameters into SQLite values and binds them to a compiled statement. Conversion
 * needs no database, so callers can refuse bad input before taking a lock; binding comes later,
 * once the statement exists and its parameter count is known. Both stop at the first error. The
 * converted values own the text and bytes that the statement then points to.
 */
#include "sql_value.h"

#include <fmt/format.h>

#include <charconv>
#include <limits>

namespace tarnwick {

namespace {

shell::Error invalid(std::string message) {
  return shell::make_error(shell::ErrorCode::kInvalidArgument, std::move(message));
}

// Accepts an optional single sign followed by decimal digits, within the signed 64-bit range, and
// refuses everything else with the text quoted in the error.
shell::Result<SqlValue> parse_bigint(const std::string& text) {
  std::string_view digits = text;
  const bool negative = !digits.empty() && digits.front() == '-';
  // std::from_chars understands a minus sign but not a plus sign, so the plus has to go.
  if (!digits.empty() && (digits.front() == '+' || negative)) digits.remove_prefix(1);
  // Starts false for an empty rest, which refuses "", "+" and "-". The digit check also stops
  // "+-1": without the plus it is "-1", which from_chars would accept.
  bool all_digits = !digits.empty();
  for (char c : digits) all_digits = all_digits && c >= '0' && c <= '9';
  if (all_digits) {
    // The minus sign stays in so that the most negative value parses.
    const std::string_view number = negative ? std::string_view(text) : digits;
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
    // Out-of-range numbers come back with an error code: 9223372036854775808 fails, while the same
    // digits with a minus sign fit.
    if (ec == std::errc() && end == number.data() + number.size()) return SqlValue(value);
  }
  return invalid(fmt::format("非法的 bigint: {}", text));
}

shell::Result<SqlValue> array_to_blob(const shell::Json::array_t& elements) {
  Blob blob;
  blob.reserve(elements.size());
  for (const shell::Json& element : elements) {
    // Stays -1, and so is refused, for floats, strings, booleans, null and nested values.
    std::int64_t byte = -1;
    if (element.is_number_unsigned()) {
      // Compared while still unsigned, so that a huge number cannot change its value by conversion
      // first.
      byte = element.get<std::uint64_t>() <= 255 ? element.get<std::int64_t>() : -1;
    } else if (element.is_number_integer()) {
      byte = element.get<std::int64_t>();
    }
    if (byte < 0 || byte > 255) return invalid("blob 元素必须是 0-255 的整数");
    blob.push_back(static_cast<std::uint8_t>(byte));
  }
  return SqlValue(std::move(blob));
}

}  // namespace

shell::Result<SqlValue> json_to_sql_value(const shell::Json& value) {
  using Type = shell::Json::value_t;
  switch (value.type()) {
    case Type::null:
      return SqlValue();
    case Type::boolean:
      return SqlValue(std::int64_t{value.get<bool>() ? 1 : 0});
    case Type::number_integer:
      return SqlValue(value.get<std::int64_t>());
    case Type::number_unsigned: {
      const auto number = value.get<std::uint64_t>();
      // 9223372036854775807 is the last that stays INTEGER; 9223372036854775808 becomes a REAL.
      if (number <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return SqlValue(static_cast<std::int64_t>(number));
      }
      // A double has 53 bits of precision, so large values may be rounded: 18446744073709551615
      // becomes 18446744073709551616.
      return SqlValue(static_cast<double>(number));
    }
    case Type::number_float:
      return SqlValue(value.get<double>());
    case Type::string:
      return SqlValue(value.get<std::string>());
    case Type::array:
      return array_to_blob(value.get_ref<const shell::Json::array_t&>());
    case Type::object: {
      const auto bigint = value.find("$bigint");
      // Other keys beside "$bigint" are ignored; a value that is not a string falls through to the
      // refusal.
      if (bigint != value.end() && bigint->is_string()) {
        return parse_bigint(bigint->get_ref<const std::string&>());
      }
      return invalid("不支持的参数对象");
    }
    case Type::binary:
    case Type::discarded:
      break;
  }
  return invalid("不支持的参数对象");
}

// Order is kept, as element i is later bound to parameter i + 1. The first bad element ends the
// conversion and no partial list is returned.
shell::Result<std::vector<SqlValue>> json_to_sql_values(const shell::Json::array_t& values) {
  std::vector<SqlValue> converted;
  converted.reserve(values.size());
  for (const shell::Json& value : values) {
    auto sql_value = json_to_sql_value(value);
    if (!sql_value) return sql_value.error();
    converted.push_back(std::move(sql_value).value());
  }
  return converted;
}

shell::Result<void> bind_values(sqlite3_stmt* statement, const std::vector<SqlValue>& values) {
  // SQLite reports the highest parameter index, not the number of placeholders: "?1, ?1" needs one
  // value, "?3" alone needs three.
  const int needed = sqlite3_bind_parameter_count(statement);
  const auto count = static_cast<long long>(values.size());
  // With 2 parameters, 1 value reports "Got 1, needed 2" and 5 values report "Got 3, needed 2".
  if (count != needed) {
    // "Got" is what binding reached before it noticed: all values when too
    // few, one past the last parameter when too many.
    const long long got = count < needed ? count : static_cast<long long>(needed) + 1;
    return invalid(fmt::format("Wrong number of parameters passed to query. Got {}, needed {}", got, needed));
  }
  sqlite3* connection = sqlite3_db_handle(statement);
  for (int i = 0; i < needed; ++i) {
    const int index = i + 1;
    const SqlValue& value = values[static_cast<std::size_t>(i)];
    int rc = SQLITE_OK;
    if (std::holds_alternative<std::monostate>(value)) {
      rc = sqlite3_bind_null(statement, index);
    } else if (const auto* integer = std::get_if<std::int64_t>(&value)) {
      rc = sqlite3_bind_int64(statement, index, *integer);
    } else if (const auto* real = std::get_if<double>(&value)) {
      rc = sqlite3_bind_double(statement, index, *real);
    } else if (const auto* text = std::get_if<std::string>(&value)) {
      // SQLITE_STATIC makes SQLite keep the pointer without copying. The explicit byte size
      // carries NUL bytes inside the text.
      rc = sqlite3_bind_text64(statement, index, text->data(), text->size(), SQLITE_STATIC, SQLITE_UTF8);
    } else if (const auto* blob = std::get_if<Blob>(&value)) {
      // A null data pointer would bind NULL, so an empty BLOB is a zero-length zeroblob.
      rc = blob->empty() ? sqlite3_bind_zeroblob(statement, index, 0)
                         : sqlite3_bind_blob64(statement, index, blob->data(), blob->size(), SQLITE_STATIC);
    }
    if (rc != SQLITE_OK) {
      return shell::make_error(shell::ErrorCode::kDatabase, sqlite3_errmsg(connection));
    }
  }
  return {};
}

}  // namespace tarnwick

