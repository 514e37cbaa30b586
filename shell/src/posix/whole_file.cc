/*
 * Replaces the whole content of a file, either in place or, when durable, through a synced ".tmp"
 * neighbour that is renamed over it, so a failure while writing leaves the old content alone. Both
 * ways share write_to, and errors carry the path and the system's text.
 */
#include "shell/whole_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "shell/fd.h"

namespace shell {

namespace {

Error io_error(const std::filesystem::path& path, int cause) {
  return make_error(ErrorCode::kIo, fmt::format("{}: {}", path.string(), std::strerror(cause)));
}

// The mode counts only when open creates the file, and the umask can narrow it further.
mode_t mode_of(const WholeFileOptions& options) { return options.owner_only ? 0600 : 0666; }

Result<void> write_to(const std::filesystem::path& path, std::string_view content, const WholeFileOptions& options) {
  Fd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode_of(options)));
  if (!file.valid()) return io_error(path, errno);
  // An older file keeps its mode through O_TRUNC; narrow it before writing.
  if (options.owner_only && ::fchmod(file.get(), 0600) != 0) return io_error(path, errno);
  // One write may take only part of the content; the rest goes in the next round.
  while (!content.empty()) {
    const ssize_t written = ::write(file.get(), content.data(), content.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return io_error(path, errno);
    }
    content.remove_prefix(static_cast<std::size_t>(written));
  }
  // Synced before the caller renames, or a crash could leave the final name on incomplete data.
  if (options.durable && ::fsync(file.get()) != 0) return io_error(path, errno);
  // Closed by hand because close can report a late write error, which the destructor would drop.
  // Releasing first keeps the destructor from closing it again.
  if (::close(file.release()) != 0) return io_error(path, errno);
  return {};
}

}  // namespace

Result<void> write_whole_file(const std::filesystem::path& path, std::string_view content, WholeFileOptions options) {
  if (!options.durable) return write_to(path, content, options);
  std::filesystem::path temporary = path;
  // The same folder normally means the same file system, which rename requires.
  temporary += ".tmp";
  if (auto written = write_to(temporary, content, options); !written) return written;
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    // Some file systems refuse to rename over an existing file.
    const int cause = errno;
    std::error_code exists_error;
    // With nothing at `path` the rename failed for another reason, so its saved error is reported.
    if (!std::filesystem::exists(path, exists_error)) return io_error(path, cause);
    if (::unlink(path.c_str()) != 0) return io_error(path, errno);
    if (::rename(temporary.c_str(), path.c_str()) != 0) return io_error(path, errno);
  }
  // The rename itself must reach the disk too.
  Fd folder(::open(path.parent_path().empty() ? "." : path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // The new content is already in place, so a failure here is not reported.
  if (folder.valid()) ::fsync(folder.get());
  return {};
}

Result<void> keep_owner_only(const std::filesystem::path& path) {
  // There is no O_TRUNC, so an existing file keeps its content.
  Fd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
  if (!file.valid()) return io_error(path, errno);
  if (::fchmod(file.get(), 0600) != 0) return io_error(path, errno);
  return {};
}

}  // namespace shell
