/*
 * Keeps the server as a child process and talks to it over HTTP with JSON bodies. The first start
 * and restart share launch; the port and the state folder belong to the object, not the process,
 * so they outlast a kill.
 */
#include "sync_server.h"

#include <stdexcept>

namespace e2e {

std::unique_ptr<SyncServer> SyncServer::start() {
  std::unique_ptr<SyncServer> server(new SyncServer());
  server->launch();
  return server;
}

SyncServer::~SyncServer() = default;

void SyncServer::launch() {
  // On the first launch port_ is 0, which lets the server pick a free port and report it in its
  // first output line; a later launch passes that same number back.
  process_ = std::make_unique<BackgroundProgram>(
      TARNWICK_NODE_BINARY,
      std::vector<std::string>{TARNWICK_SYNC_SERVER_MAIN, "--state", state_.path().string(), "--port", std::to_string(port_)},
      std::map<std::string, std::string>{});
  const Json listening = Json::parse(process_->read_line(std::chrono::seconds(15)));
  port_ = listening.at("port").get<int>();
}

Json SyncServer::control(const std::string& method, const std::string& path, const Json& body) {
  auto [status, text] = http_request(method, base_url() + "/control" + path, body.is_null() ? "" : body.dump());
  if (status < 200 || status > 299) {
    throw std::runtime_error("sync server " + method + " /control" + path + " answered " + std::to_string(status) + ": " + text);
  }
  // An empty body becomes a null Json, since parsing it would throw.
  return text.empty() ? Json() : Json::parse(text);
}

Json SyncServer::api(const std::string& method, const std::string& path, const std::string& access_token, const Json& body) {
  auto [status, text] = http_request(method, base_url() + path, body.is_null() ? "" : body.dump(), 120,
                                     {"Authorization: Bearer " + access_token, "X-Device-Id: e2e-other-device"});
  if (status < 200 || status > 299) {
    throw std::runtime_error("sync server " + method + " " + path + " answered " + std::to_string(status) + ": " + text);
  }
  return text.empty() ? Json() : Json::parse(text);
}

// Only the process goes: port_ and state_ stay, so base_url keeps its value while nothing runs.
void SyncServer::kill() { process_.reset(); }

void SyncServer::restart() {
  kill();
  launch();
}

}  // namespace e2e
