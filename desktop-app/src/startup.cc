#include "startup.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <shell/plugins/autostart.h>
#include <shell/plugins/dialog.h>
#include <shell/plugins/http.h>
#include <shell/plugins/keyring.h>
#include <shell/plugins/process.h>
#include <shell/plugins/single_instance.h>
#include <shell/plugins/updater.h>
#include <shell/plugins/window_state.h>

#include "agent/agent_state.h"
#include "builtin_assets.h"
#include "command_dispatcher.h"
#include "config/deployment.h"
#include "config/generated_context.h"
#include "db/db.h"
#include "ota/plugin.h"
#include "test_sync_server.h"

namespace tarnwick {

namespace {

constexpr std::size_t kContextStack = 8 * 1024 * 1024;

struct ContextJob {
  std::unique_ptr<shell::AssetProvider> assets;
  std::optional<shell::Context> context;
};

void* build_context(void* data) {
  auto* job = static_cast<ContextJob*>(data);
  try {
    job->context = context_thread_body(std::move(job->assets));
  } catch (...) {
    // Reported by the joiner as a failed creation.
  }
  return nullptr;
}

// Builds the context on a thread of its own with an 8 MiB stack.
std::optional<shell::Context> make_context(int& failure) {
  ContextJob job{std::make_unique<BuiltinAssets>(), std::nullopt};
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, kContextStack);
  pthread_t thread;
  const int started = pthread_create(&thread, &attributes, build_context, &job);
  pthread_attr_destroy(&attributes);
  if (started != 0) {
    std::fprintf(stderr, "unable to create thread with 8MiB stack: %s\n", std::strerror(started));
    failure = kStartupFailure;
    return std::nullopt;
  }
  pthread_setname_np(thread, "context-build");
  pthread_join(thread, nullptr);
  if (!job.context) {
    std::fprintf(stderr, "the generated context failed during its creation\n");
    failure = kStartupFailure;
  }
  return std::move(job.context);
}

bool has_flag(const std::vector<std::string>& argv, std::string_view flag) {
  for (std::size_t i = 1; i < argv.size(); ++i) {
    if (argv[i] == flag) return true;
  }
  return false;
}

shell::ShellOptions shell_options(const std::vector<std::string>& argv) {
  shell::ShellOptions options;
  options.local_scheme = kLocalScheme;
  options.argv = argv;
  // Images and voice clips live in the page's private files: a notebook
  // may grow to most of the disk, not stop at the engine's default quota
  // (there a failed write left a 0-byte file).
  options.origin_storage_ratio = kOriginStorageRatio;
  options.total_storage_ratio = kTotalStorageRatio;
#ifdef TARNWICK_TEST_BUILD
  options.automation = has_flag(argv, "--automation");
  options.developer_extras = true;
#else
  (void)has_flag;
#endif
  return options;
}

// The bundle updater's settings: this edition never checks or downloads.
ota::OtaConfig ota_settings() {
  ota::OtaConfig settings = ota::default_config();
  settings.manifest_url_template = ota_manifest_url_template();
  settings.public_keys = {ota_public_key()};
  settings.native_api_version = 3;
  settings.enabled = false;
  return ota::apply_test_settings(std::move(settings));
}

}  // namespace

int run_application(const std::vector<std::string>& argv) {
  int failure = 0;
  std::optional<shell::Context> context = make_context(failure);
  if (!context) return failure;

  ota::OtaConfig settings = ota::wrap_context_assets(*context, ota_settings());

  shell::AppBuilder builder;
  builder.options(shell_options(argv))
      .plugin(ota::ota_plugin_init(std::move(settings)))
      .plugin(shell::process_plugin())
      .plugin(shell::http_plugin())
      .plugin(shell::keyring_plugin())
      .manage(std::make_shared<Db>())
      .on_permission_request(on_permission_request)
      .setup(run_setup)
      .manage(std::make_shared<AgentState>())
      .plugin(shell::single_instance_plugin(on_second_instance))
      .plugin(shell::dialog_plugin())
      .plugin(shell::window_state_plugin())
      .plugin(shell::autostart_plugin())
      .plugin(shell::updater_plugin())
      .on_window_event(hide_on_close)
      .invoke_handler(dispatch_command);
#ifdef TARNWICK_TEST_BUILD
  if (has_flag(argv, "--automation")) {
    const char* address = std::getenv("TARNWICK_API_BASE_URL");
    if (auto loopback = loopback_server_address(address ? address : "")) {
      builder.plugin(test_sync_server_plugin(std::move(*loopback)));
    }
  }
#endif

  auto app = builder.build(std::move(*context));
  if (!app) {
    std::fprintf(stderr, "启动 Tarnwick 失败: %s\n", app.error().message.c_str());
    return kStartupFailure;
  }
  return (*app)->run();
}

shell::Result<void> run_setup(shell::App& app) { return build_tray(app); }

shell::Result<void> build_tray(shell::App& app) {
  shell::TraySpec spec;
  spec.menu = {{"show", "显示主窗口"}, {"quit", "退出 Tarnwick"}};
  spec.icon = app.context().default_icon;
  spec.on_menu = on_tray_menu;
  return app.build_tray(std::move(spec));
}

void on_tray_menu(shell::App& app, const std::string& item_id) {
  if (item_id == "show") {
    show_main_window(app);
  } else if (item_id == "quit") {
    app.exit(0);
  }
}

void show_main_window(shell::App& app) {
  shell::Window* window = app.window("main");
  if (!window) return;
  window->show();
  window->unminimize();
  window->focus();
}

void hide_on_close(shell::App& app, shell::Window& window, shell::WindowEvent& event) {
  if (event.kind != shell::WindowEvent::Kind::kCloseRequested) return;
  event.prevent_close = true;
  // The tray and a second launch are the only ways back to a hidden window;
  // with no notification-area host showing the tray, minimise instead so the
  // program is never left running out of reach.
  if (app.tray_visible()) {
    window.hide();
  } else {
    window.minimize();
  }
}

void on_second_instance(shell::App& app, const std::vector<std::string>&, const std::string&) {
  show_main_window(app);
}

shell::PermissionAnswer on_permission_request(shell::Window&, const shell::PermissionRequest& request) {
  // Only the application's own pages may record: a page of another origin in
  // the window gets the web view's default handling.
  const bool local = request.origin.starts_with(std::string(kLocalOrigin) + "/");
  if (request.kind == shell::PermissionKind::kMicrophone && local) return shell::PermissionAnswer::kAllow;
  return shell::PermissionAnswer::kDefault;
}

}  // namespace tarnwick
