/*
 * Checks the built-in asset table from two sides. The first tests compare the real embedded table
 * with the distribution folder on disk: keys, contents, links of the entry page and script
 * digests. The others run the packing helpers on fixed inputs, and feed the provider a hand-made
 * table with damaged streams to see that those count as missing and that serving them falls back
 * to the entry page.
 */
#include "builtin_assets.h"

#include <gtest/gtest.h>
#include <shell/asset_protocol.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <regex>
#include <string_view>
#include <vector>

#include "asset_packing.h"
#include "test_support/text_file.h"

namespace tarnwick {
namespace {

namespace fs = std::filesystem;

using test_support::read_text;

std::string text(const shell::Bytes& bytes) { return {bytes.begin(), bytes.end()}; }

// The distribution folder the program was built from.
std::map<std::string, std::string> distribution_files() {
  const fs::path dist = TARNWICK_WEB_DIST_DIR;
  // The map sorts by key, and the tests rely on that order when they compare with the table's
  // listing and digests.
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(dist)) {
    if (entry.is_regular_file()) files[asset_key(dist, entry.path())] = read_text(entry.path());
  }
  return files;
}

TEST(BuiltinAssets, EveryDistributionFileIsEmbeddedByteForByte) {
  const BuiltinAssets assets;
  const auto files = distribution_files();
  ASSERT_TRUE(files.contains("/index.html"));

  // Comparing whole vectors checks the order as well, and a missing, extra or doubled key fails
  // too.
  std::vector<std::string> listed;
  for (const auto& entry : assets.list()) listed.push_back(entry.key);
  std::vector<std::string> expected;
  for (const auto& [key, bytes] : files) expected.push_back(key);
  EXPECT_EQ(listed, expected);

  for (const auto& [key, bytes] : files) {
    const auto served = assets.get(key);
    ASSERT_TRUE(served.has_value()) << key;
    // EXPECT_TRUE on the comparison keeps a mismatch from printing both files in full.
    EXPECT_TRUE(text(*served) == bytes) << key << " differs from its source";
  }
}

TEST(BuiltinAssets, EveryLocalFileTheEntryPageLinksIsBuiltIn) {
  const BuiltinAssets assets;
  const auto page = assets.get("/index.html");
  ASSERT_TRUE(page.has_value());
  const std::string html = text(*page);
  // Every src and href attribute that names a file of the page's own origin.
  const std::regex reference(R"re(\b(?:src|href)="([^"#]*)")re");
  std::vector<std::string> keys;
  for (auto it = std::sregex_iterator(html.begin(), html.end(), reference); it != std::sregex_iterator(); ++it) {
    std::string target = (*it)[1];
    // Addresses with a scheme, data URIs and empty targets name no file of the table.
    if (target.find("://") != std::string::npos || target.starts_with("data:") || target.empty()) continue;
    // Removing just the dot turns "./favicon.svg" into "/favicon.svg"; a bare "favicon.svg" gets
    // its slash from the next step. Both then have the form of a table key.
    if (target.starts_with("./")) target.erase(0, 1);
    if (!target.starts_with('/')) target.insert(0, "/");
    keys.push_back(target);
  }
  // These two known links show that the pattern found something; with no matches at all, the loop
  // below would pass without checking anything.
  EXPECT_NE(std::find(keys.begin(), keys.end(), "/favicon.svg"), keys.end()) << html;
  EXPECT_NE(std::find(keys.begin(), keys.end(), "/manifest.webmanifest"), keys.end()) << html;
  for (const std::string& key : keys) EXPECT_TRUE(assets.get(key).has_value()) << key << " is linked but not built in";

  const auto icon = assets.get("/favicon.svg");
  ASSERT_TRUE(icon.has_value());
  EXPECT_TRUE(text(*icon).starts_with("<svg "));
  const auto manifest = assets.get("/manifest.webmanifest");
  ASSERT_TRUE(manifest.has_value());
  EXPECT_NE(text(*manifest).find("\"name\": \"Tarnwick\""), std::string::npos);
}

TEST(BuiltinAssets, KeysHoldingNulAreNoEntry) {
  const BuiltinAssets assets;
  using namespace std::string_view_literals;
  // The sv suffix keeps the full length. As a plain C string, "/index.html\0.png" would end at the
  // NUL and become "/index.html", a key that does exist.
  for (const auto key : {"/index.html\0"sv, "/index.html\0.png"sv, "\0/index.html"sv}) {
    EXPECT_FALSE(assets.get(key).has_value());
  }
}

TEST(BuiltinAssets, CarriesTheDigestOfEveryScript) {
  const BuiltinAssets assets;
  std::vector<std::string> expected;
  for (const auto& [key, bytes] : distribution_files()) {
    if (key.ends_with(".js")) expected.push_back(script_digest(bytes));
  }
  // The provider returns the same list whatever key is passed; "/index.html" stands for a page
  // asking for its script digests.
  EXPECT_EQ(assets.digests("/index.html"), expected);
  for (const auto& digest : expected) {
    // A SHA-256 hash is 32 bytes, which is 44 Base64 characters; with the 7 of "sha256-" and two
    // quotes that makes 53.
    EXPECT_EQ(digest.size(), 53u) << digest;
  }
}

TEST(BuiltinAssets, ScriptDigestHashesTheTextWithUnixLineEnds) {
  // The LF and CRLF versions of the same two lines share one digest, since CRLF is hashed as LF.
  const std::pair<std::string, std::string> cases[] = {
      {"", "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='"},
      {"a\nb\n", "'sha256-kRFp3arxRq/1OfWMJsSJrzuJLf8P4oPBwmTGWuWqWaI='"},
      {"a\r\nb\r\n", "'sha256-kRFp3arxRq/1OfWMJsSJrzuJLf8P4oPBwmTGWuWqWaI='"},
      {"console.log(1)\r\n", "'sha256-OHml2TCuGZmyeKOkmPfeP9g7qNrlkzD8+i2zHBA6wh0='"},
      // A lone carriage return is part of the text.
      {"x\ry", "'sha256-AprbToH9pWykFzFzlA5cIBXpRtcuo23FKhbbPMOxyBA='"},
  };
  for (const auto& [script, digest] : cases) EXPECT_EQ(script_digest(script), digest);
}

// A trailing slash on the folder does not change the key, and upper and lower case are kept as
// they are.
TEST(BuiltinAssets, KeysAreSlashSeparatedPathsBelowTheFolder) {
  EXPECT_EQ(asset_key("/d", "/d/index.html"), "/index.html");
  EXPECT_EQ(asset_key("/d", "/d/sqlite-v1/sqlite3.wasm"), "/sqlite-v1/sqlite3.wasm");
  EXPECT_EQ(asset_key("/d/", "/d/assets/Chat-Page.JS"), "/assets/Chat-Page.JS");
}

// A table of hand-packed files, some of them damaged.
struct PackedTable {
  std::string blob;
  std::vector<BuiltinAssetEntry> entries;
  std::vector<std::string_view> digests;
  std::vector<std::string> keys;  // owns the entries' keys

  void add(std::string key, std::string packed, size_t plain_size) {
    keys.push_back(std::move(key));
    // The offset is the blob's length before this stream is appended. The key stays empty for now,
    // because a later push_back can move the strings in `keys` and leave a view of them dangling.
    entries.push_back({{}, blob.size(), packed.size(), plain_size});
    blob += packed;
  }
  // Fills in the key views once `keys` has stopped growing. The result points into this table, so
  // the table must outlive it and must not be added to afterwards.
  BuiltinAssetData data() {
    for (size_t i = 0; i < entries.size(); ++i) entries[i].key = keys[i];
    return {reinterpret_cast<const unsigned char*>(blob.data()), entries, digests};
  }
};

TEST(BuiltinAssets, DamagedStreamsCountAsMissing) {
  const std::string page = "<!doctype html><p>entry</p>";
  const std::string script(5000, 'x');
  const std::string packed = brotli_compress(script);
  std::string flipped = packed;
  // XOR with a non-zero value is sure to change the byte, here in the middle of the stream.
  flipped[flipped.size() / 2] = static_cast<char>(flipped[flipped.size() / 2] ^ 0x55);

  PackedTable table;
  table.add("/index.html", brotli_compress(page), page.size());
  table.add("/good.js", packed, script.size());
  table.add("/truncated.js", packed.substr(0, packed.size() - 3), script.size());
  table.add("/trailing.js", packed + "junk", script.size());
  table.add("/flipped.js", flipped, script.size());
  // The recorded size is 4999 but the stream yields 5000 bytes. They still fit in the decoder's
  // spare room, so it is the comparison of sizes that refuses the file; the next row tests the
  // opposite case with 5001.
  table.add("/longer-than-recorded.js", packed, script.size() - 1);
  table.add("/shorter-than-recorded.js", packed, script.size() + 1);
  // 28 is the length of this text, so the recorded size gives no reason for refusal and the
  // decoder itself has to reject it.
  table.add("/not-brotli.js", "plain text, never compressed", 28);
  // An empty file must come back as present with no bytes, not as missing.
  table.add("/empty.txt", brotli_compress(""), 0);
  const auto data = table.data();
  // The provider keeps a reference to `data`, so it has to be a named local; a temporary would be
  // gone before the first get.
  const BuiltinAssets assets(data);

  ASSERT_TRUE(assets.get("/good.js").has_value());
  EXPECT_EQ(text(*assets.get("/good.js")), script);
  ASSERT_TRUE(assets.get("/empty.txt").has_value());
  EXPECT_TRUE(assets.get("/empty.txt")->empty());
  // The last name lacks its leading slash and so matches no key, although "/good.js" is in the
  // table.
  for (const char* key : {"/truncated.js", "/trailing.js", "/flipped.js", "/longer-than-recorded.js",
                          "/shorter-than-recorded.js", "/not-brotli.js", "/missing.js", "good.js"}) {
    EXPECT_FALSE(assets.get(key).has_value()) << key;
    // Served, a damaged file falls back to the entry page.
    auto response = shell::serve_asset(assets, key);
    ASSERT_TRUE(response.ok()) << key;
    EXPECT_EQ(response->served_key, "/index.html") << key;
    EXPECT_EQ(text(response->body), page) << key;
  }
}

}  // namespace
}  // namespace tarnwick
