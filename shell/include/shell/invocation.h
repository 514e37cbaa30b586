// One command call from a page, and the means to answer it.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "shell/json.h"

namespace shell {

// Answers one call. Copies share the call: the first answer wins and later
// ones are ignored. May be used from any thread; the answer reaches the page
// through the main loop. A call dropped without an answer is rejected with
// "command ended without an answer".
class Responder {
 public:
  // Receives the answer as JSON text.
  using Sink = std::function<void(bool ok, std::string json)>;

  Responder() = default;
  explicit Responder(Sink sink);

  void resolve(const Json& value) const;
  void resolve(const OrderedJson& value) const;
  // `json` is already serialised JSON text (large answers built by hand).
  void resolve_json(std::string json) const;
  void reject(const Json& value) const;
  // Rejects with the JSON string `message`: how error texts reach the page.
  void reject_message(std::string_view message) const;
  bool answered() const;

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
};

struct Invocation {
  std::string command;  // the whole name, e.g. "db_exec" or "plugin:app|version"
  Json args = Json::object();
  std::string window_label;
  std::string origin;        // scheme://host[:port] of the calling page
  // The scope of an admitted plug-in command's grant: {"allow": [...], "deny": [...]}.
  std::optional<Json> scope;
  Responder responder;
};

}  // namespace shell
