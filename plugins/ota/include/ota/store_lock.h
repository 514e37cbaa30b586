// The inter-process lock on a bundle store folder. The process that holds it
// owns the store: only it may change the state file or remove bundles, so a
// second launch of the program (which initialises the plug-in before it hands
// over to the running instance and exits) can never roll back, promote or
// collect what the running instance serves.
#pragma once

#include <filesystem>

#include "shell/result.h"

namespace ota {

class StoreLock {
 public:
  // Takes the lock on `root` (creating the folder and its lock file) without
  // waiting. Fails with "状态错误: OTA 存储正被另一个实例使用: <root>" when
  // another process holds it, or with the system's error text. The lock is
  // held until the object is destroyed (or the process ends).
  static shell::Result<StoreLock> try_acquire(const std::filesystem::path& root);

  StoreLock(StoreLock&& other) noexcept;
  StoreLock& operator=(StoreLock&& other) noexcept;
  StoreLock(const StoreLock&) = delete;
  StoreLock& operator=(const StoreLock&) = delete;
  ~StoreLock();

 private:
  explicit StoreLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace ota
