/*
 * Converts between JSON values and line text, turning the parser's exceptions into a returned
 * description.
 */
#include "agent_protocol/json_line.h"


namespace tarnwick::agent_protocol {
namespace {

// Thrown out of the parser callback to stop reading at once; it is not a library exception, so it
// gets its own catch branch.
struct TooDeep {};

std::string fault_of(const nlohmann::json::exception& error) {
  std::string_view what = error.what();
  if (what.starts_with('[')) {
    const auto end = what.find("] ");
    if (end != std::string_view::npos) what.remove_prefix(end + 2);
  }
  return std::string(what);
}

}  // namespace

std::string json_line(const nlohmann::json& value) {
  std::string line = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  line += '\n';
  return line;
}

JsonRead read_json(std::string_view text, std::size_t max_depth) {
  using Event = nlohmann::json::parse_event_t;
  // The library's reader keeps its own stack; the callback sees how many
  // containers are open when another one starts.
  const auto refuse_deep = [max_depth](int depth, Event event, nlohmann::json&) {
    // `depth` counts the containers already open. With a bound of 512, the 512th nested array sees
    // 511 and passes; the 513th sees 512 and is refused.
    if ((event == Event::object_start || event == Event::array_start) &&
        static_cast<std::size_t>(depth) >= max_depth) {
      throw TooDeep{};
    }
    return true;
  };
  try {
    return {nlohmann::json::parse(text, refuse_deep), {}};
  } catch (const TooDeep&) {
    return {std::nullopt, "嵌套超过 " + std::to_string(max_depth) + " 层"};
  } catch (const nlohmann::json::exception& e) {
    return {std::nullopt, fault_of(e)};
  }
}

}  // namespace tarnwick::agent_protocol
