/*
 * Takes an exclusive `flock` on "store.lock" in the store root, without waiting, and holds it as
 * long as the `StoreLock` with the descriptor lives. A move leaves -1 behind, so one object closes
 * the descriptor, which frees the lock.
 */
#include "ota/store_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include <fmt/format.h>

#include "ota/ota_error.h"

namespace ota {

shell::Result<StoreLock> StoreLock::try_acquire(const std::filesystem::path& root) {
  std::error_code error;
  std::filesystem::create_directories(root, error);
  if (error) return ota_error(OtaErrorKind::kIo, fmt::format("{}: {}", root.string(), error.message()));
  const std::filesystem::path path = root / "store.lock";
  // The file stays after use; that it exists does not mean the lock is held.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return ota_error(OtaErrorKind::kIo, fmt::format("{}: {}", path.string(), std::strerror(errno)));
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // Kept before `close`, which may change `errno`.
    const int cause = errno;
    ::close(fd);
    if (cause == EWOULDBLOCK) {
      return ota_error(OtaErrorKind::kStateError, fmt::format("OTA 存储正被另一个实例使用: {}", root.string()));
    }
    return ota_error(OtaErrorKind::kIo, fmt::format("{}: {}", path.string(), std::strerror(cause)));
  }
  return StoreLock(fd);
}

StoreLock::StoreLock(StoreLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

StoreLock& StoreLock::operator=(StoreLock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

StoreLock::~StoreLock() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace ota
