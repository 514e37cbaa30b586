// A built-in asset provider over a map of plain files, standing in for the
// program's embedded front-end.
#pragma once

#include <map>
#include <string>

#include "shell/assets.h"

namespace ota::testing {

class MapAssets : public shell::AssetProvider {
 public:
  // The transparent comparator std::less<> lets lookups take a string_view without building a
  // string.
  explicit MapAssets(std::map<std::string, std::string, std::less<>> files) : files_(std::move(files)) {}

  void setup(shell::App&) override { ++setups; }
  std::optional<shell::Bytes> get(std::string_view key) const override {
    // Keys must match exactly, and an unknown one gives nullopt rather than a fallback page.
    const auto found = files_.find(key);
    if (found == files_.end()) return std::nullopt;
    return shell::Bytes(found->second.begin(), found->second.end());
  }
  std::vector<shell::AssetEntry> list() const override {
    std::vector<shell::AssetEntry> entries;
    for (const auto& [key, bytes] : files_) {
      // The pointer and size refer to bytes inside files_, which does not change after
      // construction.
      entries.push_back({key, {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}});
    }
    return entries;
  }
  std::vector<std::string> digests(std::string_view key) const override {
    // Known keys share one fixed marker, not a hash of their content; unknown keys give an empty
    // list.
    return files_.contains(key) ? std::vector<std::string>{"sha256-built-in"} : std::vector<std::string>{};
  }

  // Counts the calls of setup, so that a test can check whether and how often it ran.
  int setups = 0;

 private:
  std::map<std::string, std::string, std::less<>> files_;
};

// A missing asset reads "(none)", which keeps it distinct from an empty file, read as "".
inline std::string text_of(const std::optional<shell::Bytes>& bytes) {
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string("(none)");
}

}  // namespace ota::testing
