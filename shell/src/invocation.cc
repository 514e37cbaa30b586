#include "shell/invocation.h"

#include <atomic>

namespace shell {

struct Responder::Shared {
  explicit Shared(Sink s) : sink(std::move(s)) {}
  ~Shared() {
    if (!done.exchange(true) && sink) sink(false, Json("command ended without an answer"));
  }
  Sink sink;
  std::atomic<bool> done{false};
};

Responder::Responder(Sink sink) : shared_(std::make_shared<Shared>(std::move(sink))) {}

void Responder::resolve(Json value) const {
  if (shared_ && !shared_->done.exchange(true)) shared_->sink(true, std::move(value));
}

void Responder::reject(Json value) const {
  if (shared_ && !shared_->done.exchange(true)) shared_->sink(false, std::move(value));
}

bool Responder::answered() const { return shared_ && shared_->done.load(); }

}  // namespace shell
