// Writing a file whole, in one call, and keeping a file its owner's alone.
#pragma once

#include <filesystem>
#include <string_view>

#include "shell/result.h"

namespace shell {

struct WholeFileOptions {
  // Readable and writable by the owner alone, also when the file existed
  // before with a wider mode.
  bool owner_only = false;
  // Written to "<path>.tmp", flushed to the disk and renamed over `path`,
  // then the folder flushed: a reader or a crash sees the old file or the
  // new one, never a part. Without it the file is rewritten in place.
  bool durable = false;
};

// Creates or replaces `path` with `content`. The folder must exist. Fails
// with Error{kIo, "<file>: <cause>"}, naming the file that failed (the
// temporary one included). Any thread; one writer per path at a time.
Result<void> write_whole_file(const std::filesystem::path& path, std::string_view content,
                              WholeFileOptions options = {});

// Creates `path` empty when it is missing and makes it readable and
// writable by its owner alone, for a file another library writes. Fails
// with Error{kIo, "<path>: <cause>"}. Any thread.
Result<void> keep_owner_only(const std::filesystem::path& path);

}  // namespace shell
