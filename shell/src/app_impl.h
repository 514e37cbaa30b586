// The App's insides, shared by the shell's own plug-ins.
#pragma once

#include <memory>
#include <mutex>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "backend.h"
#include "command_channel.h"
#include "event_hub.h"
#include "shell/app.h"
#include "task_pool.h"

namespace shell {

// Hands tasks to the backend's main loop from any thread, until the backend
// is about to go: a worker still answering while the program ends (a slow
// keyring call, say) must not reach a destroyed backend. Tasks posted after
// that are dropped; the process is ending.
class MainLoopPost {
 public:
  explicit MainLoopPost(Backend& backend) : backend_(&backend) {}
  void post(std::function<void()> task);
  void close();

 private:
  std::mutex mutex_;
  Backend* backend_;  // guarded by mutex_; null once closed
};

struct App::Impl final : CommandTarget {
  App* app = nullptr;
  Context context;
  ShellOptions options;
  AppPaths paths;
  std::vector<std::unique_ptr<Plugin>> plugins;  // the shell's core ones first
  std::unordered_map<std::type_index, std::shared_ptr<void>> states;
  mutable std::mutex states_mutex;
  PermissionHook permission_hook;
  SetupHook setup_hook;
  WindowEventHook window_event_hook;
  InvokeHandler invoke_handler;

  std::unique_ptr<Backend> backend;
  std::shared_ptr<MainLoopPost> main_loop;  // posts to `backend`
  EventHub events;
  std::unique_ptr<CommandChannel> channel;
  TaskPool pool{8};
  int exit_code = 0;
  bool exiting = false;

  std::string local_origin() const { return options.local_scheme + "://localhost"; }
  Plugin* find_plugin(std::string_view name);
  void end(int code, bool restart);

  bool invoke_plugin(std::string_view plugin, std::string_view command, Invocation& call) override;
  bool invoke_app(Invocation& call) override;

  WindowHooks window_hooks();
  // The bridge with `invoke_key` and every plug-in's page scripts.
  std::string page_script(const std::string& invoke_key) const;
};

// The shell's built-in plug-ins "app" and "event".
std::unique_ptr<Plugin> make_app_info_plugin();
std::unique_ptr<Plugin> make_event_plugin();

}  // namespace shell
