// Unpacking a downloaded bundle archive (gzip-compressed tar).
#pragma once

#include <cstdint>
#include <filesystem>

#include "shell/result.h"

namespace ota {

// Unpacks `archive` below `target` (created if missing). Refuses unsafe
// paths (rooted, drive prefixes, "..", on every platform, with "\" read as a
// separator), every entry that is not a regular file or a folder (links,
// devices, pipes), more than `max_entries` entries and more than `max_bytes`
// in the sum of the entries' header sizes, each checked before anything of the
// entry is written. Requires `index.html` directly in `target`. Fails with a
// "解压失败: " error (or an unprefixed I/O error opening the files); what was
// written stays for the caller to remove.
shell::Result<void> extract_bundle(const std::filesystem::path& archive, const std::filesystem::path& target,
                                   std::uint64_t max_bytes, std::uint64_t max_entries);

}  // namespace ota
