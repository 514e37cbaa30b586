// Plug-in "window-state": keeps each window's size, position, maximised,
// visible, decorated and full-screen state in ".window-state.json" in the
// application data folder, restores it when the window is created and saves
// it when the window is closed and when the program ends.
//   filename {} -> text   save_window_state {} -> null   restore_state {label} -> null
#pragma once

#include <filesystem>
#include <memory>

#include "shell/app.h"
#include "shell/json.h"

namespace shell {

inline constexpr char kWindowStateFile[] = ".window-state.json";

std::unique_ptr<Plugin> window_state_plugin();

// The saved record of one window ({x, y, width, height, maximized, visible,
// decorated, fullscreen}) and its application to a window. Exposed for tests.
Json capture_window_state(const Window& window);
void apply_window_state(Window& window, const Json& state);

}  // namespace shell
