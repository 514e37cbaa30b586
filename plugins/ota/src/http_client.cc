/*
 * Runs blocking GET requests with curl, one kind into memory and one into a file that is hashed on
 * the way. Each entry point creates a body object, lets open_request tie its Transfer to a new
 * handle, adds its own write callback and performs the request. The callbacks run inside
 * curl_easy_perform and can only signal a stop, so they record the reason in the Transfer and
 * return 0; describe later turns that or curl's code into the error. A file download is complete
 * only after finish, which writes the remaining bytes and syncs them.
 */
#include "http_client.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sodium.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>

#include <fmt/format.h>

#include "ota/ota_error.h"
#include "text.h"

namespace ota {

namespace {

constexpr std::size_t kChunkBytes = 65536;

struct CurlDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using CurlHandle = std::unique_ptr<CURL, CurlDeleter>;

// What a transfer's callbacks found; the first failure recorded wins.
struct Transfer {
  CURL* handle = nullptr;
  bool response_received = false;  // the final response's headers are in
  bool body_started = false;
  std::optional<shell::Error> failure;
  // Curl writes details here during the transfer and requires at least this size; it stays empty
  // when curl has nothing to add.
  char error_text[CURL_ERROR_SIZE] = {};

  long status() const {
    long code = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &code);
    return code;
  }
  // False (and the failure recorded) when the response is not a success.
  bool check_status() {
    const long code = status();
    if (code >= 200 && code < 300) return true;
    failure = ota_error(OtaErrorKind::kHttpFailed, fmt::format("HTTP {}", code));
    return false;
  }
  // The failure to report for a transfer that curl ended with `code`.
  shell::Error describe(CURLcode code) const {
    // A callback that stops the transfer makes curl report a general write error, so the recorded
    // failure, which holds the real reason, goes first.
    if (failure) return *failure;
    // CURLOPT_FAILONERROR ends the transfer with this code for statuses of 400 and above, usually
    // before a write callback has run.
    if (code == CURLE_HTTP_RETURNED_ERROR) return ota_error(OtaErrorKind::kHttpFailed, fmt::format("HTTP {}", status()));
    std::string text = curl_easy_strerror(code);
    if (error_text[0] != '\0') text = fmt::format("{}: {}", text, error_text);
    return ota_error(response_received ? OtaErrorKind::kIo : OtaErrorKind::kHttpFailed, std::move(text));
  }
};

// Notes when the headers of the final response (not an interim or a followed
// redirect) are complete: from then on a failure is one of reading the body.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  // Curl passes one complete header line per call without a terminating null, so the length must
  // come from the arguments. A blank line closes a block of headers.
  const std::string_view line(data, size * count);
  if (line == "\r\n" || line == "\n") {
    const long code = transfer.status();
    char* redirect = nullptr;
    curl_easy_getinfo(transfer.handle, CURLINFO_REDIRECT_URL, &redirect);
    const bool interim = code < 200 || (code >= 300 && code < 400 && redirect != nullptr);
    if (!interim) transfer.response_received = true;
  }
  // Any other return value would make curl abort the transfer.
  return size * count;
}

// Global initialisation must not run concurrently on older curl builds; call_once makes parallel
// first requests wait for a single run.
void ensure_curl() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The handle keeps raw pointers to `transfer` and its error buffer, so the Transfer must stay in
// place and outlive the handle. A null result means that curl could not create one.
CurlHandle open_request(const OtaHttpClient& client, const std::string& url, Transfer& transfer) {
  ensure_curl();
  CurlHandle handle(curl_easy_init());
  if (!handle) return handle;
  CURL* curl = handle.get();
  transfer.handle = curl;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_USERAGENT, client.user_agent.c_str());
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  // Redirects are held to the same schemes, so a server cannot send the client on to file: or
  // another protocol.
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  // Curl reads 0 as no time limit at all.
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(client.timeout.count()));
  // Keeps curl from using signals for time-outs, which is unsuitable in a program with several
  // threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, transfer.error_text);
  curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, static_cast<long>(kChunkBytes));
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
  return handle;
}

shell::Error no_client() { return ota_error(OtaErrorKind::kHttpFailed, "无法创建 HTTP 客户端"); }

struct MemoryBody {
  Transfer transfer;
  std::uint64_t limit = 0;
  std::string bytes;
};

std::size_t write_to_memory(char* data, std::size_t size, std::size_t count, void* user) {
  auto& body = *static_cast<MemoryBody*>(user);
  const std::size_t length = size * count;
  if (!body.transfer.body_started) {
    // Statuses below 400 get past CURLOPT_FAILONERROR, so a 304 or an unfollowed 3xx has to be
    // caught here.
    if (!body.transfer.check_status()) return 0;
    body.transfer.body_started = true;
  }
  // Checked before appending, so the string never exceeds the limit: with a limit of 10 and 8
  // bytes held, 2 more fit and 3 end the transfer.
  if (body.bytes.size() + length > body.limit) {
    body.transfer.failure =
        ota_error(OtaErrorKind::kHttpFailed, fmt::format("响应超过上限 {} 字节", body.limit));
    return 0;
  }
  body.bytes.append(data, length);
  return length;
}

// Collects curl's pieces of varying size into full 64 KiB chunks and writes, hashes and reports
// chunk by chunk. It owns the descriptor, hence no copies, and the destructor closes it when a
// transfer ends early.
class FileSink {
 public:
  FileSink(const std::filesystem::path& path, std::uint64_t limit, const ProgressSink& progress)
      : path_(path), limit_(limit), progress_(progress) {
    crypto_hash_sha256_init(&hash_);
    buffer_.reserve(kChunkBytes);
  }
  FileSink(const FileSink&) = delete;
  FileSink& operator=(const FileSink&) = delete;
  ~FileSink() {
    if (fd_ >= 0) ::close(fd_);
  }

  Transfer transfer;

  // Checks the response and creates the file, once, before the first byte.
  bool start() {
    if (started_) return true;
    started_ = true;
    if (!transfer.check_status()) return false;
    curl_off_t declared = -1;
    curl_easy_getinfo(transfer.handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &declared);
    // Curl gives -1 when the server declares no length; that becomes 0, which the progress
    // callback receives as unknown.
    declared_ = declared > 0 ? static_cast<std::uint64_t>(declared) : 0;
    // Comes before the open, so a refused download does not truncate a file already at this path.
    if (declared_ > limit_) {
      transfer.failure = ota_error(OtaErrorKind::kVerifyFailed,
                                   fmt::format("archive 声明的 Content-Length {} 超过上限 {}", declared_, limit_));
      return false;
    }
    fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd_ < 0) return io_failure();
    transfer.body_started = true;
    return true;
  }

  bool take(const char* data, std::size_t length) {
    if (!start()) return false;
    // With 60000 bytes held and 10000 arriving, 5536 fill the chunk, which is written and cleared,
    // and the remaining 4464 start the next.
    while (length > 0) {
      const std::size_t room = kChunkBytes - buffer_.size();
      const std::size_t part = std::min(room, length);
      buffer_.append(data, part);
      data += part;
      length -= part;
      if (buffer_.size() == kChunkBytes && !write_chunk()) return false;
    }
    return true;
  }

  shell::Result<DownloadedFile> finish() {
    // An empty body may never reach the write callback, so start() is called here to check the
    // status and create the empty file. The last chunk, being short, is also still in the buffer.
    if (!start() || (!buffer_.empty() && !write_chunk())) return *transfer.failure;
    // fd_ is set to -1 before the result of close is known, so the destructor cannot close it
    // again; if fsync fails, fd_ is untouched and the destructor closes it.
    if (::fsync(fd_) != 0 || ::close(std::exchange(fd_, -1)) != 0) {
      io_failure();
      return *transfer.failure;
    }
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256_final(&hash_, digest);
    return DownloadedFile{total_, hex_digest(digest)};
  }

 private:
  bool io_failure() {
    transfer.failure = ota_error(OtaErrorKind::kIo, fmt::format("{}: {}", path_.string(), std::strerror(errno)));
    return false;
  }

  bool write_chunk() {
    // Counted before writing: with a limit of 100000 the first chunk brings 65536, the second
    // would bring 131072 and is refused, and the file stays at 65536 bytes.
    total_ += buffer_.size();
    if (total_ > limit_) {
      transfer.failure = ota_error(OtaErrorKind::kVerifyFailed, fmt::format("archive 超过上限 {} 字节", limit_));
      return false;
    }
    std::string_view rest = buffer_;
    while (!rest.empty()) {
      const ssize_t written = ::write(fd_, rest.data(), rest.size());
      if (written < 0) {
        if (errno == EINTR) continue;
        return io_failure();
      }
      rest.remove_prefix(static_cast<std::size_t>(written));
    }
    // Hashes the chunk only after all of it is written, so in a successful download digest, size
    // and file cover the same bytes.
    crypto_hash_sha256_update(&hash_, reinterpret_cast<const unsigned char*>(buffer_.data()), buffer_.size());
    buffer_.clear();
    if (progress_) progress_(total_, declared_);
    return true;
  }

  std::filesystem::path path_;
  std::uint64_t limit_;
  // Only a reference, so the caller's function must outlive the sink.
  const ProgressSink& progress_;
  crypto_hash_sha256_state hash_;
  std::string buffer_;
  bool started_ = false;
  std::uint64_t declared_ = 0;
  std::uint64_t total_ = 0;
  int fd_ = -1;
};

std::size_t write_to_file(char* data, std::size_t size, std::size_t count, void* user) {
  auto& sink = *static_cast<FileSink*>(user);
  return sink.take(data, size * count) ? size * count : 0;
}

}  // namespace

OtaHttpClient build_http_client(std::chrono::milliseconds timeout, std::string user_agent) {
  return OtaHttpClient{timeout, std::move(user_agent)};
}

shell::Result<std::string> fetch_limited(const OtaHttpClient& client, const std::string& url, std::uint64_t limit) {
  MemoryBody body;
  body.limit = limit;
  CurlHandle handle = open_request(client, url, body.transfer);
  if (!handle) return no_client();
  curl_easy_setopt(handle.get(), CURLOPT_WRITEFUNCTION, write_to_memory);
  curl_easy_setopt(handle.get(), CURLOPT_WRITEDATA, &body);
  const CURLcode code = curl_easy_perform(handle.get());
  if (code != CURLE_OK) return body.transfer.describe(code);
  // With an empty body no callback may have checked the status, so it is checked here before an
  // empty string counts as success.
  if (!body.transfer.body_started && !body.transfer.check_status()) return *body.transfer.failure;
  return std::move(body.bytes);
}

shell::Result<DownloadedFile> download_to_file(const OtaHttpClient& client, const std::string& url,
                                               const std::filesystem::path& path, std::uint64_t limit,
                                               const ProgressSink& progress) {
  // Declared before the handle and therefore destroyed after it, because curl holds pointers into
  // the sink.
  FileSink sink(path, limit, progress);
  CurlHandle handle = open_request(client, url, sink.transfer);
  if (!handle) return no_client();
  curl_easy_setopt(handle.get(), CURLOPT_WRITEFUNCTION, write_to_file);
  curl_easy_setopt(handle.get(), CURLOPT_WRITEDATA, &sink);
  const CURLcode code = curl_easy_perform(handle.get());
  if (code != CURLE_OK) return sink.transfer.describe(code);
  return sink.finish();
}

}  // namespace ota
