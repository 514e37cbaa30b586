/*
 * Reads a file to its end in pieces of up to 64 KiB; the path overload opens the descriptor and
 * leaves the loop to the other one.
 */
#include "file_io.h"

#include "shell/fd.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace ota {

FileContent read_whole_file(const std::filesystem::path& path) {
  const shell::Fd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) return FileContent{{}, ReadFailure{errno, std::strerror(errno)}};
  return read_whole_file(file);
}

FileContent read_whole_file(const shell::Fd& file) {
  FileContent content;
  char buffer[65536];
  while (true) {
    const ssize_t count = ::read(file.get(), buffer, sizeof buffer);
    if (count < 0) {
      if (errno == EINTR) continue;
      content.failure = ReadFailure{errno, std::strerror(errno)};
      // Drops what was read before the error, so a failure never comes with partial content.
      content.bytes.clear();
      return content;
    }
    if (count == 0) return content;
    content.bytes.append(buffer, static_cast<std::size_t>(count));
  }
}

}  // namespace ota
