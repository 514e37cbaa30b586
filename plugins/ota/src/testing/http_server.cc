/*
 * A small HTTP server on the loopback interface for tests. The constructor binds it and starts one
 * thread, which takes connections one at a time, records each complete request, sends the answer
 * registered for its path and closes. The test and that thread share the answers and the recorded
 * requests under one mutex. Answers must be registered before the client asks, since an unknown
 * path gets a 404.
 */
#include "http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include <fmt/format.h>

namespace ota::testing {

namespace {

void send_all(int socket, std::string_view data) {
  while (!data.empty()) {
    // send may take only part of the data, hence the loop. Without MSG_NOSIGNAL a client that
    // hangs up early would kill the test process with SIGPIPE.
    const ssize_t sent = ::send(socket, data.data(), data.size(), MSG_NOSIGNAL);
    if (sent <= 0) return;
    data.remove_prefix(static_cast<std::size_t>(sent));
  }
}

const char* reason(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 302:
      return "Found";
    case 404:
      return "Not Found";
    case 500:
      return "Internal Server Error";
    default:
      return "Status";
  }
}

}  // namespace

TestHttpServer::TestHttpServer() {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel pick a free port, which getsockname reads back below.
  address.sin_port = 0;
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener_, 16) != 0) {
    throw std::runtime_error("test server cannot listen");
  }
  socklen_t length = sizeof address;
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  // Started last, once the listener is ready and the port is known.
  thread_ = std::thread([this] { serve(); });
}

TestHttpServer::~TestHttpServer() {
  // The order matters: the thread must have ended before the listener is closed, or it could poll
  // a closed descriptor.
  stopping_ = true;
  thread_.join();
  ::close(listener_);
}

std::string TestHttpServer::base_url() const { return fmt::format("http://127.0.0.1:{}", port_); }

void TestHttpServer::answer(const std::string& path, HttpAnswer answer) {
  std::lock_guard lock(mutex_);
  answers_[path] = std::move(answer);
}

std::vector<SeenRequest> TestHttpServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void TestHttpServer::serve() {
  while (!stopping_) {
    pollfd waiting{listener_, POLLIN, 0};
    // The 50 ms limit makes the loop look at stopping_ again even when no client connects.
    if (::poll(&waiting, 1, 50) <= 0) continue;
    const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    handle(client);
    ::close(client);
  }
}

void TestHttpServer::handle(int client) {
  std::string request;
  char buffer[4096];
  while (request.find("\r\n\r\n") == std::string::npos) {
    pollfd readable{client, POLLIN, 0};
    // A client silent for two seconds is dropped without being recorded.
    if (::poll(&readable, 1, 2000) <= 0) return;
    const ssize_t count = ::recv(client, buffer, sizeof buffer, 0);
    if (count <= 0) return;
    request.append(buffer, static_cast<std::size_t>(count));
  }
  SeenRequest seen;
  // For "GET /a HTTP/1.1" the path starts at 4 and the next space is at 6, giving "/a".
  const std::size_t path_start = request.find(' ') + 1;
  seen.path = request.substr(path_start, request.find(' ', path_start) - path_start);
  std::size_t line = request.find("\r\n") + 2;
  while (line < request.size()) {
    const std::size_t end = request.find("\r\n", line);
    // An empty line ends the headers.
    if (end == line || end == std::string::npos) break;
    const std::string header = request.substr(line, end - line);
    const std::size_t colon = header.find(':');
    std::string name = header.substr(0, colon);
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    if (name == "user-agent") seen.user_agent = header.substr(header.find_first_not_of(' ', colon + 1));
    seen.header_names.push_back(name);
    line = end + 2;
  }
  HttpAnswer answer;
  {
    // The answer is copied under the lock, so a stall below does not block the test. Recording
    // comes before sending, so a client that has its response will find its request listed.
    std::lock_guard lock(mutex_);
    requests_.push_back(seen);
    const auto found = answers_.find(seen.path);
    if (found != answers_.end()) {
      answer = found->second;
    } else {
      answer.status = 404;
      answer.body = "not found";
    }
  }
  std::string head = fmt::format("HTTP/1.1 {} {}\r\nConnection: close\r\n", answer.status, reason(answer.status));
  // Without a length, closing the connection marks the end of the body.
  if (answer.send_length) head += fmt::format("Content-Length: {}\r\n", answer.body.size());
  for (const auto& [name, value] : answer.headers) head += fmt::format("{}: {}\r\n", name, value);
  head += "\r\n";
  send_all(client, head);
  if (answer.stall_before_body.count() > 0) std::this_thread::sleep_for(answer.stall_before_body);
  send_all(client, answer.body);
}

}  // namespace ota::testing
