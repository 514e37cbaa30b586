/*
 * Offers native message and file dialogs to the page as plugin commands. Arguments are read into a
 * dialog description, which goes to the backend with a callback, and the call is answered when
 * that callback runs. A page script routes the page's own alert and confirm through the same
 * message command.
 */
#include "shell/plugins/dialog.h"

#include "app_impl.h"
#include "shell/args.h"

namespace shell {

namespace {

// Replaces the page's alert and confirm with the native message dialog.
constexpr char kPageScript[] = R"js((() => {
  const shell = window.__shell;
  if (!shell) return;
  const text = (message) => (message === undefined ? "" : String(message));
  window.alert = (message) => {
    shell.invoke("plugin:dialog|message", { message: text(message) }).catch(() => {});
  };
  window.confirm = (message) =>
    shell.invoke("plugin:dialog|message", { message: text(message), buttons: "OkCancel" });
})();)js";

// Lenient by design of its checks: a missing or non-array list gives no filters, entries that are
// not objects are skipped, and so are extensions that are not strings.
std::vector<FileFilter> read_filters(const Json& args) {
  std::vector<FileFilter> filters;
  auto list = args.find("filters");
  if (list == args.end() || !list->is_array()) return filters;
  for (const auto& entry : *list) {
    if (!entry.is_object()) continue;
    FileFilter filter;
    filter.name = entry.value("name", "");
    if (auto extensions = entry.find("extensions"); extensions != entry.end() && extensions->is_array()) {
      for (const auto& extension : *extensions) {
        if (extension.is_string()) filter.extensions.push_back(extension.get<std::string>());
      }
    }
    filters.push_back(std::move(filter));
  }
  return filters;
}

class DialogPlugin final : public Plugin {
 public:
  std::string name() const override { return "dialog"; }

  std::vector<std::string> page_scripts() const override { return {kPageScript}; }

  bool invoke(App& app, std::string_view command, Invocation& call) override {
    Backend& backend = *app.impl().backend;
    const std::string cmd(command);
    if (command == "message") {
      auto message = required_string(call.args, cmd, "message");
      // The comma yields true, since a rejected call has been answered and the command was known.
      if (!message) return call.responder.reject_message(message.error().message), true;
      MessageDialog dialog;
      dialog.message = *message;
      dialog.title = call.args.value("title", "");
      const std::string kind = call.args.value("kind", "info");
      dialog.kind = kind == "error" ? MessageKind::kError : kind == "warning" ? MessageKind::kWarning : MessageKind::kInfo;
      const std::string buttons = call.args.value("buttons", "Ok");
      const std::string ok = call.args.value("okLabel", buttons == "YesNo" ? "_Yes" : "_OK");
      const std::string cancel = call.args.value("cancelLabel", buttons == "YesNo" ? "_No" : "_Cancel");
      // The affirming button comes first, so index 0 means yes. A `buttons` value other than "Ok"
      // gives two buttons: "YesNo" with default labels, for instance, gives "_Yes" and "_No".
      dialog.buttons = buttons == "Ok" ? std::vector<std::string>{ok} : std::vector<std::string>{ok, cancel};
      backend.show_message(dialog, [responder = call.responder](std::optional<std::size_t> chosen) {
        // An empty optional never equals 0, so a dialog closed without a choice answers false,
        // just like the second button.
        responder.resolve(Json(chosen == 0u));
      });
    } else if (command == "open" || command == "save") {
      FileDialog dialog;
      dialog.save = command == "save";
      dialog.title = call.args.value("title", "");
      dialog.default_path = call.args.value("defaultPath", "");
      dialog.directory = call.args.value("directory", false);
      dialog.multiple = call.args.value("multiple", false);
      dialog.filters = read_filters(call.args);
      // Decides the shape of the answer: a list for an open dialog with multiple choice, otherwise
      // one path. A save dialog answers with one path even if `multiple` was set.
      const bool many = dialog.multiple && !dialog.save;
      // The callback owns a copy of the responder and so does not rely on `call`, which is a
      // reference.
      backend.show_file_dialog(dialog, [responder = call.responder, many](std::optional<std::vector<std::string>> paths) {
        // No choice answers null, which also keeps `front` from being called on an empty list.
        if (!paths || paths->empty()) return responder.resolve(Json(nullptr));
        responder.resolve(many ? Json(*paths) : Json(paths->front()));
      });
    } else {
      return false;
    }
    return true;
  }
};

}  // namespace

std::unique_ptr<Plugin> dialog_plugin() { return std::make_unique<DialogPlugin>(); }

}  // namespace shell
