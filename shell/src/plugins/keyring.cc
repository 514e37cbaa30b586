#include "shell/plugins/keyring.h"

#include "secret_store.h"
#include "shell/args.h"

namespace shell {

namespace {

constexpr std::size_t kMaxNameLength = 128;

Result<std::string> secret_name(const Json& args, std::string_view command) {
  auto name = required_string(args, command, "name");
  if (!name) return name.error();
  if (name->empty() || name->size() > kMaxNameLength) {
    return invalid_args(command, "name", "a secret's name is 1 to 128 characters");
  }
  return name;
}

class KeyringPlugin final : public Plugin {
 public:
  std::string name() const override { return "keyring"; }

  Result<void> initialize(App& app) override {
    const auto& config = app.context().config;
    store_ = std::make_shared<SecretStore>(config.identifier, config.product_name);
    return {};
  }

  bool invoke(App& app, std::string_view command, Invocation& call) override {
    if (command != "set" && command != "get" && command != "delete") return false;
    auto name = secret_name(call.args, command);
    if (!name) {
      call.responder.reject_message(name.error().message);
      return true;
    }
    std::string secret;
    if (command == "set") {
      auto value = required_string(call.args, command, "secret");
      if (!value) {
        call.responder.reject_message(value.error().message);
        return true;
      }
      secret = std::move(*value);
    }
    // The task holds the store, so an answer still in flight at exit finds it.
    app.spawn_blocking([store = store_, command = std::string(command), name = std::move(*name),
                        secret = std::move(secret), responder = call.responder] {
      if (command == "set") {
        auto stored = store->store(name, secret);
        stored ? responder.resolve(Json(nullptr)) : responder.reject_message(stored.error().message);
      } else if (command == "get") {
        auto found = store->lookup(name);
        if (!found) {
          responder.reject_message(found.error().message);
        } else {
          responder.resolve(*found ? Json(**found) : Json(nullptr));
        }
      } else {
        auto removed = store->remove(name);
        removed ? responder.resolve(Json(nullptr)) : responder.reject_message(removed.error().message);
      }
    });
    return true;
  }

 private:
  std::shared_ptr<SecretStore> store_;
};

}  // namespace

std::unique_ptr<Plugin> keyring_plugin() { return std::make_unique<KeyringPlugin>(); }

}  // namespace shell
