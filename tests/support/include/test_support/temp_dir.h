// TempDir: a scratch folder for one test.
#pragma once

#include <filesystem>

namespace test_support {

// A fresh, empty folder under the system's temporary folder, removed with
// everything in it when the object goes (also when the test took away its
// own write access to the folder). Throws std::runtime_error when no folder
// can be made. One thread at a time.
class TempDir {
 public:
  TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir();

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace test_support
