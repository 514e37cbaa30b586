// The blocking HTTP(S) client of the updater: one whole-request time-out,
// redirects followed, proxies from the environment, system TLS roots.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "shell/result.h"

namespace ota {

struct OtaHttpClient {
  std::chrono::milliseconds timeout;  // covers connecting, sending and the whole body
  std::string user_agent;
};

OtaHttpClient build_http_client(std::chrono::milliseconds timeout, std::string user_agent);

// GETs `url` and gives at most `limit` bytes of body. Fails with
// "HTTP 请求失败: HTTP <status>" for a final status outside 2xx, with the
// client's own text for other failures before the body, "HTTP 请求失败:
// 响应超过上限 <limit> 字节" for a longer body, and an unprefixed I/O error
// when reading the body fails (a time-out while reading included).
shell::Result<std::string> fetch_limited(const OtaHttpClient& client, const std::string& url, std::uint64_t limit);

// Receives (bytes written so far, declared length or 0) after every chunk.
using ProgressSink = std::function<void(std::uint64_t downloaded, std::uint64_t total)>;

struct DownloadedFile {
  std::uint64_t size = 0;
  std::string sha256;  // lower-case hexadecimal
};

// Streams the body of `url` into `path` (created or truncated) in chunks of
// 64 KiB, hashing it on the way and reporting each chunk to `progress` (may
// be empty). A declared Content-Length above `limit` fails before anything is
// written; the file never grows beyond `limit`. The file is flushed to the
// disk before success is reported. On failure the caller removes the file.
shell::Result<DownloadedFile> download_to_file(const OtaHttpClient& client, const std::string& url,
                                               const std::filesystem::path& path, std::uint64_t limit,
                                               const ProgressSink& progress);

}  // namespace ota
