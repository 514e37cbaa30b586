// Whether two names lead to the same file.
#pragma once

#include <filesystem>

namespace tarnwick {

// True when `a` and `b` name one file: the same file on disk when both exist
// (through links, hard links or other spellings), else the same resolved
// name (so a file not yet created is still recognised by its future name).
bool is_same_file(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace tarnwick
