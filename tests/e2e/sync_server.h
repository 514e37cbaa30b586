// The test sync server (web/test-fixtures/sync-server) for end-to-end tests
// and benchmarks: a Node child process on 127.0.0.1 with a state folder of
// its own, answering once `start` returns.
//
//   auto server = e2e::SyncServer::start();
//   auto alice = server->control("POST", "/users", {{"username", "alice"}, {"password", "password-1"}});
//   // the program under test talks to server->base_url()
//
// One server per test; the object owns the process (killed with it) and the
// folder (removed with it). One thread at a time.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "program_session.h"
#include "test_support/temp_dir.h"

namespace e2e {

class SyncServer {
 public:
  // Starts a server on a free port; throws std::runtime_error when it does
  // not answer within 15 s.
  static std::unique_ptr<SyncServer> start();
  ~SyncServer();
  SyncServer(const SyncServer&) = delete;
  SyncServer& operator=(const SyncServer&) = delete;

  int port() const { return port_; }
  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  const std::filesystem::path& state_dir() const { return state_.path(); }

  // A call of the control interface (`path` after "/control"); answers its
  // JSON and throws std::runtime_error unless the status is 2xx.
  Json control(const std::string& method, const std::string& path, const Json& body = nullptr);
  // A call of the API itself (`path` from "/v3") as the user whose access
  // token is given, as another device of theirs would make it; answers its
  // JSON and throws std::runtime_error unless the status is 2xx.
  Json api(const std::string& method, const std::string& path, const std::string& access_token, const Json& body = nullptr);

  // Ends the process at once (SIGKILL), as a crash would.
  void kill();
  // Kills it and starts it again on the same port and state folder.
  void restart();

 private:
  SyncServer() = default;
  void launch();

  test_support::TempDir state_;
  std::unique_ptr<BackgroundProgram> process_;
  int port_ = 0;
};

}  // namespace e2e
