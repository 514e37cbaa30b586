// Whole-file reads, with the system's error texts.
#pragma once

#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>

#include "shell/fd.h"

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

}  // namespace ota
