// A small HTTP/1.1 server on 127.0.0.1 for tests: one thread per
// connection, "Connection: close", each path answered by test code or by a
// fixed answer. Not for production use.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace test_support {

struct HttpRequest {
  std::string method;
  std::string path;  // with its query
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // The value of the header `name` (any case); empty when there is none.
  std::string header(std::string_view name) const;
};

// Writes one response on a connection.
class HttpConnection {
 public:
  explicit HttpConnection(int fd) : fd_(fd) {}
  // False once the peer is gone.
  bool write(std::string_view bytes);
  // A whole response with a Content-Length; `headers` are "Name: value".
  void respond(int status, std::string_view reason, const std::vector<std::string>& headers, std::string_view body);
  void start_chunked(int status, const std::vector<std::string>& headers = {});
  bool chunk(std::string_view data);
  void end_chunked();

 private:
  int fd_;
};

// A fixed answer for a path.
struct HttpAnswer {
  int status = 200;
  std::string body;
  bool send_length = true;  // false: no Content-Length, the body ends at close
  std::vector<std::pair<std::string, std::string>> headers;
  std::chrono::milliseconds stall_before_body{0};
};

class TestHttpServer {
 public:
  // Answers one request; runs on the connection's own thread.
  using Handler = std::function<void(const HttpRequest&, HttpConnection&)>;

  // Routes by path without its query; any other path answers 404.
  explicit TestHttpServer(std::map<std::string, Handler> routes = {});
  TestHttpServer(const TestHttpServer&) = delete;
  TestHttpServer& operator=(const TestHttpServer&) = delete;
  // Waits for the connections' threads, closing their connections first.
  ~TestHttpServer();

  int port() const { return port_; }
  // "http://127.0.0.1:<port><path>".
  std::string url(std::string_view path = "") const;
  // Adds or replaces the route of `path`, also while serving.
  void route(const std::string& path, Handler handler);
  void answer(const std::string& path, HttpAnswer answer);
  // The requests seen so far, in the order they arrived.
  std::vector<HttpRequest> requests() const;

 private:
  void accept_loop();
  void serve(int fd);
  void finish(int fd);

  std::map<std::string, Handler> routes_;
  int listen_fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;
  mutable std::mutex mutex_;
  std::vector<std::thread> workers_;
  std::vector<int> open_;
  std::vector<HttpRequest> seen_;
};

// A gate test code opens to let a route go on.
class Gate {
 public:
  void open();
  // False when the gate stayed shut for `seconds`.
  bool wait(int seconds = 10);

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
};

}  // namespace test_support
