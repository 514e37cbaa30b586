#include "test_support/sqlite3_cli.h"

#include <stdio.h>

#include <array>
#include <memory>

namespace test_support {

std::string sqlite3_cli(const std::filesystem::path& file, const std::string& sql) {
  const std::string command = "sqlite3 -batch '" + file.string() + "' '" + sql + "' 2>&1";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  std::string output;
  std::array<char, 4096> buffer;
  while (pipe && fgets(buffer.data(), buffer.size(), pipe.get()) != nullptr) output += buffer.data();
  return output;
}

}  // namespace test_support
