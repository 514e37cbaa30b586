/*
 * Reads and writes whole files as raw bytes, leaving line endings as they are.
 */
#include "test_support/text_file.h"

#include <fstream>
#include <sstream>
#include <system_error>

namespace test_support {

std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  // A file that cannot be opened reads as an empty string.
  text << in.rdbuf();
  return text.str();
}

void write_text(const std::filesystem::path& path, std::string_view text) {
  std::error_code ignored;
  // Missing parent folders are made first, as ofstream creates only the file.
  std::filesystem::create_directories(path.parent_path(), ignored);
  std::ofstream(path, std::ios::binary) << text;
}

}  // namespace test_support
