/*
 * Keeps one running instance per identifier and lets later launches hand it a message. A
 * non-blocking flock decides who the holder is; the holder's thread then takes connections on a
 * Unix socket, reads one line from each, answers "ok" and passes the line to the handler. A later
 * launch gets a null lock and calls send_to_lock_holder, which must be given the same identifier
 * and fallback folder to arrive at the same socket. The lock has to come before the socket,
 * because listening deletes whatever socket file is there.
 */
#include "platform/instance_lock.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <thread>

#include <fmt/format.h>

#include "shell/fd.h"

namespace shell::platform {

namespace {

// Forty attempts 25 ms apart give a holder that has the lock but does not listen yet about one
// second to get ready.
constexpr int kConnectAttempts = 40;
constexpr auto kConnectPause = std::chrono::milliseconds(25);
// The holder serves clients one after another, so a sender may have to wait behind others before
// its answer comes.
constexpr int kAcknowledgementTimeoutMs = 10'000;
constexpr int kMessageTimeoutMs = 2'000;
constexpr std::size_t kMaxMessage = 1 << 20;

std::filesystem::path runtime_dir(const std::filesystem::path& fallback_dir) {
  if (const char* value = std::getenv("XDG_RUNTIME_DIR"); value && *value == '/') return value;
  return fallback_dir;
}

std::filesystem::path socket_path(const std::string& identifier, const std::filesystem::path& fallback_dir) {
  return runtime_dir(fallback_dir) / (identifier + ".sock");
}

std::filesystem::path lock_path(const std::string& identifier, const std::filesystem::path& fallback_dir) {
  return runtime_dir(fallback_dir) / (identifier + ".lock");
}

sockaddr_un socket_address(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The struct starts zeroed and its last byte is not written, so the path stays terminated.
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  return address;
}

// Waits until `fd` is readable or `timeout_ms` passes.
bool wait_readable(int fd, int timeout_ms) {
  pollfd entry{fd, POLLIN, 0};
  int ready;
  // A signal says nothing about `fd`, so the wait starts over with the full timeout.
  do {
    ready = ::poll(&entry, 1, timeout_ms);
  } while (ready < 0 && errno == EINTR);
  return ready > 0;
}

bool send_all(int fd, std::string_view data) {
  while (!data.empty()) {
    // MSG_NOSIGNAL makes a vanished peer an error return; otherwise SIGPIPE would by default end
    // the process.
    ssize_t sent = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

// Reads one line of at most kMaxMessage bytes.
std::optional<std::string> read_line(int fd, int timeout_ms) {
  std::string line;
  char buffer[4096];
  while (line.size() < kMaxMessage) {
    if (!wait_readable(fd, timeout_ms)) return std::nullopt;
    ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return std::nullopt;
    line.append(buffer, static_cast<std::size_t>(got));
    // Bytes after the newline are dropped, as a connection carries one message.
    if (auto end = line.find('\n'); end != std::string::npos) return line.substr(0, end);
  }
  return std::nullopt;
}

// A flock on "<identifier>.lock" and a Unix socket "<identifier>.sock" in
// the runtime folder, both the user's alone.
class PosixInstanceLock final : public InstanceLock {
 public:
  PosixInstanceLock(Fd lock, std::filesystem::path socket_path, LaunchMessageHandler on_message)
      : lock_(std::move(lock)), socket_path_(std::move(socket_path)), on_message_(std::move(on_message)) {}

  ~PosixInstanceLock() override {
    if (acceptor_.joinable()) {
      // The flag stops a loop that is busy with a client, and the shutdown wakes one blocked in
      // accept. The join waits for a running handler, so the handler must not destroy this lock.
      accepting_ = false;
      ::shutdown(listener_.get(), SHUT_RDWR);
      acceptor_.join();
    }
    // The socket file goes while lock_ is still held, since members are destroyed after this body.
    // In the other order a new holder's socket could be deleted.
    if (listener_.valid()) {
      ::unlink(socket_path_.c_str());
      listener_.reset();
    }
  }

  Result<void> listen() {
    // Only the lock holder gets here, so an old socket file is stale.
    ::unlink(socket_path_.c_str());
    listener_ = Fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const sockaddr_un address = socket_address(socket_path_);
    // Clients cannot connect before the listen call, so the mode is already narrowed when the
    // first one does. The chain stops at the first failure, which keeps errno about that step.
    if (!listener_.valid() || ::bind(listener_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::chmod(socket_path_.c_str(), 0600) != 0 || ::listen(listener_.get(), 8) != 0) {
      return make_error(ErrorCode::kIo, fmt::format("cannot listen on {}: {}", socket_path_.string(), std::strerror(errno)));
    }
    // Must be set before the thread starts, or accept_loop could see false and end at once.
    accepting_ = true;
    acceptor_ = std::thread([this] { accept_loop(); });
    return {};
  }

 private:
  void accept_loop() {
    while (accepting_) {
      Fd client(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
      if (!client.valid()) {
        // These two concern a single accept; other errors, including the one after shutdown, end
        // the thread.
        if (errno == EINTR || errno == ECONNABORTED) continue;
        return;
      }
      // The socket is the user's own, but a peer of another user is never
      // let in.
      ucred peer{};
      socklen_t size = sizeof peer;
      if (::getsockopt(client.get(), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != ::getuid()) continue;
      auto line = read_line(client.get(), kMessageTimeoutMs);
      if (!line) continue;
      // The answer goes out before the handler runs, so "ok" means received, not handled. The
      // handler runs on this thread and holds up the next client until it returns.
      send_all(client.get(), "ok\n");
      if (on_message_) on_message_(std::move(*line));
    }
  }

  // The flock lasts as long as this descriptor is open, so owning it is what makes this object the
  // holder.
  Fd lock_;
  std::filesystem::path socket_path_;
  LaunchMessageHandler on_message_;
  Fd listener_;
  // Atomic because the destructor clears it from another thread while accept_loop reads it.
  std::atomic<bool> accepting_{false};
  std::thread acceptor_;
};

}  // namespace

// There are three outcomes: an error, a null pointer when somebody else holds the lock, or the
// lock itself.
Result<std::unique_ptr<InstanceLock>> take_instance_lock(const std::string& identifier,
                                                         const std::filesystem::path& fallback_dir,
                                                         LaunchMessageHandler on_message) {
  const auto dir = runtime_dir(fallback_dir);
  std::error_code ignored;
  // A failure here shows up as a failed open just below.
  std::filesystem::create_directories(dir, ignored);
  // Release leaves this file behind; what counts is the lock on it, not its existence.
  Fd lock(::open(lock_path(identifier, fallback_dir).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (!lock.valid()) return make_error(ErrorCode::kIo, fmt::format("cannot open the instance lock in {}", dir.string()));
  if (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK) return make_error(ErrorCode::kIo, "cannot take the instance lock");
    return std::unique_ptr<InstanceLock>();
  }
  auto held = std::make_unique<PosixInstanceLock>(std::move(lock), socket_path(identifier, fallback_dir),
                                                  std::move(on_message));
  // On failure `held` is destroyed on return, which also gives up the flock.
  if (auto listening = held->listen(); !listening) return listening.error();
  return std::unique_ptr<InstanceLock>(std::move(held));
}

std::vector<std::filesystem::path> instance_lock_files(const std::string& identifier,
                                                       const std::filesystem::path& fallback_dir) {
  return {lock_path(identifier, fallback_dir), socket_path(identifier, fallback_dir)};
}

// The message must not contain a newline, because the holder reads only up to the first one.
bool send_to_lock_holder(const std::string& identifier, const std::filesystem::path& fallback_dir,
                         const std::string& message) {
  const sockaddr_un address = socket_address(socket_path(identifier, fallback_dir));
  for (int attempt = 0; attempt < kConnectAttempts; ++attempt) {
    // Each attempt uses a fresh socket, since one whose connect failed cannot portably be reused.
    Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (fd.valid() && ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
      if (send_all(fd.get(), message + "\n")) read_line(fd.get(), kAcknowledgementTimeoutMs);
      return true;
    }
    std::this_thread::sleep_for(kConnectPause);
  }
  return false;
}

}  // namespace shell::platform
