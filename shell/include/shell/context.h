// The application context: everything the shell is built from.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/acl.h"
#include "shell/assets.h"
#include "shell/json.h"
#include "shell/permissions.h"

namespace shell {

struct WindowConfig {
  std::string label;
  std::string url = "index.html";  // relative: a page of the local origin
  std::string title;
  double width = 800;
  double height = 600;
  std::optional<double> min_width;
  std::optional<double> min_height;
  bool visible = true;
  bool decorations = true;
  bool resizable = true;
  bool fullscreen = false;
  bool maximized = false;
  bool center = false;
};

// Where the build takes the front-end from; not consulted at run time.
struct BuildConfig {
  std::string frontend_dist;  // relative to the program's project folder
  std::string dev_url;        // development builds only
};

// What an installer package carries besides the program.
struct BundleConfig {
  std::vector<std::string> icons;
  std::vector<std::string> external_bins;  // side programs installed next to it
};

struct AppConfig {
  std::string product_name;
  std::string version;
  std::string identifier;  // names the per-user data folders and instance lock
  std::vector<WindowConfig> windows;
  BuildConfig build;
  BundleConfig bundle;
  Json plugins = Json::object();  // settings by plug-in name
};

struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre;
  std::string build;
};

struct PackageInfo {
  std::string name;
  SemVer version;
  std::string authors;
  std::string description;
  std::string package_name;
};

// A PNG image (window and tray icon).
struct Icon {
  Bytes png;
};

struct Context {
  AppConfig config;
  PackageInfo package;
  std::optional<Icon> default_icon;
  std::unique_ptr<AssetProvider> assets;
  PermissionCatalogue permissions;  // the manifests of the registered plug-ins
  ResolvedAcl acl;                  // what the command channel consults
};

}  // namespace shell
