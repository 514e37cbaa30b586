// Builds gzip-compressed tar archives with any entry names and kinds.
#pragma once

#include <string>
#include <vector>

namespace ota::testing {

enum class EntryKind { kFile, kFolder, kSymlink, kHardLink, kFifo };

struct TarEntry {
  std::string name;
  EntryKind kind = EntryKind::kFile;
  std::string content;  // a file's bytes, or a link's target
};

// The .tar.gz bytes holding `entries` in order.
std::string make_tar_gz(const std::vector<TarEntry>& entries);

}  // namespace ota::testing
