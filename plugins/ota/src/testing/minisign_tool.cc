/*
 * Runs the minisign command-line program to make key pairs and signatures, passing data to and
 * from it in files. Both constructors leave two key paths and an existing work folder, and the
 * other methods read the key files afresh on each call. Signing reuses the same two file names in
 * the work folder, so calls that share a folder must not overlap.
 */
#include "minisign_tool.h"

#include <stdexcept>

#include <fmt/format.h>

#include "shell/base64.h"
#include "test_support/text_file.h"

namespace ota::testing {

using test_support::read_text;
using test_support::write_text;

namespace {

// The tool's output is discarded, so the exception carries just the command; a tool that is not
// installed also ends here.
void run(const std::string& command) {
  if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) {
    throw std::runtime_error("command failed: " + command);
  }
}

}  // namespace

MinisignKey::MinisignKey(const std::filesystem::path& folder)
    : public_key_(folder / "key.pub"), secret_key_(folder / "key.sec"), folder_(folder) {
  std::filesystem::create_directories(folder_);
  // -W makes the key without a password, so nothing prompts, and -f replaces a pair already in the
  // folder.
  run(fmt::format("minisign -G -f -W -p '{}' -s '{}'", public_key_.string(), secret_key_.string()));
}

MinisignKey::MinisignKey(std::filesystem::path public_key, std::filesystem::path secret_key,
                         std::filesystem::path work_folder)
    : public_key_(std::move(public_key)), secret_key_(std::move(secret_key)), folder_(std::move(work_folder)) {
  std::filesystem::create_directories(folder_);
}

std::string MinisignKey::public_key_file() const { return read_text(public_key_); }

std::string MinisignKey::public_key_line() const {
  const std::string file = public_key_file();
  // The key is the second line. For "c\nKEY\n" start is 2 and the next newline is at 5, giving 3
  // characters. Without a final newline the length is oversized and substr stops at the end.
  const std::size_t start = file.find('\n') + 1;
  return file.substr(start, file.find('\n', start) - start);
}

std::string MinisignKey::public_key_base64() const { return shell::base64_encode(public_key_file()); }

std::string MinisignKey::sign(std::string_view content, bool legacy) const {
  const auto message = folder_ / "message";
  const auto signature = folder_ / "message.minisig";
  write_text(message, content);
  run(fmt::format("minisign -S {} -s '{}' -m '{}' -x '{}' -t 'test signature'", legacy ? "-l" : "",
                  secret_key_.string(), message.string(), signature.string()));
  return read_text(signature);
}

}  // namespace ota::testing
