/*
 * Runs a small HTTP/1.1 server on the loopback interface, so a test can script replies and later
 * look at what was asked. One thread accepts connections and starts a worker for each. A worker
 * reads one request, records it, copies the matching handler out of the route table, runs it and
 * closes the socket. The mutex guards the routes, recorded requests and open descriptors that
 * these threads share.
 */
#include "test_support/http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace test_support {

namespace {

const char* reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 302: return "Found";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    default: return "Status";
  }
}

}  // namespace

// Names match without regard to case and the first match wins. A missing header gives an empty
// string, the same as a header with no value.
std::string HttpRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    // The sizes are compared first because std::equal reads as many characters from name as key
    // has.
    if (key.size() == name.size() && std::equal(key.begin(), key.end(), name.begin(), [](char a, char b) {
          return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
        })) {
      return value;
    }
  }
  return {};
}

// send may take only part of the bytes, so the loop drops what went out and tries again with the
// rest.
bool HttpConnection::write(std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL makes a closed peer show up as a failed send instead of a SIGPIPE that would
    // end the test process.
    const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

// Each header is a whole "Name: value" line without its line ending.
void HttpConnection::respond(int status, std::string_view reason, const std::vector<std::string>& headers,
                             std::string_view body) {
  std::string head = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) + "\r\n";
  for (const auto& header : headers) head += header + "\r\n";
  head += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
  write(head);
  write(body);
}

void HttpConnection::start_chunked(int status, const std::vector<std::string>& headers) {
  std::string head = "HTTP/1.1 " + std::to_string(status) + " OK\r\n";
  for (const auto& header : headers) head += header + "\r\n";
  write(head + "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n");
}

// The size goes out in hex, so 26 bytes are announced as "1a". Empty data yields the same bytes as
// end_chunked and so ends the body.
bool HttpConnection::chunk(std::string_view data) {
  char size[32];
  std::snprintf(size, sizeof size, "%zx\r\n", data.size());
  return write(size) && write(data) && write("\r\n");
}

void HttpConnection::end_chunked() { write("0\r\n\r\n"); }

TestHttpServer::TestHttpServer(std::map<std::string, Handler> routes) : routes_(std::move(routes)) {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port is still zero here, so the kernel picks a free one, which getsockname then reports.
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listen_fd_, 64) != 0) {
    throw std::runtime_error("test server cannot listen");
  }
  socklen_t length = sizeof address;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  acceptor_ = std::thread([this] { accept_loop(); });
}

TestHttpServer::~TestHttpServer() {
  // Set before the shutdown, so the accept loop finds it when its accept call fails.
  stopping_ = true;
  ::shutdown(listen_fd_, SHUT_RDWR);
  ::close(listen_fd_);
  // Once the acceptor has ended, no more workers or descriptors can be added.
  acceptor_.join();
  {
    // Shutting down the sockets wakes workers blocked in recv. The lock must be released before
    // the joins, because finish takes it too.
    std::lock_guard lock(mutex_);
    for (int fd : open_) ::shutdown(fd, SHUT_RDWR);
  }
  for (auto& worker : workers_) worker.join();
}

std::string TestHttpServer::url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

// Replaces any handler already on the path; a request that has copied the old one still runs it.
void TestHttpServer::route(const std::string& path, Handler handler) {
  std::lock_guard lock(mutex_);
  routes_[path] = std::move(handler);
}

void TestHttpServer::answer(const std::string& path, HttpAnswer answer) {
  route(path, [answer = std::move(answer)](const HttpRequest&, HttpConnection& connection) {
    std::string head = "HTTP/1.1 " + std::to_string(answer.status) + " " + reason(answer.status) +
                       "\r\nConnection: close\r\n";
    // Without a length, the client learns where the body ends from the closing connection.
    if (answer.send_length) head += "Content-Length: " + std::to_string(answer.body.size()) + "\r\n";
    for (const auto& [name, value] : answer.headers) head += name + ": " + value + "\r\n";
    connection.write(head + "\r\n");
    // The head has already been sent, so the client has the status and headers while it waits for
    // the body.
    if (answer.stall_before_body.count() > 0) std::this_thread::sleep_for(answer.stall_before_body);
    connection.write(answer.body);
  });
}

std::vector<HttpRequest> TestHttpServer::requests() const {
  std::lock_guard lock(mutex_);
  return seen_;
}

void TestHttpServer::accept_loop() {
  while (!stopping_) {
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (stopping_) return;
      continue;
    }
    // The descriptor is listed before its worker starts, so finish will find it there.
    std::lock_guard lock(mutex_);
    open_.push_back(fd);
    workers_.emplace_back([this, fd] { serve(fd); });
  }
}

void TestHttpServer::serve(int fd) {
  std::string data;
  char buffer[65536];
  std::size_t head_end;
  // Searching all the data again finds a blank line split across two reads.
  while ((head_end = data.find("\r\n\r\n")) == std::string::npos) {
    const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    if (got <= 0) return finish(fd);
    data.append(buffer, static_cast<std::size_t>(got));
  }
  HttpRequest request;
  const std::string head = data.substr(0, head_end);
  // What remains after the four bytes of the blank line is the start of the body.
  data.erase(0, head_end + 4);
  std::size_t line_end = head.find("\r\n");
  const std::string first = head.substr(0, line_end);
  const std::size_t space = first.find(' ');
  request.method = first.substr(0, space);
  // In "GET /a?x=1 HTTP/1.1" the spaces are at 3 and 10, so six characters are taken: "/a?x=1".
  request.path = first.substr(space + 1, first.rfind(' ') - space - 1);
  while (line_end != std::string::npos) {
    const std::size_t start = line_end + 2;
    line_end = head.find("\r\n", start);
    const std::string line = head.substr(start, line_end == std::string::npos ? std::string::npos : line_end - start);
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string value = line.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.erase(0, 1);
    request.headers.emplace_back(line.substr(0, colon), value);
  }
  // A missing Content-Length parses as zero, so no body is read.
  const std::size_t length = std::strtoul(request.header("Content-Length").c_str(), nullptr, 10);
  while (data.size() < length) {
    const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    if (got <= 0) break;
    data.append(buffer, static_cast<std::size_t>(got));
  }
  request.body = data.substr(0, length);
  // The handler is copied under the lock but run outside it, so a slow one holds up no other
  // request and may itself call route or requests.
  Handler handler;
  {
    std::lock_guard lock(mutex_);
    seen_.push_back(request);
    // The query is cut off for the lookup only: "/a?x=1" finds the route "/a", while the recorded
    // path keeps it.
    if (auto found = routes_.find(request.path.substr(0, request.path.find('?'))); found != routes_.end()) {
      handler = found->second;
    }
  }
  HttpConnection connection(fd);
  if (handler) {
    handler(request, connection);
  } else {
    connection.respond(404, "Not Found", {}, "no such route");
  }
  finish(fd);
}

// Closing and unlisting under one lock keeps the destructor from shutting down a descriptor number
// that has since been reused.
void TestHttpServer::finish(int fd) {
  std::lock_guard lock(mutex_);
  ::shutdown(fd, SHUT_RDWR);
  ::close(fd);
  open_.erase(std::remove(open_.begin(), open_.end(), fd), open_.end());
}

// The gate stays open, so later waits return at once.
void Gate::open() {
  std::lock_guard lock(mutex_);
  open_ = true;
  changed_.notify_all();
}

// Returns false if the time runs out first; the condition guards against spurious wakeups.
bool Gate::wait(int seconds) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, std::chrono::seconds(seconds), [this] { return open_; });
}

}  // namespace test_support
