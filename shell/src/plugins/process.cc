#include "shell/plugins/process.h"

#include "shell/args.h"

namespace shell {

namespace {

class ProcessPlugin final : public Plugin {
 public:
  std::string name() const override { return "process"; }

  bool invoke(App& app, std::string_view command, Invocation& call) override {
    if (command == "exit") {
      auto code = required_i64(call.args, "exit", "code");
      if (!code) {
        call.responder.reject_message(code.error().message);
        return true;
      }
      call.responder.resolve(Json(nullptr));
      app.exit(static_cast<int>(*code));
      return true;
    }
    if (command == "restart") {
      call.responder.resolve(Json(nullptr));
      app.restart();
      return true;
    }
    return false;
  }
};

}  // namespace

std::unique_ptr<Plugin> process_plugin() { return std::make_unique<ProcessPlugin>(); }

}  // namespace shell
