// JSON types of the shell and everything built on it.
#pragma once

#include <nlohmann/json.hpp>

namespace shell {

// Objects keep their keys in ascending byte order: the order run-time objects
// (database rows, agent messages, discovery files) are written in.
using Json = nlohmann::json;

// Objects keep insertion order: typed records written field by field.
using OrderedJson = nlohmann::ordered_json;

}  // namespace shell
