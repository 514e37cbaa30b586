// Whole files as text, for setting up and checking what code under test wrote.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace test_support {

// The bytes of the file at `path`; empty when it cannot be read.
std::string read_text(const std::filesystem::path& path);

// Makes the file at `path` hold exactly `text`, creating its folders first.
// A failure to write goes unreported: the test's own checks then fail.
void write_text(const std::filesystem::path& path, std::string_view text);

}  // namespace test_support
