// Whole-file reads and durable replacement, with the system's error texts.
#pragma once

#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "shell/fd.h"
#include "shell/result.h"

namespace ota {

struct ReadFailure {
  int cause = 0;        // errno; ENOENT when the file does not exist
  std::string message;  // the system's error text
};

// The whole content of `path`, or why it could not be read.
struct FileContent {
  std::string bytes;
  std::optional<ReadFailure> failure;
};
FileContent read_whole_file(const std::filesystem::path& path);
// The rest of the open `file`, from where it stands.
FileContent read_whole_file(const shell::Fd& file);

// Writes `content` to `<target>.tmp`, flushes it to the disk, closes it and
// renames it over `target` (deleting `target` and renaming again if the first
// rename fails), then flushes the folder. Errors carry the system's text.
shell::Result<void> replace_file_durably(const std::filesystem::path& target, std::string_view content);

}  // namespace ota
