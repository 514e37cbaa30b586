/*
 * Carries one command to the desktop program and turns the outcome into data or an exit code.
 * call_agent reads the discovery file, checks port, token and version in that order, then
 * connects, sends one line and hands the reply line to read_agent_answer. Failures are explained
 * on standard error before their exit code is returned. read_agent_answer does no input or output
 * of its own, so it can be tested with plain strings.
 */
#include "agent_client.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <system_error>
#include <utility>

#include "agent_protocol/json_line.h"
#include "agent_protocol/loopback_socket.h"
#include "agent_protocol/protocol.h"
#include "exit_codes.h"

namespace tarnwick::cli {
namespace {

using agent_protocol::kApiVersion;
using Json = nlohmann::json;

constexpr int kConnectTimeoutMs = 3000;
constexpr std::chrono::seconds kReadTimeout{25};  // beyond the program's own 20 s wait, so its TIMEOUT arrives first
constexpr const char* kIdentifier = "com.morvelan.tarnwick";

// An owned socket, closed on destruction.
class Socket {
 public:
  Socket() = default;
  explicit Socket(int fd) : fd_(fd) {}
  ~Socket() {
    if (fd_ >= 0) ::close(fd_);
  }
  // The moved-from socket is left with -1, so its destructor does not close the descriptor a
  // second time.
  Socket(Socket&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Socket& operator=(Socket&&) = delete;
  int get() const { return fd_; }

 private:
  int fd_ = -1;
};

std::string os_cause(int error) { return std::system_category().message(error); }

int exit_unreachable() {
  std::cerr << "连不上 Tarnwick。请确认：\n"
               "  1. 桌面端正在运行（关窗口会收到托盘，托盘菜单里「退出」才是真退出）；\n"
               "  2. 已在「设置 → 通用 → 本地 Agent 访问」里打开开关。\n";
  return kExitUnreachable;
}

int exit_version_mismatch(std::uint32_t api, const std::string& app_version) {
  const std::string app = app_version.empty() ? "" : "（Tarnwick " + app_version + "）";
  if (api > kApiVersion) {
    std::cerr << "Tarnwick 已经升级" << app << "，但这份 tarnwick-cli 是旧的。\n"
              << "请用安装目录里的那个 tarnwick-cli（它和主程序一起更新），不要用别处复制的副本。\n";
  } else {
    std::cerr << "这份 tarnwick-cli 比 Tarnwick 新" << app << "，应用需要升级。\n"
              << "请升级 Tarnwick 后再试。\n";
  }
  return kExitVersionMismatch;
}

// Accepts whole numbers from 0 to 65535. The signed branch is there for "-0", which the parser
// stores as a signed 0; 4000.0 is a floating-point value and is refused.
std::optional<std::uint16_t> port_of(const Json& value) {
  if (value.is_number_unsigned()) {
    const auto n = value.get<std::uint64_t>();
    if (n <= 65535) return static_cast<std::uint16_t>(n);
  } else if (value.is_number_integer() && value.get<std::int64_t>() == 0) {
    return std::uint16_t{0};
  }
  return std::nullopt;
}

// A blocking connection to 127.0.0.1:`port` made within the connect
// time-out, or the errno of the failure.
std::variant<Socket, int> connect_with_timeout(std::uint16_t port) {
  // Non-blocking, so that connect returns EINPROGRESS and the poll below can bound the wait.
  Socket socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  // The returned errno is copied before the destructor of `socket` runs, so the close cannot
  // change it.
  if (socket.get() < 0) return errno;
  const sockaddr_in address = agent_protocol::loopback_address(port);
  if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    if (errno != EINPROGRESS) return errno;
    pollfd waiting{socket.get(), POLLOUT, 0};
    int ready;
    // A signal restarts the wait with the full 3000 ms.
    do {
      ready = ::poll(&waiting, 1, kConnectTimeoutMs);
    } while (ready < 0 && errno == EINTR);
    if (ready == 0) return ETIMEDOUT;
    if (ready < 0) return errno;
    // A connect that failed also makes the socket writable, so SO_ERROR has to be read to tell a
    // connection from, say, ECONNREFUSED.
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(socket.get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0) return errno;
    if (error != 0) return error;
  }
  ::fcntl(socket.get(), F_SETFL, ::fcntl(socket.get(), F_GETFL) & ~O_NONBLOCK);
  return socket;
}

// An unset variable and an empty one look the same to callers.
std::string_view env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

}  // namespace

std::filesystem::path discovery_file_path() {
  // As the desktop program resolves its data folder (shell::resolve_app_paths).
  std::filesystem::path folder;
  // A relative or empty XDG_DATA_HOME is ignored and the HOME branch is taken.
  if (const auto data_home = env("XDG_DATA_HOME"); data_home.starts_with('/')) {
    folder = data_home;
  } else {
    const auto home = env("HOME");
    folder = std::filesystem::path(home.empty() ? "/tmp" : home) / ".local/share";
  }
  return folder / kIdentifier / "agent.json";
}

std::variant<Json, int> call_agent(std::string_view cmd, const Json& args) {
  std::ifstream file(discovery_file_path(), std::ios::binary);
  if (!file) return exit_unreachable();
  std::stringstream text;
  text << file.rdbuf();
  if (file.bad()) return exit_unreachable();
  auto read_discovery = agent_protocol::read_json(text.str(), agent_protocol::kMaxAnswerDepth);
  // The object check must come before the lookups below, because value() throws on anything but an
  // object.
  if (!read_discovery.value || !read_discovery.value->is_object()) return exit_unreachable();
  const Json& discovery = *read_discovery.value;
  // A missing key reads as null, which port_of and the type checks then refuse like any other
  // wrong type.
  const auto port = port_of(discovery.value("port", Json()));
  const Json token = discovery.value("token", Json());
  if (!port || !token.is_string()) return exit_unreachable();
  const std::uint32_t api = agent_protocol::api_version_of(discovery.value("api", Json()));
  const Json app_version_value = discovery.value("appVersion", Json());
  const std::string app_version = app_version_value.is_string() ? app_version_value.get<std::string>() : "";
  // Checked before connecting, so a version mismatch is reported even when nothing listens on the
  // port.
  if (api != kApiVersion) return exit_version_mismatch(api, app_version);

  auto connected = connect_with_timeout(*port);
  if (const int* error = std::get_if<int>(&connected)) {
    std::cerr << "连不上 Tarnwick 的本地端口（" << *port << "）：" << os_cause(*error) << "\n"
              << "App 可能已经退出；重新打开后再试。\n";
    return kExitUnreachable;
  }
  const Socket& socket = std::get<Socket>(connected);
  // The limit applies to each wait for bytes; when it runs out, read_line returns EAGAIN.
  agent_protocol::set_receive_timeout(socket.get(), kReadTimeout);

  // The library's default object type keeps its keys sorted, so the line begins with "api" and
  // ends with "token".
  const Json request{{"api", kApiVersion}, {"args", args}, {"cmd", cmd}, {"id", 1}, {"token", token}};
  if (const int error = agent_protocol::send_all(socket.get(), agent_protocol::json_line(request))) {
    std::cerr << "发送请求失败：" << os_cause(error) << "\n";
    return kExitFailed;
  }

  // A peer that closes before a line feed is no read error: what came, perhaps nothing, goes on to
  // be parsed as JSON.
  const auto read = agent_protocol::read_line(socket.get());
  if (read.error != 0) {
    std::cerr << "读取响应失败：" << os_cause(read.error) << "\n";
    return kExitFailed;
  }
  auto answer = read_agent_answer(read.line);
  if (auto* data = std::get_if<Json>(&answer)) return std::move(*data);
  const auto& failure = std::get<AgentFailure>(answer);
  std::cerr << failure.explanation;
  return failure.exit_code;
}

std::variant<Json, AgentFailure> read_agent_answer(std::string_view line) {
  auto read = agent_protocol::read_json(line, agent_protocol::kMaxAnswerDepth);
  if (!read.value) return AgentFailure{"响应不是合法 JSON：" + read.fault + "\n", kExitFailed};
  Json reply = std::move(*read.value);
  if (!reply.is_object()) reply = Json::object();  // a bare value is a failure without reasons
  const Json ok = reply.value("ok", Json());
  // Success needs a boolean true; a 1 or "true" counts as failure. Success without "data" gives
  // null.
  if (ok.is_boolean() && ok.get<bool>()) return reply.value("data", Json());
  const Json error = reply.value("error", Json());
  // Falls back when `error` is not an object, the key is missing, or its value is not a string, so
  // {"code":5,"message":"m"} keeps its message and gets the code UNKNOWN.
  const auto text_of = [&](const char* key, const char* fallback) {
    const Json value = error.is_object() ? error.value(key, Json()) : Json();
    return value.is_string() ? value.get<std::string>() : std::string(fallback);
  };
  const std::string message = text_of("message", "未知错误");
  const std::string code = text_of("code", "UNKNOWN");
  // Codes other than the two below, TIMEOUT and BUSY among them, exit with kExitFailed.
  int exit_code = kExitFailed;
  if (code == agent_protocol::kApiMismatch) exit_code = kExitVersionMismatch;
  if (code == agent_protocol::kTokenInvalid) exit_code = kExitTokenInvalid;
  return AgentFailure{message + "（" + code + "）\n", exit_code};
}

}  // namespace tarnwick::cli
