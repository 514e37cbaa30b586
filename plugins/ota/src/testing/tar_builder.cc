/*
 * Writes the entries through libarchive into one memory buffer, as restricted pax tar inside gzip.
 * The buffer gets its full size before the writer opens, since the library cannot enlarge it. Each
 * entry then passes as a header, followed by data for non-empty files, and closing the writer
 * completes the archive. Names and link targets go to the library as given, with no check here.
 */
#include "tar_builder.h"

#include <archive.h>
#include <archive_entry.h>

#include <stdexcept>

namespace ota::testing {

std::string make_tar_gz(const std::vector<TarEntry>& entries) {
  struct archive* writer = archive_write_new();
  archive_write_set_format_pax_restricted(writer);
  archive_write_add_filter_gzip(writer);
  std::size_t room = 1 << 20;
  // Leaves 2048 bytes per entry for headers and padding, on top of a fixed 1 MiB. One file of 1000
  // bytes gives 1048576 + 1000 + 2048 = 1051624.
  for (const TarEntry& entry : entries) room += entry.content.size() + 2048;
  std::string out(room, '\0');
  std::size_t used = 0;
  if (archive_write_open_memory(writer, out.data(), out.size(), &used) != ARCHIVE_OK) {
    throw std::runtime_error(archive_error_string(writer));
  }
  for (const TarEntry& entry : entries) {
    struct archive_entry* header = archive_entry_new();
    archive_entry_set_pathname(header, entry.name.c_str());
    archive_entry_set_perm(header, 0644);
    switch (entry.kind) {
      case EntryKind::kFile:
        archive_entry_set_filetype(header, AE_IFREG);
        archive_entry_set_size(header, static_cast<la_int64_t>(entry.content.size()));
        break;
      case EntryKind::kFolder:
        archive_entry_set_filetype(header, AE_IFDIR);
        // Replaces the 0644 set above, because a folder needs the execute bits to be entered.
        archive_entry_set_perm(header, 0755);
        break;
      case EntryKind::kSymlink:
        archive_entry_set_filetype(header, AE_IFLNK);
        archive_entry_set_symlink(header, entry.content.c_str());
        break;
      case EntryKind::kHardLink:
        archive_entry_set_filetype(header, AE_IFREG);
        // The link target, not the file type, makes this a hard link; it declares no size and
        // carries no data.
        archive_entry_set_hardlink(header, entry.content.c_str());
        break;
      case EntryKind::kFifo:
        archive_entry_set_filetype(header, AE_IFIFO);
        break;
    }
    if (archive_write_header(writer, header) != ARCHIVE_OK) throw std::runtime_error(archive_error_string(writer));
    // For links, content was already used as the target; for folders and FIFOs it is ignored.
    if (entry.kind == EntryKind::kFile && !entry.content.empty()) {
      archive_write_data(writer, entry.content.data(), entry.content.size());
    }
    archive_entry_free(header);
  }
  archive_write_close(writer);
  archive_write_free(writer);
  // Closing flushes the last compressed bytes and brings `used` up to date, so the unused tail can
  // be cut only after it.
  out.resize(used);
  return out;
}

}  // namespace ota::testing
