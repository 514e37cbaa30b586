// The shell's own plug-ins: "app" (what the application is) and "event"
// (page listeners and page-sent events).
#include "app_impl.h"
#include "shell/args.h"
#include "shell/semver.h"

namespace shell {

namespace {

// Answered by "shell_version"; the application's own version comes from its package data under
// "version".
constexpr std::string_view kShellVersion = "1.0.0";

// Answers questions about the application from its context and from constants, without changing
// anything. The return value says whether the command exists; on false the responder is left
// untouched.
class AppInfoPlugin final : public Plugin {
 public:
  std::string name() const override { return "app"; }

  bool invoke(App& app, std::string_view command, Invocation& call) override {
    const auto& context = app.context();
    if (command == "version") {
      call.responder.resolve(Json(semver_text(context.package.version)));
    } else if (command == "name") {
      call.responder.resolve(Json(context.package.name));
    } else if (command == "identifier") {
      call.responder.resolve(Json(context.config.identifier));
    } else if (command == "shell_version") {
      call.responder.resolve(Json(std::string(kShellVersion)));
    } else if (command == "supports_multiple_windows") {
      call.responder.resolve(Json(true));
    } else if (command == "bundle_type") {
      call.responder.resolve(Json(nullptr));
    } else {
      return false;
    }
    return true;
  }
};

// Connects page calls to the EventHub. Listeners are filed under the calling window's label, so a
// page registers and removes only its own. A bad argument still returns true: the command exists
// and has been answered with an error, while false stands for an unknown command.
class EventPlugin final : public Plugin {
 public:
  std::string name() const override { return "event"; }

  bool invoke(App& app, std::string_view command, Invocation& call) override {
    EventHub& events = app.impl().events;
    const std::string cmd(command);
    auto reject = [&](const Error& error) { call.responder.reject_message(error.message); };
    if (command == "listen") {
      auto event = required_string(call.args, cmd, "event");
      // The comma expression first sends the error, then returns true. Arguments are checked
      // before the hub is touched, so a rejected call leaves no listener behind.
      if (!event) return reject(event.error()), true;
      auto handler = required_u64(call.args, cmd, "handler");
      if (!handler) return reject(handler.error()), true;
      events.listen(call.window_label, *event, *handler);
      // The page's handler number doubles as the event id: listening with handler 7 answers 7, and
      // "unlisten" expects that 7 back as "eventId".
      call.responder.resolve(Json(*handler));
    } else if (command == "unlisten") {
      auto event = required_string(call.args, cmd, "event");
      if (!event) return reject(event.error()), true;
      auto id = required_u64(call.args, cmd, "eventId");
      if (!id) return reject(id.error()), true;
      events.unlisten(call.window_label, *event, *id);
      call.responder.resolve(Json(nullptr));
    } else if (command == "emit" || command == "emit_to") {
      // Left empty by "emit", which the hub takes as every page; "emit_to" fills in one label.
      std::optional<std::string> target;
      if (command == "emit_to") {
        auto label = required_string(call.args, cmd, "target");
        if (!label) return reject(label.error()), true;
        target = *label;
      }
      auto event = required_string(call.args, cmd, "event");
      if (!event) return reject(event.error()), true;
      auto payload = optional_value(call.args, cmd, "payload");
      // The hub splices the payload into its record as text, so it is serialised here first.
      events.emit(target, *event, payload->has_value() ? (*payload)->dump() : "null");
      call.responder.resolve(Json(nullptr));
    } else {
      return false;
    }
    return true;
  }
};

}  // namespace

// The plug-in classes are local to this source, so these two factories are how the rest of the
// program gets them.
std::unique_ptr<Plugin> make_app_info_plugin() { return std::make_unique<AppInfoPlugin>(); }
std::unique_ptr<Plugin> make_event_plugin() { return std::make_unique<EventPlugin>(); }

}  // namespace shell
