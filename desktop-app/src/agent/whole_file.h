// Writing a small file whole, in place.
#pragma once

#include <filesystem>
#include <string_view>

#include "shell/result.h"

namespace tarnwick {

enum class FileAccess { kOwnerOnly, kDefault };

// Creates or truncates `path` and writes `text` in one piece. kOwnerOnly
// leaves the file readable and writable by its owner alone, also when it
// existed before. The error message is the cause's own text.
shell::Result<void> write_whole_file(const std::filesystem::path& path, std::string_view text, FileAccess access);

}  // namespace tarnwick
