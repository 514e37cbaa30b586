// The application's configuration record and package information: every
// value that differs from the shell's defaults, as constants.
#pragma once

#include <shell/context.h>

#include <optional>
#include <string_view>

namespace tarnwick {

inline constexpr const char* kProductName = "Tarnwick";
inline constexpr const char* kAppVersion = "1.2.55";
inline constexpr const char* kAppIdentifier = "com.morvelan.tarnwick";
inline constexpr const char* kMainWindowLabel = "main";

// The configuration record: names, the one window `main`, build and installer
// settings, and the installer updater's settings. Pure; any thread.
shell::AppConfig app_configuration();

// Name, parsed version, description and package name. Pure; any thread.
shell::PackageInfo package_info();

}  // namespace tarnwick
