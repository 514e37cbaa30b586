// Fd: an owned file descriptor.
#pragma once

namespace shell {

// An owned file descriptor (-1: none), closed on destruction or reset. Moves,
// never copies. One thread at a time per object.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd();
  Fd(Fd&& other) noexcept : fd_(other.release()) {}
  Fd& operator=(Fd&& other) noexcept;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Gives the descriptor up without closing it; the caller then owns it.
  int release();
  void reset();

 private:
  int fd_ = -1;
};

}  // namespace shell
