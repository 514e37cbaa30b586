// The application: builder, plug-ins, managed state, hooks, windows, events,
// tasks. Everything here is generic; the program assembles itself from it.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include "shell/context.h"
#include "shell/invocation.h"
#include "shell/json.h"
#include "shell/options.h"
#include "shell/paths.h"
#include "shell/result.h"
#include "shell/tray.h"
#include "shell/window.h"

namespace shell {

class App;

enum class PermissionKind {
  kMicrophone,
  kCamera,
  kGeolocation,
  kNotifications,
  kClipboardRead,
  kMidiSysex,
  kSensors,
  kLocalFonts,
  kWindowManagement,
  kMultipleAutomaticDownloads,
  kFileReadWrite,
  kAutoplay,
  kOther,
};

enum class PermissionAnswer { kAllow, kDeny, kDefault };

struct PermissionRequest {
  PermissionKind kind;
  std::string origin;  // of the page that asks
};

// A plug-in: commands "plugin:<name>|<command>" and hooks. All hooks run on
// the main thread.
class Plugin {
 public:
  virtual ~Plugin() = default;

  virtual std::string name() const = 0;

  // Called in registration order while the application is built. An error
  // stops the build.
  virtual Result<void> initialize(App& app);

  // Scripts run in every page's top frame before the page's own scripts.
  virtual std::vector<std::string> page_scripts() const;

  // Handles `command` (the part after "|"), answering through the call's
  // responder now or later. False: the plug-in has no such command.
  virtual bool invoke(App& app, std::string_view command, Invocation& call);

  virtual void on_window_event(App& app, Window& window, WindowEvent& event);
  virtual void on_page_load(App& app, Window& window);
  // The process is about to end (exit or restart).
  virtual void on_exit(App& app);
};

using SetupHook = std::function<Result<void>(App&)>;
using WindowEventHook = std::function<void(App&, Window&, WindowEvent&)>;
using InvokeHandler = std::function<bool(App&, Invocation&)>;
using PermissionHook = std::function<PermissionAnswer(Window&, const PermissionRequest&)>;

class AppBuilder {
 public:
  AppBuilder();
  ~AppBuilder();
  AppBuilder(AppBuilder&&) noexcept;
  AppBuilder& operator=(AppBuilder&&) noexcept;

  AppBuilder& options(ShellOptions options);
  AppBuilder& plugin(std::unique_ptr<Plugin> plugin);
  template <class T>
  AppBuilder& manage(std::shared_ptr<T> state) {
    return manage_erased(typeid(T), std::move(state));
  }
  AppBuilder& on_permission_request(PermissionHook hook);
  AppBuilder& setup(SetupHook hook);
  AppBuilder& on_window_event(WindowEventHook hook);
  // Receives every command without the "plugin:" prefix from a page of the
  // local origin. False: no such command ("Command {} not found").
  AppBuilder& invoke_handler(InvokeHandler handler);

  // Initialises the plug-ins in registration order. Main thread.
  Result<std::unique_ptr<App>> build(Context context);

 private:
  AppBuilder& manage_erased(std::type_index type, std::shared_ptr<void> state);
  struct Parts;
  std::unique_ptr<Parts> parts_;
};

class App {
 public:
  struct Impl;
  explicit App(std::unique_ptr<Impl> impl);
  ~App();

  // Main thread: creates the windows, runs the asset provider's and the
  // app's set-up, then the event loop until `exit`. Returns the exit code.
  int run();

  const Context& context() const;
  const AppPaths& paths() const;
  const ShellOptions& options() const;

  // Adds managed state while plug-ins initialise. Main thread.
  template <class T>
  void manage(std::shared_ptr<T> state) {
    manage_erased(typeid(T), std::move(state));
  }

  // The managed state of type T; null when none was registered. Any thread.
  template <class T>
  std::shared_ptr<T> state() const {
    return std::static_pointer_cast<T>(state_erased(typeid(T)));
  }

  // Main thread.
  Window* window(std::string_view label);
  std::vector<Window*> windows();
  Result<void> build_tray(TraySpec spec);
  // Whether a notification-area host shows the tray icon now.
  bool tray_visible() const;

  // Ends the event loop; `run` returns `code`. Any thread.
  void exit(int code);
  // Ends this process and starts the program again with its arguments.
  void restart();

  // Sends an event to every page (or to the window `label`) that listens for
  // it. Any thread. Payloads should stay small.
  // `payload_json` is serialised JSON text.
  void emit(std::string_view event, std::string payload_json);
  void emit_to(std::string_view label, std::string_view event, std::string payload_json);

  // Runs `task` on the main thread later. Any thread.
  void run_on_main(std::function<void()> task);
  // Runs `task` on the blocking-thread pool. Any thread.
  void spawn_blocking(std::function<void()> task);

  Impl& impl() { return *impl_; }

 private:
  void manage_erased(std::type_index type, std::shared_ptr<void> state);
  std::shared_ptr<void> state_erased(std::type_index type) const;
  std::unique_ptr<Impl> impl_;
};

}  // namespace shell
