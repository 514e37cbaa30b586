/*
 * Opens, narrows, writes and closes one file, stopping at the first failing step with that step's
 * errno text.
 */
#include "whole_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "shell/fd.h"
#include "os_error.h"

namespace tarnwick {
shell::Result<void> write_whole_file(const std::filesystem::path& path, std::string_view text, FileAccess access) {
  const mode_t mode = access == FileAccess::kOwnerOnly ? 0600 : 0666;
  shell::Fd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode));
  if (!file.valid()) return os_error();
  // An older file keeps its mode through O_TRUNC; narrow it before writing.
  if (access == FileAccess::kOwnerOnly && ::fchmod(file.get(), 0600) != 0) return os_error();
  // A write may take fewer bytes than asked, so `rest` shrinks until nothing is left; an
  // interrupted call is simply repeated.
  std::string_view rest = text;
  while (!rest.empty()) {
    const ssize_t written = ::write(file.get(), rest.data(), rest.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return os_error();
    }
    rest.remove_prefix(static_cast<std::size_t>(written));
  }
  // Closed by hand because close can report a failure too; release keeps the Fd from closing the
  // descriptor again.
  if (::close(file.release()) != 0) return os_error();
  return {};
}

}  // namespace tarnwick
