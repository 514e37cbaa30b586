// A key pair made with the minisign tool, and signatures made with it.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace ota::testing {

class MinisignKey {
 public:
  // Makes a new password-less key pair in `folder`.
  explicit MinisignKey(const std::filesystem::path& folder);
  // An existing password-less pair; signatures are made in `work_folder`.
  MinisignKey(std::filesystem::path public_key, std::filesystem::path secret_key,
              std::filesystem::path work_folder);

  // The whole public key file ("untrusted comment: ..." and the key line).
  std::string public_key_file() const;
  // Only the base64 key line.
  std::string public_key_line() const;
  // The base64 of the whole key file, the form the program is configured with.
  std::string public_key_base64() const;

  // The .minisig text for `content`; `legacy` makes a non-pre-hashed one.
  std::string sign(std::string_view content, bool legacy = false) const;

 private:
  std::filesystem::path public_key_;
  std::filesystem::path secret_key_;
  std::filesystem::path folder_;
};

}  // namespace ota::testing
