// A small HTTP/1.1 server on 127.0.0.1 for tests: fixed answers by path,
// one connection at a time, "Connection: close".
#pragma once

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace ota::testing {

struct HttpAnswer {
  int status = 200;
  std::string body;
  bool send_length = true;  // false: no Content-Length, the body ends at close
  std::vector<std::pair<std::string, std::string>> headers;
  std::chrono::milliseconds stall_before_body{0};
};

struct SeenRequest {
  std::string path;
  std::string user_agent;
  std::vector<std::string> header_names;  // lower case
};

class TestHttpServer {
 public:
  TestHttpServer();
  TestHttpServer(const TestHttpServer&) = delete;
  TestHttpServer& operator=(const TestHttpServer&) = delete;
  ~TestHttpServer();

  // "http://127.0.0.1:<port>".
  std::string base_url() const;
  // Unknown paths answer 404.
  void answer(const std::string& path, HttpAnswer answer);
  std::vector<SeenRequest> requests() const;

 private:
  void serve();
  void handle(int client);

  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::map<std::string, HttpAnswer> answers_;
  std::vector<SeenRequest> requests_;
  std::thread thread_;
};

}  // namespace ota::testing
