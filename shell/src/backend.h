// What the App needs of a platform's windowing and web view. One backend per
// platform (src/gtk/ on Linux); the rest of the shell never sees its types.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/app.h"
#include "shell/options.h"

namespace shell {

// Calls from the backend into the App, all on the main thread.
struct WindowHooks {
  std::function<void(Window&, WindowEvent&)> on_event;
  // A message the page's bridge posted; `reply` answers it (main thread).
  std::function<void(Window&, std::string_view message, std::function<void(std::string)> reply)> on_message;
  std::function<PermissionAnswer(Window&, const PermissionRequest&)> on_permission;
  // A new document was committed in the window.
  std::function<void(Window&)> on_page_load;
};

struct WebSetup {
  ShellOptions options;
  AppPaths paths;
  std::string page_script;  // runs in every top frame before page scripts
  std::optional<Icon> icon;  // of every window
  const AssetProvider* assets = nullptr;
};

enum class MessageKind { kInfo, kWarning, kError };

struct MessageDialog {
  std::string title;
  std::string message;
  MessageKind kind = MessageKind::kInfo;
  // The buttons, first is the affirmative one: {"OK"} or {"OK", "Cancel"} etc.
  std::vector<std::string> buttons{"OK"};
};

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;
};

struct FileDialog {
  bool save = false;
  bool directory = false;
  bool multiple = false;
  std::string title;
  std::string default_path;
  std::vector<FileFilter> filters;
};

class Backend {
 public:
  virtual ~Backend() = default;

  virtual Result<void> start(const WebSetup& setup) = 0;
  // The backend owns the window for the life of the application.
  virtual Result<Window*> create_window(const WindowConfig& config, WindowHooks hooks) = 0;
  virtual std::vector<Window*> windows() = 0;

  virtual void run() = 0;
  virtual void quit() = 0;
  // Any thread.
  virtual void post(std::function<void()> task) = 0;

  virtual Result<void> build_tray(TraySpec spec, App& app) = 0;
  virtual bool tray_visible() const = 0;

  // Answers with the index of the chosen button (none: dismissed).
  virtual void show_message(const MessageDialog& dialog, std::function<void(std::optional<std::size_t>)> done) = 0;
  // Answers with the chosen paths (none: cancelled).
  virtual void show_file_dialog(const FileDialog& dialog,
                                std::function<void(std::optional<std::vector<std::string>>)> done) = 0;
};

std::unique_ptr<Backend> make_platform_backend();

}  // namespace shell
