/*
 * Streams a gzip-compressed tar through libarchive and judges each entry by its header before
 * creating anything for it. The loop in extract_bundle counts the entry, checks name and kind,
 * adds its declared size to a running total and checks where its path resolves; then it creates a
 * folder or lets write_file drain the data from the same reader. The reader holds one current
 * entry, so that data must be read before the next header is requested. The first failure ends the
 * run, and the index page is looked for once the archive's end is reached.
 */
#include "extract.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>

#include <fmt/format.h>

#include "archive_path.h"
#include "ota/ota_error.h"
#include "shell/fd.h"

namespace ota {

namespace {

namespace fs = std::filesystem;

struct ArchiveDeleter {
  void operator()(struct archive* reader) const { archive_read_free(reader); }
};

shell::Error extract_failed(std::string text) { return ota_error(OtaErrorKind::kExtractFailed, std::move(text)); }

// libarchive gives null when it has recorded no text, and a std::string must not be built from
// null.
std::string reader_text(struct archive* reader) {
  const char* text = archive_error_string(reader);
  return text ? text : "unknown error";
}

// The name of an entry kind that a bundle may not hold; none for the two it may.
const char* refused_kind(struct archive_entry* entry) {
  // A hard link is marked by its link target, apart from the file type, so this test comes before
  // the switch; by type alone it could pass for a regular file.
  if (archive_entry_hardlink(entry) != nullptr) return "hard link";
  switch (archive_entry_filetype(entry)) {
    case AE_IFREG:
    case AE_IFDIR:
      return nullptr;
    case AE_IFLNK:
      return "symbolic link";
    case AE_IFCHR:
      return "character device";
    case AE_IFBLK:
      return "block device";
    case AE_IFIFO:
      return "fifo";
    case AE_IFSOCK:
      return "socket";
    default:
      return "unknown";
  }
}

// Resolves symbolic links in the existing part of both paths, then asks whether all components of
// the root lead the path. Comparing components rather than text matters: for the root /a/out,
// /a/out/x passes, while /a/out2/x differs at its second component. A path that cannot be resolved
// counts as outside.
bool inside(const fs::path& root, const fs::path& path) {
  std::error_code error;
  const fs::path real_root = fs::weakly_canonical(root, error);
  if (error) return false;
  const fs::path real_path = fs::weakly_canonical(path, error);
  if (error) return false;
  auto [root_end, path_it] = std::mismatch(real_root.begin(), real_root.end(), real_path.begin(), real_path.end());
  return root_end == real_root.end();
}

shell::Result<void> write_file(struct archive* reader, const fs::path& path, const std::string& name) {
  // O_NOFOLLOW makes the open fail if the last component is a symbolic link. O_TRUNC lets a
  // repeated name replace the earlier file's content.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return extract_failed(fmt::format("解压 {} 失败: {}", name, std::strerror(errno)));
  shell::Fd file(fd);
  char buffer[65536];
  while (true) {
    const la_ssize_t count = archive_read_data(reader, buffer, sizeof buffer);
    if (count < 0) return extract_failed(fmt::format("解压 {} 失败: {}", name, reader_text(reader)));
    if (count == 0) break;
    // write may accept only part of the block: if 40000 of 65536 bytes are taken, the next round
    // sends 25536 from offset 40000.
    for (la_ssize_t done = 0; done < count;) {
      const ssize_t written = ::write(fd, buffer + done, static_cast<std::size_t>(count - done));
      if (written < 0) {
        if (errno == EINTR) continue;
        return extract_failed(fmt::format("解压 {} 失败: {}", name, std::strerror(errno)));
      }
      done += written;
    }
  }
  // Closed by hand because close can still report a write error; release() comes first so that the
  // descriptor is not closed twice.
  if (::close(file.release()) != 0) {
    return extract_failed(fmt::format("解压 {} 失败: {}", name, std::strerror(errno)));
  }
  return {};
}

}  // namespace

shell::Result<void> extract_bundle(const fs::path& archive, const fs::path& target, std::uint64_t max_bytes,
                                   std::uint64_t max_entries) {
  std::error_code error;
  fs::create_directories(target, error);
  if (error) return ota_error(OtaErrorKind::kIo, fmt::format("{}: {}", target.string(), error.message()));
  // Declared before the reader: archive_read_open_fd leaves the descriptor to
  // its owner, which must outlive the reader.
  shell::Fd file(::open(archive.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file.valid()) {
    return ota_error(OtaErrorKind::kIo, fmt::format("{}: {}", archive.string(), std::strerror(errno)));
  }
  std::unique_ptr<struct archive, ArchiveDeleter> reader(archive_read_new());
  archive_read_support_filter_gzip(reader.get());
  archive_read_support_format_tar(reader.get());
  if (archive_read_open_fd(reader.get(), file.get(), 65536) != ARCHIVE_OK) {
    return extract_failed(fmt::format("读取 tar 失败: {}", reader_text(reader.get())));
  }

  std::uint64_t entries = 0;
  std::uint64_t total_bytes = 0;
  while (true) {
    struct archive_entry* entry = nullptr;
    const int status = archive_read_next_header(reader.get(), &entry);
    if (status == ARCHIVE_EOF) break;
    // libarchive's codes grow more negative with severity, so an entry read with a mere warning is
    // still unpacked.
    if (status < ARCHIVE_WARN) {
      if (entries == 0) return extract_failed(fmt::format("读取 tar 失败: {}", reader_text(reader.get())));
      return extract_failed(fmt::format("读取 tar entry 失败: {}", reader_text(reader.get())));
    }
    ++entries;
    if (entries > max_entries) return extract_failed(fmt::format("bundle 文件数超过上限 {}", max_entries));
    const char* raw_name = archive_entry_pathname(entry);
    if (raw_name == nullptr) {
      return extract_failed(fmt::format("读取 entry 路径失败: {}", "the path is not readable text"));
    }
    const std::string name = raw_name;
    if (name == "." || name == "./") continue;
    const auto components = plain_components(name, LeadingDot::kPassOver);
    if (!components) return extract_failed(fmt::format("bundle 含不安全路径: {}", name));
    if (const char* kind = refused_kind(entry)) {
      return extract_failed(fmt::format("bundle 含非普通文件: {} ({})", name, kind));
    }
    const la_int64_t size = archive_entry_size_is_set(entry) ? archive_entry_size(entry) : 0;
    const std::uint64_t entry_bytes = size > 0 ? static_cast<std::uint64_t>(size) : 0;
    // The addition saturates instead of wrapping: with 5 left below the maximum, an entry of 10
    // sets the total to the maximum rather than to a small number.
    total_bytes = entry_bytes > std::numeric_limits<std::uint64_t>::max() - total_bytes
                      ? std::numeric_limits<std::uint64_t>::max()
                      : total_bytes + entry_bytes;
    if (total_bytes > max_bytes) return extract_failed(fmt::format("bundle 解压后超过上限 {} 字节", max_bytes));

    fs::path path = target;
    for (const std::string& component : *components) path /= component;
    // The name is already plain here; this catches a symbolic link that already stands on disk
    // below the target and leads elsewhere.
    if (!inside(target, path)) return extract_failed(fmt::format("解压 {} 被拒绝", name));
    const bool is_folder = archive_entry_filetype(entry) == AE_IFDIR;
    // An archive may list a file without its folders, so the parents are created here too.
    fs::create_directories(is_folder ? path : path.parent_path(), error);
    if (error) return extract_failed(fmt::format("解压 {} 失败: {}", name, error.message()));
    if (!is_folder) {
      if (auto written = write_file(reader.get(), path, name); !written) return written.error();
    }
  }

  if (!fs::is_regular_file(fs::symlink_status(target / "index.html", error))) {
    return extract_failed("bundle 缺少 index.html");
  }
  return {};
}

}  // namespace ota
