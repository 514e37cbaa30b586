/*
 * Runs serve_asset over a small in-memory site and checks which key answers a path, with what
 * type, status, headers and body. Tables of cases drive the path and range tests, and each failure
 * prints the path or range it came from. A last test removes the entry page, the one situation in
 * which a request is expected to fail.
 */
#include "shell/asset_protocol.h"

#include <gtest/gtest.h>

#include <map>

namespace shell {
namespace {

// A provider over plain in-memory files.
class MemoryAssets final : public AssetProvider {
 public:
  explicit MemoryAssets(std::map<std::string, std::string, std::less<>> files) : files_(std::move(files)) {}
  void setup(App&) override {}
  std::optional<Bytes> get(std::string_view key) const override {
    // The map's std::less<> allows a look-up by string_view without building a string. Keys match
    // exactly, including case, which is why "/INDEX.HTML" misses.
    auto it = files_.find(key);
    if (it == files_.end()) return std::nullopt;
    return Bytes(it->second.begin(), it->second.end());
  }
  std::vector<AssetEntry> list() const override { return {}; }
  std::vector<std::string> digests(std::string_view) const override { return {}; }

 private:
  std::map<std::string, std::string, std::less<>> files_;
};

// The length is spelled out because the data starts with a zero byte; built from the bare literal,
// the string would be empty.
const std::string kWasm("\0asm\x01\0\0\0", 8);

// The set holds traps for the look-up: "/module.bin" has contents that disagree with its
// extension, "/docs.html" and "/guide/index.html" are reachable by shorter paths, and "/sqlite-v1"
// is a folder without an index page. "/ten.txt" holds each digit at its own offset, so a range's
// body shows which bytes were taken.
MemoryAssets site() {
  return MemoryAssets({
      {"/index.html", "<!doctype html><title>entry</title>"},
      {"/favicon.svg", "<svg/>"},
      {"/manifest.webmanifest", "{}"},
      {"/assets/index-Ab12Cd34.js", "console.log(1)"},
      {"/assets/index-Ab12Cd34.css", "body{}"},
      {"/sqlite-v1/sqlite3.js", "var s"},
      {"/sqlite-v1/sqlite3.wasm", kWasm},
      {"/module.bin", kWasm},
      {"/docs.html", "<p>docs"},
      {"/guide/index.html", "<p>guide"},
      {"/data.json", "[]"},
      {"/\xE4\xB8\xAD.txt", "zh"},
      {"/ten.txt", "0123456789"},
  });
}


// Returns the first header whose name matches exactly, or an empty string when there is none; the
// range cases use that to state that no Content-Range was sent.
std::string header(const AssetResponse& response, std::string_view name) {
  for (const auto& [key, value] : response.headers) {
    if (key == name) return value;
  }
  return {};
}

TEST(AssetProtocol, ResolvesPathsToKeysAndTypes) {
  const auto assets = site();
  struct Case {
    std::string path;
    std::string served_key;
    std::string type;
  };
  // The served key shows which candidate answered. "/guide/" loses its last "/", misses as
  // "/guide" and "/guide.html", and is found as "/guide/index.html". "//assets\index-Ab12Cd34.js"
  // loses one leading "/" and the other separators are merged by the key builder. For fallbacks
  // the type can differ from that of the served page, so both are listed.
  const Case cases[] = {
      {"", "/index.html", "text/html"},
      {"/", "/index.html", "text/html"},
      {"/index.html", "/index.html", "text/html"},
      {"/favicon.svg", "/favicon.svg", "image/svg+xml"},
      {"/favicon%2Esvg", "/favicon.svg", "image/svg+xml"},
      {"/favicon%2esvg", "/favicon.svg", "image/svg+xml"},
      {"/assets/index-Ab12Cd34.js", "/assets/index-Ab12Cd34.js", "text/javascript"},
      {"/assets/index-Ab12Cd34.css", "/assets/index-Ab12Cd34.css", "text/css"},
      {"/assets/index-Ab12Cd34.js/", "/assets/index-Ab12Cd34.js", "text/javascript"},
      {"//assets\\index-Ab12Cd34.js", "/assets/index-Ab12Cd34.js", "text/javascript"},
      {"/assets//index-Ab12Cd34.js", "/assets/index-Ab12Cd34.js", "text/javascript"},
      // A script that is not in the set gets the entry page, typed by the request.
      {"/assets/missing-00000000.js", "/index.html", "text/javascript"},
      // Folder with a trailing "/": path, path.html, path/index.html, entry page.
      {"/sqlite-v1/", "/index.html", "text/html"},
      {"/sqlite-v1/sqlite3.wasm", "/sqlite-v1/sqlite3.wasm", "application/wasm"},
      {"/sqlite-v1/sqlite3.js", "/sqlite-v1/sqlite3.js", "text/javascript"},
      // The signature wins over the extension.
      {"/module.bin", "/module.bin", "application/wasm"},
      {"/docs", "/docs.html", "text/html"},
      {"/guide", "/guide/index.html", "text/html"},
      {"/guide/", "/guide/index.html", "text/html"},
      {"/data.json", "/data.json", "application/json"},
      {"/manifest.webmanifest", "/manifest.webmanifest", "application/manifest+json"},
      {"/%E4%B8%AD.txt", "/\xE4\xB8\xAD.txt", "text/plain"},
      // A malformed escape is kept as text, so the look-up misses.
      {"/%zz", "/index.html", "text/html"},
      {"/favicon.svg%", "/index.html", "text/html"},
      {"/INDEX.HTML", "/index.html", "text/html"},
  };
  for (const auto& c : cases) {
    auto response = serve_asset(assets, c.path);
    ASSERT_TRUE(response.ok()) << c.path;
    EXPECT_EQ(response->served_key, c.served_key) << c.path;
    EXPECT_EQ(response->content_type, c.type) << c.path;
    EXPECT_EQ(header(*response, "Content-Type"), c.type) << c.path;
    EXPECT_EQ(response->status, 200) << c.path;
    // The expected body is read back from the provider under the expected key, so the table need
    // not repeat file contents.
    const auto expected = assets.get(c.served_key);
    ASSERT_TRUE(expected.has_value()) << c.path;
    EXPECT_EQ(response->body, *expected) << c.path;
    EXPECT_EQ(header(*response, "Content-Length"), std::to_string(expected->size())) << c.path;
  }
}

TEST(AssetProtocol, AnswersRangeRequests) {
  const auto assets = site();
  struct Case {
    std::string range;
    int status;
    std::string body;
    std::string content_range;  // empty: no such header
  };
  // The file has 10 bytes, so offsets run from 0 to 9. "bytes=-30" asks for more than there is and
  // starts at 0, "bytes=8-100" is clamped to 9, and "bytes=10-" begins just past the end and gets
  // 416. "bytes=3-1" is backwards, which counts as malformed and not as unsatisfiable.
  const Case cases[] = {
      {"bytes=0-3", 206, "0123", "bytes 0-3/10"},
      {"bytes=5-", 206, "56789", "bytes 5-9/10"},
      {"bytes=-3", 206, "789", "bytes 7-9/10"},
      {"bytes=-30", 206, "0123456789", "bytes 0-9/10"},
      {"bytes=8-100", 206, "89", "bytes 8-9/10"},
      {" bytes=2-2 ", 206, "2", "bytes 2-2/10"},
      {"bytes=10-", 416, "", "bytes */10"},
      {"bytes=-0", 416, "", "bytes */10"},
      // Headers that do not parse, or ask for several ranges, get the whole file.
      {"bytes=3-1", 200, "0123456789", ""},
      {"items=0-1", 200, "0123456789", ""},
      {"bytes=0-1,4-5", 200, "0123456789", ""},
      {"bytes=a-b", 200, "0123456789", ""},
      {"", 200, "0123456789", ""},
  };
  for (const auto& c : cases) {
    // The range is passed in every case, so the last one is a header that is present but empty,
    // not an absent one.
    auto response = serve_asset(assets, "/ten.txt", c.range);
    ASSERT_TRUE(response.ok()) << c.range;
    EXPECT_EQ(response->status, c.status) << c.range;
    EXPECT_EQ(std::string(response->body.begin(), response->body.end()), c.body) << c.range;
    EXPECT_EQ(header(*response, "Content-Range"), c.content_range) << c.range;
    // Content-Length must be that of the bytes sent, 0 for a 416, and not the size of the file.
    EXPECT_EQ(header(*response, "Content-Length"), std::to_string(c.body.size())) << c.range;
    EXPECT_EQ(header(*response, "Content-Type"), "text/plain") << c.range;
  }
}

TEST(AssetProtocol, FailsOnlyWithoutAnEntryPage) {
  // Without "/index.html" the first request still succeeds because its own key matches; the second
  // runs through all four candidates and finds nothing.
  const MemoryAssets assets(std::map<std::string, std::string, std::less<>>{{"/app.js", "x"}});
  EXPECT_TRUE(serve_asset(assets, "/app.js").ok());
  auto missing = serve_asset(assets, "/other.js");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().code, ErrorCode::kNotFound);
}

}  // namespace
}  // namespace shell
