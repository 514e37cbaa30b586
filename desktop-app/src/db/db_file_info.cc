/*
 * Turns a database file's path and size into JSON, path first.
 */
#include "db/db_file_info.h"

namespace tarnwick {

shell::OrderedJson to_json(const DbFileInfo& info) {
  shell::OrderedJson json = shell::OrderedJson::object();
  json["path"] = info.path;
  json["sizeBytes"] = info.size_bytes;
  return json;
}

}  // namespace tarnwick
