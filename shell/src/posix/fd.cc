/*
 * Owns one file descriptor, with -1 for none, and clears the field whenever ownership ends or
 * moves, so no descriptor is closed twice.
 */
#include "shell/fd.h"

#include <unistd.h>

namespace shell {

Fd::~Fd() { reset(); }

Fd& Fd::operator=(Fd&& other) noexcept {
  // Without this check, assigning an object to itself would close its descriptor.
  if (this != &other) {
    reset();
    fd_ = other.release();
  }
  return *this;
}

int Fd::release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

void Fd::reset() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace shell
