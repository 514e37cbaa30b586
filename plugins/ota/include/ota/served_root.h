// The folder of the bundle being served, shared by the asset overlay and the
// plug-in's context.
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <shared_mutex>

namespace ota {

// A reader-writer-locked optional folder: none means the built-in files.
// Any thread; readers copy the path out and release the lock at once.
class ServedRootCell {
 public:
  std::optional<std::filesystem::path> get() const {
    std::shared_lock lock(mutex_);
    return root_;
  }
  void set(std::optional<std::filesystem::path> root) {
    std::unique_lock lock(mutex_);
    root_ = std::move(root);
  }

 private:
  mutable std::shared_mutex mutex_;
  std::optional<std::filesystem::path> root_;
};

}  // namespace ota
