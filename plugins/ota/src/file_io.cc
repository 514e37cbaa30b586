#include "file_io.h"

#include "shell/fd.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include <fmt/format.h>

#include "ota/ota_error.h"

namespace ota {

namespace {

shell::Error io_error(const std::filesystem::path& path, int cause) {
  return ota_error(OtaErrorKind::kIo, fmt::format("{}: {}", path.string(), std::strerror(cause)));
}


shell::Result<void> write_all(int fd, std::string_view content, const std::filesystem::path& path) {
  while (!content.empty()) {
    const ssize_t written = ::write(fd, content.data(), content.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return io_error(path, errno);
    }
    content.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

}  // namespace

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
      content.bytes.clear();
      return content;
    }
    if (count == 0) return content;
    content.bytes.append(buffer, static_cast<std::size_t>(count));
  }
}

shell::Result<void> replace_file_durably(const std::filesystem::path& target, std::string_view content) {
  std::filesystem::path temporary = target;
  temporary += ".tmp";
  {
    shell::Fd file(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (file.get() < 0) return io_error(temporary, errno);
    if (auto written = write_all(file.get(), content, temporary); !written) return written.error();
    if (::fsync(file.get()) != 0) return io_error(temporary, errno);
    if (::close(file.release()) != 0) return io_error(temporary, errno);
  }
  if (::rename(temporary.c_str(), target.c_str()) != 0) {
    const int cause = errno;
    std::error_code exists_error;
    if (!std::filesystem::exists(target, exists_error)) return io_error(target, cause);
    if (::unlink(target.c_str()) != 0) return io_error(target, errno);
    if (::rename(temporary.c_str(), target.c_str()) != 0) return io_error(target, errno);
  }
  // The rename itself must reach the disk too.
  shell::Fd folder(::open(target.parent_path().empty() ? "." : target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() >= 0) ::fsync(folder.get());
  return {};
}

}  // namespace ota
