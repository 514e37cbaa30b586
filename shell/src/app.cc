/*
 * Assembles the application and carries it from start-up to exit. The builder gathers options,
 * plug-ins and hooks in one App::Impl, which build() hands to an App before it initialises the
 * plug-ins, starts the backend and opens the command channel. run() then creates the windows, sets
 * up the assets, calls the setup hook and enters the main loop. Window events come back through
 * window_hooks(), while work from other threads goes through MainLoopPost, which teardown closes
 * once managed state and plug-ins are gone.
 */
#include "shell/app.h"

#include <cstdio>

#include <fmt/format.h>
#include <sodium.h>

#include "app_impl.h"
#include "bridge_script.h"
#include "platform/process_start.h"

namespace shell {

// Plug-in defaults: a plug-in overrides only what it needs.
Result<void> Plugin::initialize(App&) { return {}; }
std::vector<std::string> Plugin::page_scripts() const { return {}; }
bool Plugin::invoke(App&, std::string_view, Invocation&) { return false; }
void Plugin::on_window_event(App&, Window&, WindowEvent&) {}
void Plugin::on_page_load(App&, Window&) {}
void Plugin::on_exit(App&) {}

struct AppBuilder::Parts {
  std::unique_ptr<App::Impl> impl = std::make_unique<App::Impl>();
};

AppBuilder::AppBuilder() : parts_(std::make_unique<Parts>()) {}
AppBuilder::~AppBuilder() = default;
AppBuilder::AppBuilder(AppBuilder&&) noexcept = default;
AppBuilder& AppBuilder::operator=(AppBuilder&&) noexcept = default;

AppBuilder& AppBuilder::options(ShellOptions options) {
  parts_->impl->options = std::move(options);
  return *this;
}

AppBuilder& AppBuilder::plugin(std::unique_ptr<Plugin> plugin) {
  parts_->impl->plugins.push_back(std::move(plugin));
  return *this;
}

AppBuilder& AppBuilder::manage_erased(std::type_index type, std::shared_ptr<void> state) {
  // A second state of the same type replaces the first.
  parts_->impl->states[type] = std::move(state);
  return *this;
}

AppBuilder& AppBuilder::on_permission_request(PermissionHook hook) {
  parts_->impl->permission_hook = std::move(hook);
  return *this;
}

AppBuilder& AppBuilder::setup(SetupHook hook) {
  parts_->impl->setup_hook = std::move(hook);
  return *this;
}

AppBuilder& AppBuilder::on_window_event(WindowEventHook hook) {
  parts_->impl->window_event_hook = std::move(hook);
  return *this;
}

AppBuilder& AppBuilder::invoke_handler(InvokeHandler handler) {
  parts_->impl->invoke_handler = std::move(handler);
  return *this;
}

Result<std::unique_ptr<App>> AppBuilder::build(Context context) {
  // Takes everything gathered so far and leaves an empty Impl behind, so the builder stays usable
  // but a further build() starts from nothing.
  auto impl = std::move(parts_->impl);
  parts_->impl = std::make_unique<App::Impl>();
  // Before anything draws a key or a token: the invoke key, plug-ins and
  // managed state all rely on libsodium being ready.
  if (sodium_init() < 0) return make_error(ErrorCode::kInternal, "libsodium cannot start");
  impl->context = std::move(context);
  impl->paths = resolve_app_paths(impl->context.config.identifier);
  // Both go to the front, giving the order app info, events, then the program's plug-ins as
  // registered. Initialisation, page scripts, window events, name lookup and exit all follow this
  // order.
  impl->plugins.insert(impl->plugins.begin(), make_event_plugin());
  impl->plugins.insert(impl->plugins.begin(), make_app_info_plugin());

  impl->backend = make_platform_backend();
  // Created before the plug-ins initialise, because run_on_main() and the window lookups they can
  // reach through the App need the backend and this poster.
  impl->main_loop = std::make_shared<MainLoopPost>(*impl->backend);
  // Stays valid after the move below, which passes on ownership but leaves the Impl at the same
  // address.
  App::Impl& parts = *impl;
  auto app = std::make_unique<App>(std::move(impl));
  for (auto& plugin : parts.plugins) {
    // The first failure ends the build; it keeps the plug-in's error code and puts the plug-in's
    // name before the message.
    if (auto done = plugin->initialize(*app); !done) {
      return make_error(done.error().code,
                        fmt::format("plug-in {} failed to initialise: {}", plugin->name(), done.error().message));
    }
  }

  // The page script and the command channel must hold the same key, so the script is built from it
  // before the key is moved into the channel.
  std::string key = make_invoke_key();
  WebSetup setup{parts.options, parts.paths, parts.page_script(key), parts.context.default_icon,
                 parts.context.assets.get()};
  if (auto started = parts.backend->start(setup); !started) return started.error();
  // The posting function shares ownership of the MainLoopPost, so calling it after the App has
  // closed it just drops the task.
  parts.channel = std::make_unique<CommandChannel>(
      std::move(key), parts.local_origin(), parts.context.acl, parts, parts.events,
      [main_loop = parts.main_loop](std::function<void()> task) { main_loop->post(std::move(task)); });
  return app;
}

// The back pointer lets the Impl pass the App to plug-ins and hooks; it is set before any of them
// is called.
App::App(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) { impl_->app = this; }

App::~App() {
  // Managed state and plug-ins may still run threads that post to the main
  // loop (servers, transfers): they end first, while the backend exists.
  // Taken out under the lock but destroyed outside it: a state's threads may
  // look state up while they wind down.
  std::unordered_map<std::type_index, std::shared_ptr<void>> states;
  {
    std::lock_guard lock(impl_->states_mutex);
    states.swap(impl_->states);
  }
  states.clear();
  impl_->plugins.clear();
  impl_->main_loop->close();
}

void MainLoopPost::post(std::function<void()> task) {
  // Held during the backend's own post, so close() cannot return while another thread is still
  // using the backend. Tasks posted after close() are dropped silently.
  std::lock_guard lock(mutex_);
  if (backend_) backend_->post(std::move(task));
}

void MainLoopPost::close() {
  std::lock_guard lock(mutex_);
  backend_ = nullptr;
}

std::string App::Impl::page_script(const std::string& invoke_key) const {
  std::string script(kBridgeScript);
  constexpr std::string_view kPlaceholder = "__SHELL_INVOKE_KEY__";
  // Fills in the first occurrence only. The bridge script must contain the placeholder, since
  // replace() throws std::out_of_range when find() returns npos.
  script.replace(script.find(kPlaceholder), kPlaceholder.size(), invoke_key);
  for (const auto& plugin : plugins) {
    // The newline ends a trailing line comment and the semicolon an unfinished statement, so one
    // script cannot run into the next.
    for (const auto& extra : plugin->page_scripts()) script += "\n;" + extra;
  }
  return script;
}

Plugin* App::Impl::find_plugin(std::string_view name) {
  for (auto& plugin : plugins) {
    if (plugin->name() == name) return plugin.get();
  }
  return nullptr;
}

bool App::Impl::invoke_plugin(std::string_view plugin, std::string_view command, Invocation& call) {
  Plugin* target = find_plugin(plugin);
  // An unknown plug-in and one that does not take the command both give false.
  return target && target->invoke(*app, command, call);
}

bool App::Impl::invoke_app(Invocation& call) { return invoke_handler && invoke_handler(*app, call); }

WindowHooks App::Impl::window_hooks() {
  WindowHooks hooks;
  hooks.on_event = [this](Window& window, WindowEvent& event) {
    // Every plug-in and then the program's hook get the same event object, so a prevent_close set
    // by one is visible to those after it.
    for (auto& plugin : plugins) plugin->on_window_event(*app, window, event);
    if (window_event_hook) window_event_hook(*app, window, event);
  };
  hooks.on_message = [this](Window& window, std::string_view message, std::function<void(std::string)> reply) {
    channel->receive(PageMessage{message, window.label(), window.url()}, std::move(reply));
  };
  hooks.on_permission = [this](Window& window, const PermissionRequest& request) {
    return permission_hook ? permission_hook(window, request) : PermissionAnswer::kDefault;
  };
  hooks.on_page_load = [this](Window& window) {
    events.reset(window.label());
    for (auto& plugin : plugins) plugin->on_page_load(*app, window);
  };
  return hooks;
}

void App::Impl::end(int code, bool restart) {
  // Only the first request counts: a later one, even from a plug-in's on_exit, changes neither the
  // exit code nor the restart choice, and on_exit runs once.
  if (exiting) return;
  exiting = true;
  exit_code = code;
  for (auto& plugin : plugins) plugin->on_exit(*app);
  // The new process starts after every on_exit has returned, so it finds what the plug-ins wrote
  // there. If it cannot start, the program still quits.
  if (restart && !platform::start_process(paths.executable, options.argv)) {
    std::fprintf(stderr, "shell: could not start %s again\n", paths.executable.c_str());
  }
  backend->quit();
}

int App::run() {
  for (const auto& config : impl_->context.config.windows) {
    WindowHooks hooks = impl_->window_hooks();
    auto created = impl_->backend->create_window(config, hooks);
    if (!created) {
      std::fprintf(stderr, "Failed to create window %s: %s\n", config.label.c_str(),
                   created.error().message.c_str());
      return 101;
    }
    WindowEvent event{WindowEvent::Kind::kCreated};
    // Sent before the window is shown, so a plug-in can restore size and position without a
    // visible jump. Windows configured as hidden get it too.
    hooks.on_event(**created, event);
    if (config.visible) (*created)->show();
  }
  if (impl_->context.assets) impl_->context.assets->setup(*this);
  if (impl_->setup_hook) {
    if (auto done = impl_->setup_hook(*this); !done) {
      std::fprintf(stderr, "Failed to setup app: %s\n", done.error().message.c_str());
      return 101;
    }
  }
  // If end() already ran during set-up, the loop is not entered and its exit code is returned
  // directly.
  if (!impl_->exiting) impl_->backend->run();
  return impl_->exit_code;
}

const Context& App::context() const { return impl_->context; }
const AppPaths& App::paths() const { return impl_->paths; }
const ShellOptions& App::options() const { return impl_->options; }

void App::manage_erased(std::type_index type, std::shared_ptr<void> state) {
  std::lock_guard lock(impl_->states_mutex);
  impl_->states[type] = std::move(state);
}

std::shared_ptr<void> App::state_erased(std::type_index type) const {
  std::lock_guard lock(impl_->states_mutex);
  auto it = impl_->states.find(type);
  // Returns a shared pointer, so the caller's state stays alive even if it is replaced or the App
  // lets go of it meanwhile.
  return it == impl_->states.end() ? nullptr : it->second;
}

Window* App::window(std::string_view label) {
  for (Window* window : impl_->backend->windows()) {
    if (window->label() == label) return window;
  }
  return nullptr;
}

std::vector<Window*> App::windows() { return impl_->backend->windows(); }

Result<void> App::build_tray(TraySpec spec) { return impl_->backend->build_tray(std::move(spec), *this); }

bool App::tray_visible() const { return impl_->backend && impl_->backend->tray_visible(); }

void App::exit(int code) {
  // Posted so that end() runs on the main thread, whichever thread asks.
  run_on_main([impl = impl_.get(), code] { impl->end(code, false); });
}

void App::restart() {
  run_on_main([impl = impl_.get()] { impl->end(0, true); });
}

void App::emit(std::string_view event, std::string payload_json) {
  // The name is copied because the view may no longer be valid when the task runs. No label is
  // given here, whereas emit_to() passes one.
  run_on_main([impl = impl_.get(), event = std::string(event), payload = std::move(payload_json)] {
    impl->events.emit(std::nullopt, event, payload);
  });
}

void App::emit_to(std::string_view label, std::string_view event, std::string payload_json) {
  run_on_main([impl = impl_.get(), label = std::string(label), event = std::string(event),
               payload = std::move(payload_json)] { impl->events.emit(label, event, payload); });
}

void App::run_on_main(std::function<void()> task) { impl_->main_loop->post(std::move(task)); }

void App::spawn_blocking(std::function<void()> task) { impl_->pool.spawn(std::move(task)); }

}  // namespace shell
