/*
 * Delivers one command's outcome to its sink at most once, whichever thread gets there first.
 * Copies of a Responder share one state, and the atomic exchange on its done flag lets a single
 * answer through. If the last copy goes without one, the state's destructor rejects the command.
 */
#include "shell/invocation.h"

#include <atomic>

namespace shell {

struct Responder::Shared {
  explicit Shared(Sink s) : sink(std::move(s)) {}
  ~Shared() {
    if (!done.exchange(true) && sink) sink(false, Json("command ended without an answer").dump());
  }
  Sink sink;
  std::atomic<bool> done{false};
};

Responder::Responder(Sink sink) : shared_(std::make_shared<Shared>(std::move(sink))) {}

namespace {

// Invalid UTF-8 from native text is replaced rather than failing the answer.
template <class J>
std::string serialise(const J& value) {
  return value.dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace);
}

}  // namespace

void Responder::resolve(const Json& value) const { resolve_json(serialise(value)); }

void Responder::resolve(const OrderedJson& value) const { resolve_json(serialise(value)); }

void Responder::resolve_json(std::string json) const {
  // After a resolve, a later resolve or reject finds done already true and is dropped silently.
  if (shared_ && !shared_->done.exchange(true)) shared_->sink(true, std::move(json));
}

void Responder::reject(const Json& value) const {
  if (shared_ && !shared_->done.exchange(true)) shared_->sink(false, serialise(value));
}

void Responder::reject_message(std::string_view message) const { reject(Json(std::string(message))); }

bool Responder::answered() const { return shared_ && shared_->done.load(); }

}  // namespace shell
