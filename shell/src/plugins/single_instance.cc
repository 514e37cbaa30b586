#include "shell/plugins/single_instance.h"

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
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include <fmt/format.h>

#include "shell/fd.h"
#include "shell/json.h"

namespace shell {

namespace {

constexpr int kConnectAttempts = 40;
constexpr auto kConnectPause = std::chrono::milliseconds(25);
constexpr int kHandOverTimeoutMs = 10'000;
constexpr std::size_t kMaxMessage = 1 << 20;


sockaddr_un socket_address(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  return address;
}

// Waits until `fd` is readable or `timeout_ms` passes.
bool wait_readable(int fd, int timeout_ms) {
  pollfd entry{fd, POLLIN, 0};
  int ready;
  do {
    ready = ::poll(&entry, 1, timeout_ms);
  } while (ready < 0 && errno == EINTR);
  return ready > 0;
}

bool send_all(int fd, std::string_view data) {
  while (!data.empty()) {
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
    if (auto end = line.find('\n'); end != std::string::npos) return line.substr(0, end);
  }
  return std::nullopt;
}

class SingleInstancePlugin final : public Plugin {
 public:
  explicit SingleInstancePlugin(SecondInstanceCallback callback) : callback_(std::move(callback)) {}
  ~SingleInstancePlugin() override { release(); }

  std::string name() const override { return "single-instance"; }

  Result<void> initialize(App& app) override {
    const InstanceFiles files = instance_files(app.paths().app_data_dir, app.context().config.identifier);
    const auto dir = files.lock.parent_path();
    std::error_code ignored;
    std::filesystem::create_directories(dir, ignored);
    socket_path_ = files.socket;
    lock_ = Fd(::open(files.lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (!lock_.valid()) return make_error(ErrorCode::kIo, fmt::format("cannot open the instance lock in {}", dir.string()));
    if (::flock(lock_.get(), LOCK_EX | LOCK_NB) != 0) {
      if (errno != EWOULDBLOCK) return make_error(ErrorCode::kIo, "cannot take the instance lock");
      hand_over(app);
      std::exit(0);
    }
    return listen(app);
  }

  void on_exit(App&) override { release(); }

 private:
  // Sends this launch's folder and arguments to the running instance.
  void hand_over(App& app) {
    Json message{{"cwd", std::filesystem::current_path().string()}, {"args", app.options().argv}};
    const std::string line = message.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
    const sockaddr_un address = socket_address(socket_path_);
    for (int attempt = 0; attempt < kConnectAttempts; ++attempt) {
      Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
      if (fd.valid() && ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        if (send_all(fd.get(), line)) read_line(fd.get(), kHandOverTimeoutMs);
        return;
      }
      std::this_thread::sleep_for(kConnectPause);
    }
    std::fprintf(stderr, "single-instance: another instance holds the lock but did not answer\n");
  }

  Result<void> listen(App& app) {
    // Only the lock holder gets here, so an old socket file is stale.
    ::unlink(socket_path_.c_str());
    listener_ = Fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const sockaddr_un address = socket_address(socket_path_);
    if (!listener_.valid() || ::bind(listener_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::chmod(socket_path_.c_str(), 0600) != 0 || ::listen(listener_.get(), 8) != 0) {
      return make_error(ErrorCode::kIo, fmt::format("cannot listen on {}: {}", socket_path_.string(), std::strerror(errno)));
    }
    accepting_ = true;
    acceptor_ = std::thread([this, &app] { accept_loop(app); });
    return {};
  }

  void accept_loop(App& app) {
    while (accepting_) {
      Fd client(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
      if (!client.valid()) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        return;
      }
      // The socket is the user's own, but a peer of another user is never
      // let in.
      ucred peer{};
      socklen_t size = sizeof peer;
      if (::getsockopt(client.get(), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != ::getuid()) continue;
      auto line = read_line(client.get(), 2'000);
      if (!line) continue;
      Json message = Json::parse(*line, nullptr, false);
      std::vector<std::string> args;
      std::string cwd;
      if (message.is_object()) {
        if (auto list = message.find("args"); list != message.end() && list->is_array()) {
          for (const auto& arg : *list) {
            if (arg.is_string()) args.push_back(arg.get<std::string>());
          }
        }
        if (auto folder = message.find("cwd"); folder != message.end() && folder->is_string()) cwd = *folder;
      }
      send_all(client.get(), "ok\n");
      app.run_on_main([this, &app, args = std::move(args), cwd = std::move(cwd)] {
        if (callback_) callback_(app, args, cwd);
      });
    }
  }

  // Frees the lock so that a restarted program can take it.
  void release() {
    if (acceptor_.joinable()) {
      accepting_ = false;
      ::shutdown(listener_.get(), SHUT_RDWR);
      acceptor_.join();
    }
    if (listener_.valid()) {
      ::unlink(socket_path_.c_str());
      listener_.reset();
    }
    lock_.reset();
  }

  SecondInstanceCallback callback_;
  std::filesystem::path socket_path_;
  Fd lock_;
  Fd listener_;
  std::atomic<bool> accepting_{false};
  std::thread acceptor_;
};

}  // namespace

InstanceFiles instance_files(const std::filesystem::path& app_data_dir, const std::string& identifier) {
  std::filesystem::path dir = app_data_dir;
  if (const char* value = std::getenv("XDG_RUNTIME_DIR"); value && *value == '/') dir = value;
  return {dir / (identifier + ".lock"), dir / (identifier + ".sock")};
}

std::unique_ptr<Plugin> single_instance_plugin(SecondInstanceCallback callback) {
  return std::make_unique<SingleInstancePlugin>(std::move(callback));
}

}  // namespace shell
