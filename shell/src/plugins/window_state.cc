#include "shell/plugins/window_state.h"

#include <fstream>

#include "shell/args.h"
#include "shell/whole_file.h"

namespace shell {

namespace {

class WindowStatePlugin final : public Plugin {
 public:
  std::string name() const override { return "window-state"; }

  Result<void> initialize(App& app) override {
    path_ = app.paths().app_data_dir / kWindowStateFile;
    std::ifstream in(path_);
    if (in) {
      Json saved = Json::parse(in, nullptr, false);
      // A broken file is forgotten, never fatal: windows open at their defaults.
      if (saved.is_object()) saved_ = std::move(saved);
    }
    return {};
  }

  void on_window_event(App& app, Window& window, WindowEvent& event) override {
    switch (event.kind) {
      case WindowEvent::Kind::kCreated: restore(window); break;
      case WindowEvent::Kind::kCloseRequested: save(app); break;
      default: break;
    }
  }

  void on_exit(App& app) override { save(app); }

  bool invoke(App& app, std::string_view command, Invocation& call) override {
    if (command == "filename") {
      call.responder.resolve(Json(kWindowStateFile));
    } else if (command == "save_window_state") {
      save(app);
      call.responder.resolve(Json(nullptr));
    } else if (command == "restore_state") {
      auto label = required_string(call.args, "restore_state", "label");
      if (!label) {
        call.responder.reject_message(label.error().message);
        return true;
      }
      if (Window* window = app.window(*label)) restore(*window);
      call.responder.resolve(Json(nullptr));
    } else {
      return false;
    }
    return true;
  }

 private:
  void restore(Window& window) {
    auto state = saved_.find(window.label());
    if (state != saved_.end() && state->is_object()) apply_window_state(window, *state);
  }

  void save(App& app) {
    for (Window* window : app.windows()) saved_[window->label()] = capture_window_state(*window);
    std::error_code ignored;
    std::filesystem::create_directories(path_.parent_path(), ignored);
    // Saving is best effort: a window opens at its defaults without it.
    (void)write_whole_file(path_, saved_.dump(2), {.durable = true});
  }

  std::filesystem::path path_;
  Json saved_ = Json::object();
};

template <class T>
std::optional<T> field(const Json& state, const char* key) {
  auto it = state.find(key);
  if (it == state.end()) return std::nullopt;
  if constexpr (std::is_same_v<T, bool>) {
    if (!it->is_boolean()) return std::nullopt;
  } else {
    if (!it->is_number_integer()) return std::nullopt;
  }
  return it->get<T>();
}

}  // namespace

Json capture_window_state(const Window& window) {
  // A maximised or full-screen window keeps the size it had before, so
  // un-maximising after a restart returns to it.
  const WindowGeometry geometry = window.geometry();
  return Json{{"x", geometry.x},
              {"y", geometry.y},
              {"width", geometry.width},
              {"height", geometry.height},
              {"maximized", window.is_maximized()},
              {"visible", window.is_visible()},
              {"decorated", window.is_decorated()},
              {"fullscreen", window.is_fullscreen()}};
}

void apply_window_state(Window& window, const Json& state) {
  const auto width = field<int>(state, "width");
  const auto height = field<int>(state, "height");
  const auto x = field<int>(state, "x");
  const auto y = field<int>(state, "y");
  if (width && height && *width > 0 && *height > 0 && x && y) {
    window.set_geometry(WindowGeometry{*x, *y, *width, *height});
  }
  if (auto decorated = field<bool>(state, "decorated")) window.set_decorated(*decorated);
  if (field<bool>(state, "maximized").value_or(false)) window.set_maximized(true);
  if (field<bool>(state, "fullscreen").value_or(false)) window.set_fullscreen(true);
  // Visibility is only ever restored upwards: a window saved while it sat in
  // the tray must not start hidden, or nothing would show that the program
  // runs.
  if (field<bool>(state, "visible").value_or(false)) window.show();
}

std::unique_ptr<Plugin> window_state_plugin() { return std::make_unique<WindowStatePlugin>(); }

}  // namespace shell
