// Start-up and the program's own behaviour around its window: tray, closing
// hides, second launch, permissions. Everything here runs on the main thread.
#pragma once

#include <shell/app.h>

#include <string>
#include <vector>

namespace tarnwick {

inline constexpr char kLocalScheme[] = "tarnwick";
inline constexpr char kLocalOrigin[] = "tarnwick://localhost";
inline constexpr int kStartupFailure = 101;
// Shares of the data volume the page's storage may fill (one origin; all).
inline constexpr double kOriginStorageRatio = 0.9;
inline constexpr double kTotalStorageRatio = 0.95;

// Assembles and runs the application; returns the process exit code.
int run_application(const std::vector<std::string>& argv);

shell::Result<void> run_setup(shell::App& app);
shell::Result<void> build_tray(shell::App& app);
void on_tray_menu(shell::App& app, const std::string& item_id);
void show_main_window(shell::App& app);
void hide_on_close(shell::App& app, shell::Window& window, shell::WindowEvent& event);
void on_second_instance(shell::App& app, const std::vector<std::string>& args, const std::string& working_dir);
shell::PermissionAnswer on_permission_request(shell::Window& window, const shell::PermissionRequest& request);

}  // namespace tarnwick
