// Printing an answer's data on standard output.
#pragma once

#include <nlohmann/json.hpp>

namespace tarnwick::cli {

// Pretty JSON (two-space indent, keys in ascending order).
void print_json(const nlohmann::json& data);

// Plain forms for people, one per request.
void print_status(const nlohmann::json& data);
void print_search_hits(const nlohmann::json& data);
void print_note_text(const nlohmann::json& data);
void print_appended(const nlohmann::json& data);

}  // namespace tarnwick::cli
