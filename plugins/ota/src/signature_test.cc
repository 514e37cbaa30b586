/*
 * Runs `verify_manifest` against manifests signed with real minisign keys. `manifest_text` builds
 * a manifest in which one field can be spoiled, a `MinisignKey` signs it, and the result is
 * checked for acceptance or for the exact error text. The two keys are made once and shared by the
 * tests of the suite, which do not change them. Faults in the content are signed again after the
 * change, so that they get past the signature check and reach the field checks.
 */
#include "signature.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <memory>

#include <fmt/format.h>

#include "shell/base64.h"
#include "testing/minisign_tool.h"
#include "text.h"
#include "test_support/temp_dir.h"

namespace ota {
namespace {

// The program starts libsodium once when it builds the app; these tests
// have none.
[[maybe_unused]] const bool kSodiumReady = sodium_init() >= 0;

using shell::base64_encode;
using testing::MinisignKey;
using test_support::TempDir;

// 64 digits with the letters in both cases, so that the lower-casing in `verify_manifest` shows in
// the result.
constexpr std::string_view kSha = "ABCDEF0123456789abcdef0123456789ABCDEF0123456789abcdef0123456789";

// `size` is text put in without quotes, so it becomes a JSON number. Doubled braces are literal
// ones to `fmt`.
std::string manifest_text(std::string_view version = "1.2.55+3", std::string_view sha256 = kSha,
                          std::string_view size = "1024", std::string_view url = "https://h/b.tar.gz") {
  return fmt::format(R"({{"version": "{}", "archive": {{"url": "{}", "sha256": "{}", "size": {}}}}})", version, url,
                     sha256, size);
}

// Wraps base64 text over lines of 76 characters, as mail tools do.
std::string wrapped(std::string_view text) {
  std::string out;
  for (std::size_t at = 0; at < text.size(); at += 76) out += std::string(text.substr(at, 76)) + "\r\n";
  return out;
}

class Signatures : public ::testing::Test {
 protected:
  // Both keys are given paths inside `folder_`, so the folder is made first and deleted last.
  static void SetUpTestSuite() {
    folder_ = new TempDir();
    signer_ = new MinisignKey(folder_->path() / "signer");
    other_ = new MinisignKey(folder_->path() / "other");
  }
  static void TearDownTestSuite() {
    delete signer_;
    delete other_;
    delete folder_;
  }

  // An empty `keys` means the signer's key here. A test of an empty key list has to call
  // `verify_manifest` itself.
  static shell::Result<Manifest> verify(const std::string& manifest, const std::string& signature,
                                        std::vector<std::string> keys = {}) {
    if (keys.empty()) keys = {signer_->public_key_base64()};
    return verify_manifest(manifest, signature, keys);
  }

  static TempDir* folder_;
  static MinisignKey* signer_;
  static MinisignKey* other_;
};

TempDir* Signatures::folder_ = nullptr;
MinisignKey* Signatures::signer_ = nullptr;
MinisignKey* Signatures::other_ = nullptr;

TEST_F(Signatures, RightKeyVerifiesAndDigestIsLowerCased) {
  const std::string manifest = manifest_text();
  auto verified = verify(manifest, signer_->sign(manifest));
  ASSERT_TRUE(verified) << verified.error().message;
  EXPECT_EQ(verified->archive.sha256, "abcdef0123456789abcdef0123456789abcdef0123456789abcdef0123456789");
}

// Covers the bare line, the key file and its base64, then the same forms within spaces. U+3000 and
// U+00A0 take more than one byte in UTF-8, so trimming has to know Unicode spaces.
TEST_F(Signatures, EveryKeyFormIsAccepted) {
  const std::string manifest = manifest_text();
  const std::string signature = signer_->sign(manifest);
  const std::string forms[] = {
      signer_->public_key_line(),
      signer_->public_key_file(),
      signer_->public_key_base64(),
      "  \n" + signer_->public_key_base64() + "\t\n",
      "\u3000" + signer_->public_key_line() + "\u00a0",
      signer_->public_key_file() + "\r\n",
  };
  for (const std::string& key : forms) {
    auto verified = verify(manifest, signature, {key});
    // The streamed message is evaluated when the check fails, so `error()` is not called on a
    // success.
    EXPECT_TRUE(verified) << key << ": " << verified.error().message;
  }
}

// The form with blank lines in front passes because the text is trimmed before it is split;
// otherwise its first line would be empty. The wrapped form needs the line breaks inside the
// base64 removed.
TEST_F(Signatures, SignatureFileFormsAreAccepted) {
  const std::string manifest = manifest_text();
  const std::string signature = signer_->sign(manifest);
  for (const std::string& form :
       {signature, "\n\n  " + signature + "  \n", base64_encode(signature), wrapped(base64_encode(signature))}) {
    auto verified = verify(manifest, form);
    EXPECT_TRUE(verified) << form << ": " << verified.error().message;
  }
}

// The key that does not match comes first, so a refusal by one key must not end the search.
TEST_F(Signatures, SecondKeyMaySign) {
  const std::string manifest = manifest_text();
  auto verified = verify(manifest, signer_->sign(manifest), {other_->public_key_base64(), signer_->public_key_line()});
  EXPECT_TRUE(verified) << verified.error().message;
}

// One row of the table below. The three values after the label go to `verify_manifest` in its
// argument order.
struct Refusal {
  const char* label;
  std::string manifest;
  std::string signature;
  std::vector<std::string> keys;
  const char* message;  // whole text, or its start when it ends in ": "
};

// Each row fails at one check and satisfies those before it, so the message shows which check
// refused it.
TEST_F(Signatures, RefusalsInTheirOrder) {
  const std::string manifest = manifest_text();
  const std::string good = signer_->sign(manifest);
  const std::string signer_key = signer_->public_key_base64();
  std::string changed = manifest;
  // "1024" becomes "2024": still a valid manifest, so the signature check alone can refuse it.
  changed[changed.find("1024")] = '2';
  std::string other_comment = good;
  // "test" becomes "best". The signature over the content still holds, and it is the global
  // signature that fails.
  other_comment.replace(other_comment.find("test signature"), 4, "best");
  const std::string not_json = "{\"version\": ";
  const std::string zero = manifest_text("0.0.0");
  const std::string short_sha = manifest_text("1.2.55", kSha.substr(1));
  const std::string long_sha = manifest_text("1.2.55", std::string(kSha) + "a");
  // Still 64 characters long, so it passes the length test and fails on the digit "g".
  const std::string g_sha = manifest_text("1.2.55", "g" + std::string(kSha.substr(1)));
  const std::string zero_size = manifest_text("1.2.55", kSha, "0");
  const std::string ftp = manifest_text("1.2.55", kSha, "1", "ftp://h/b.tar.gz");
  const std::string upper_scheme = manifest_text("1.2.55", kSha, "1", "HTTPS://h/b.tar.gz");
  // Complete apart from the repeated `version`, so nothing else can cause the refusal. No `fmt` is
  // used here, so the braces are single.
  const std::string duplicate = R"({"version": "1.2.55", "version": "1.2.56",
      "archive": {"url": "https://h/b", "sha256": ")" + std::string(kSha) + R"(", "size": 1}})";

  // In the row with the unreadable first key the second one would verify, which shows that keys
  // are parsed before they are tried.
  const Refusal cases[] = {
      {"no keys", manifest, good, {}, "清单签名无效: 没有配置可信公钥"},
      {"signature not UTF-8", manifest, "\xff\xfe", {signer_key}, "清单签名无效: 签名文件不是 UTF-8"},
      {"signature neither file nor base64", manifest, "hello world", {signer_key}, "清单签名无效: 无法解析 .sig: "},
      {"base64 of bytes that are not UTF-8", manifest, base64_encode("\xff\xfe\xfd"), {signer_key},
       "清单签名无效: 签名 base64 解码后不是 UTF-8"},
      {"base64 of text that is no signature", manifest, base64_encode("just text"), {signer_key},
       "清单签名无效: 无法解析 .sig: "},
      {"unreadable first key", manifest, good, {"not a key", signer_key}, "清单签名无效: 公钥格式不正确"},
      {"key base64 of bytes that are not UTF-8", manifest, good, {base64_encode("\xff\xfe\xfd")},
       "清单签名无效: 公钥 base64 解码后不是 UTF-8"},
      {"key file without comment", manifest, good, {"line one\n" + signer_->public_key_line()},
       "清单签名无效: 公钥格式不正确"},
      {"other key", manifest, good, {other_->public_key_base64()}, "清单签名无效: 没有一把可信公钥能验证该清单"},
      {"one byte changed", changed, good, {signer_key}, "清单签名无效: 没有一把可信公钥能验证该清单"},
      {"trusted comment changed", manifest, other_comment, {signer_key},
       "清单签名无效: 没有一把可信公钥能验证该清单"},
      {"legacy signature", manifest, signer_->sign(manifest, true), {signer_key},
       "清单签名无效: 没有一把可信公钥能验证该清单"},
      {"signed text that is no JSON", not_json, signer_->sign(not_json), {signer_key}, "清单无效: JSON 解析失败: "},
      {"signed duplicate key", duplicate, signer_->sign(duplicate), {signer_key},
       "清单无效: JSON 解析失败: duplicate field `version`"},
      {"version 0.0.0", zero, signer_->sign(zero), {signer_key}, "清单无效: version 不能是 0.0.0"},
      {"63 digits", short_sha, signer_->sign(short_sha), {signer_key},
       "清单无效: archive.sha256 必须是 64 位十六进制: "},
      {"65 digits", long_sha, signer_->sign(long_sha), {signer_key}, "清单无效: archive.sha256 必须是 64 位十六进制: "},
      {"a g", g_sha, signer_->sign(g_sha), {signer_key}, "清单无效: archive.sha256 必须是 64 位十六进制: "},
      {"size 0", zero_size, signer_->sign(zero_size), {signer_key}, "清单无效: archive.size 必须大于 0"},
      {"ftp URL", ftp, signer_->sign(ftp), {signer_key}, "清单无效: archive.url 必须是 http(s) 地址: ftp://h/b.tar.gz"},
      {"upper-case scheme", upper_scheme, signer_->sign(upper_scheme), {signer_key},
       "清单无效: archive.url 必须是 http(s) 地址: HTTPS://h/b.tar.gz"},
  };
  for (const Refusal& refusal : cases) {
    auto verified = verify_manifest(refusal.manifest, refusal.signature, refusal.keys);
    // Stops the test here, as the lines below read an error that a success does not have.
    ASSERT_FALSE(verified) << refusal.label;
    const std::string expected = refusal.message;
    // Texts that end in ": " go on with a detail, such as a parser message or the digest, so the
    // start alone is compared.
    if (expected.ends_with(": ")) {
      EXPECT_TRUE(verified.error().message.starts_with(expected)) << refusal.label << ": " << verified.error().message;
    } else {
      EXPECT_EQ(verified.error().message, expected) << refusal.label;
    }
  }
}

// 0.0.0+3 differs from `ResourceVersion{}` by its revision, so it is not the refused 0.0.0.
TEST_F(Signatures, RevisionOnZeroBasePassesTheVersionCheck) {
  const std::string manifest = manifest_text("0.0.0+3");
  auto verified = verify(manifest, signer_->sign(manifest));
  EXPECT_TRUE(verified) << verified.error().message;
}

TEST(StripWhitespace, RemovesEveryUnicodeSpace) {
  EXPECT_EQ(strip_whitespace(" a\tb\nc\r\u00a0d\u2003e\u3000f\u2028g\u0085h"), "abcdefgh");
  // A byte that is not UTF-8 is kept. The expected text is split in two because "\xffa" would be
  // read as a single escape.
  EXPECT_EQ(strip_whitespace("\xff a"), "\xff" "a");
}

}  // namespace
}  // namespace ota
