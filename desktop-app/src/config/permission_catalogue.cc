/*
 * Turns constant command tables into the catalogue of allow and deny permissions that capabilities
 * are resolved against. manifest_entries() pairs each manifest name with its commands and default
 * set, build_manifest() expands one such entry, and permission_catalogue() collects the results
 * and adds "core". The tables spell commands with underscores; the permission identifiers made
 * from them use hyphens. The tables are built during static initialisation, so
 * permission_catalogue() must not be called from another file's static initialiser.
 */
#include "permission_catalogue.h"

#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

namespace {

// One allow/deny pair. The permission is named after `name`; it governs
// `command` (the same unless given).
struct CommandEntry {
  // A view, not a copy: the text must outlive the tables, as the string literals used here do.
  std::string_view name;
  std::string_view command = {};
};

// The input for one manifest. The default set is written with the plain entry names from the
// command table; build_manifest() adds the "allow-" prefix and the hyphens.
struct ManifestEntry {
  std::string_view manifest;
  std::vector<CommandEntry> commands;
  // Permission identifiers of the default set, in the order they resolve in.
  std::vector<std::string_view> default_set;
};

// For example, "fetch_read_body" becomes "fetch-read-body".
std::string hyphenated(std::string_view name) {
  std::string out(name);
  for (char& c : out) {
    if (c == '_') c = '-';
  }
  return out;
}

// Every command of a manifest, allowed by default.
std::vector<std::string_view> allow_all(const std::vector<CommandEntry>& commands) {
  std::vector<std::string_view> out;
  // Takes the entry's name and not the command it governs, because default sets refer to
  // permissions.
  for (const auto& entry : commands) out.push_back(entry.name);
  return out;
}

// Six of these fourteen are left out of the default set below, among them hiding the app, changing
// its theme and removing a data store.
const std::vector<CommandEntry> kAppCommands = {
    {"app_hide"}, {"app_show"}, {"bundle_type"}, {"default_window_icon"}, {"fetch_data_store_identifiers"},
    {"identifier"}, {"name"}, {"register_listener"}, {"remove_data_store"}, {"remove_listener"},
    {"set_app_theme"}, {"shell_version"}, {"supports_multiple_windows"}, {"version"},
};
// Each name must also stand in kAppCommands: build_manifest() only adds a prefix and does not look
// the name up, so a misspelt one would refer to a permission that does not exist. The same holds
// for the other hand-written default lists.
const std::vector<std::string_view> kAppDefault = {
    "bundle_type", "identifier", "name", "register_listener", "remove_listener", "shell_version",
    "supports_multiple_windows", "version",
};

const std::vector<CommandEntry> kEventCommands = {{"emit"}, {"emit_to"}, {"listen"}, {"unlisten"}};

const std::vector<CommandEntry> kImageCommands = {{"from_bytes"}, {"from_path"}, {"new"}, {"rgba"}, {"size"}};

// Allowed as a whole, setters included, so a command added here is granted to the main window at
// once. That applies to each table passed through allow_all().
const std::vector<CommandEntry> kMenuCommands = {
    {"append"}, {"create_default"}, {"get"}, {"insert"}, {"is_checked"}, {"is_enabled"}, {"items"}, {"new"},
    {"popup"}, {"prepend"}, {"remove"}, {"remove_at"}, {"set_accelerator"}, {"set_as_app_menu"},
    {"set_as_help_menu_for_nsapp"}, {"set_as_window_menu"}, {"set_as_windows_menu_for_nsapp"},
    {"set_checked"}, {"set_enabled"}, {"set_icon"}, {"set_text"}, {"text"},
};

const std::vector<CommandEntry> kPathCommands = {
    {"basename"}, {"dirname"}, {"extname"}, {"is_absolute"}, {"join"}, {"normalize"}, {"resolve"},
    {"resolve_directory"}, {"resolve_external_bin"},
};

const std::vector<CommandEntry> kResourcesCommands = {{"close"}};

const std::vector<CommandEntry> kTrayCommands = {
    {"get_by_id"}, {"new"}, {"remove_by_id"}, {"set_icon"}, {"set_icon_as_template"}, {"set_icon_templated"},
    {"set_icon_with_as_template"}, {"set_menu"}, {"set_native_icon"}, {"set_show_menu_on_left_click"},
    {"set_show_menu_on_right_click"}, {"set_temp_dir_path"}, {"set_title"}, {"set_tooltip"}, {"set_visible"},
    {"show_menu"},
};

// Only four of these eighteen are in the default set; creating, closing, moving or resizing a
// webview is not.
const std::vector<CommandEntry> kWebviewCommands = {
    {"clear_all_browsing_data"}, {"create_webview"}, {"create_webview_window"}, {"get_all_webviews"},
    {"internal_toggle_devtools"}, {"print"}, {"reparent"}, {"set_webview_auto_resize"},
    {"set_webview_background_color"}, {"set_webview_focus"}, {"set_webview_position"}, {"set_webview_size"},
    {"set_webview_zoom"}, {"webview_close"}, {"webview_hide"}, {"webview_position"}, {"webview_show"},
    {"webview_size"},
};
const std::vector<std::string_view> kWebviewDefault = {
    "get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size",
};

// The default set holds the queries and the internal maximise toggle; the
// commands that change, close or create a window need an explicit grant.
const std::vector<CommandEntry> kWindowCommands = {
    {"activity_name"}, {"available_monitors"}, {"center"}, {"close"}, {"create"}, {"current_monitor"},
    {"cursor_position"}, {"destroy"}, {"get_all_windows"}, {"hide"}, {"inner_position"}, {"inner_size"},
    {"internal_toggle_maximize"}, {"is_always_on_top"}, {"is_closable"}, {"is_decorated"}, {"is_enabled"},
    {"is_focused"}, {"is_fullscreen"}, {"is_maximizable"}, {"is_maximized"}, {"is_minimizable"},
    {"is_minimized"}, {"is_resizable"}, {"is_visible"}, {"maximize"}, {"minimize"}, {"monitor_from_point"},
    {"outer_position"}, {"outer_size"}, {"primary_monitor"}, {"request_user_attention"}, {"scale_factor"},
    {"scene_identifier"}, {"set_always_on_bottom"}, {"set_always_on_top"}, {"set_background_color"},
    {"set_badge_count"}, {"set_badge_label"}, {"set_closable"}, {"set_content_protected"},
    {"set_cursor_grab"}, {"set_cursor_icon"}, {"set_cursor_position"}, {"set_cursor_visible"},
    {"set_decorations"}, {"set_effects"}, {"set_enabled"}, {"set_focus"}, {"set_focusable"},
    {"set_fullscreen"}, {"set_icon"}, {"set_ignore_cursor_events"}, {"set_max_size"}, {"set_maximizable"},
    {"set_min_size"}, {"set_minimizable"}, {"set_overlay_icon"}, {"set_parent"}, {"set_position"},
    {"set_prevent_overflow"}, {"set_progress_bar"}, {"set_resizable"}, {"set_resize_increments"},
    {"set_shadow"}, {"set_simple_fullscreen"}, {"set_size"}, {"set_size_constraints"}, {"set_skip_pager"},
    {"set_skip_taskbar"}, {"set_theme"}, {"set_title"}, {"set_title_bar_style"},
    {"set_traffic_light_position"}, {"set_visible_on_all_workspaces"}, {"show"}, {"start_dragging"},
    {"start_resize_dragging"}, {"theme"}, {"title"}, {"toggle_maximize"}, {"unmaximize"}, {"unminimize"},
};
// 28 of the 83 window commands. A command added to the table above stays refused until it is
// listed here too.
const std::vector<std::string_view> kWindowDefault = {
    "activity_name", "available_monitors", "current_monitor", "cursor_position", "get_all_windows",
    "inner_position", "inner_size", "internal_toggle_maximize", "is_always_on_top", "is_closable",
    "is_decorated", "is_enabled", "is_focused", "is_fullscreen", "is_maximizable", "is_maximized",
    "is_minimizable", "is_minimized", "is_resizable", "is_visible", "monitor_from_point", "outer_position",
    "outer_size", "primary_monitor", "scale_factor", "scene_identifier", "theme", "title",
};

const std::vector<CommandEntry> kAutostartCommands = {{"disable"}, {"enable"}, {"is_enabled"}};

// "ask" and "confirm" are message dialogs with other buttons: their
// permissions govern the `message` command.
const std::vector<CommandEntry> kDialogCommands = {
    {"ask", "message"}, {"confirm", "message"}, {"message"}, {"open"}, {"save"},
};
// "confirm" is left out, yet `message` is reachable through both "ask" and "message".
const std::vector<std::string_view> kDialogDefault = {"ask", "message", "open", "save"};

// The default set's order numbers the fetch commands' scopes.
const std::vector<CommandEntry> kHttpCommands = {
    {"fetch"}, {"fetch_cancel"}, {"fetch_cancel_body"}, {"fetch_read_body"}, {"fetch_send"},
};
// The order differs from the table above: `fetch_cancel_body` is third there and last here. Scope
// ids 1 to 5 follow this list, so reordering it renumbers them.
const std::vector<std::string_view> kHttpDefault = {
    "fetch", "fetch_cancel", "fetch_send", "fetch_read_body", "fetch_cancel_body",
};

const std::vector<CommandEntry> kKeyringCommands = {{"delete"}, {"get"}, {"set"}};

const std::vector<CommandEntry> kProcessCommands = {{"exit"}, {"restart"}};

const std::vector<CommandEntry> kUpdaterCommands = {
    {"check"}, {"download"}, {"download_and_install"}, {"install"},
};

const std::vector<CommandEntry> kWindowStateCommands = {{"filename"}, {"restore_state"}, {"save_window_state"}};

// Listed in name order. Each table is copied into its entry, and each call builds the list anew.
std::vector<ManifestEntry> manifest_entries() {
  return {
      {"autostart", kAutostartCommands, allow_all(kAutostartCommands)},
      {"core:app", kAppCommands, kAppDefault},
      {"core:event", kEventCommands, allow_all(kEventCommands)},
      {"core:image", kImageCommands, allow_all(kImageCommands)},
      {"core:menu", kMenuCommands, allow_all(kMenuCommands)},
      {"core:path", kPathCommands, allow_all(kPathCommands)},
      {"core:resources", kResourcesCommands, allow_all(kResourcesCommands)},
      {"core:tray", kTrayCommands, allow_all(kTrayCommands)},
      {"core:webview", kWebviewCommands, kWebviewDefault},
      {"core:window", kWindowCommands, kWindowDefault},
      {"dialog", kDialogCommands, kDialogDefault},
      {"http", kHttpCommands, kHttpDefault},
      {"keyring", kKeyringCommands, allow_all(kKeyringCommands)},
      {"process", kProcessCommands, allow_all(kProcessCommands)},
      {"updater", kUpdaterCommands, allow_all(kUpdaterCommands)},
      {"window-state", kWindowStateCommands, allow_all(kWindowStateCommands)},
  };
}

shell::PermissionManifest build_manifest(const ManifestEntry& entry) {
  shell::PermissionManifest manifest;
  for (const auto& command : entry.commands) {
    // An entry without its own command governs the one it is named after. For {"ask", "message"}
    // this is "message", so "allow-ask" and "deny-ask" both act on `message`.
    const std::string governed(command.command.empty() ? command.name : command.command);
    // The first inner list holds allowed commands and the second denied ones; the deny permission
    // below fills them the other way round.
    manifest.permissions["allow-" + hyphenated(command.name)] = {{governed}, {}};
    manifest.permissions["deny-" + hyphenated(command.name)] = {{}, {governed}};
  }
  shell::PermissionSet defaults;
  // Default sets consist of allow permissions only; a deny permission takes effect only where a
  // capability names it.
  for (const auto& name : entry.default_set) defaults.permissions.push_back("allow-" + hyphenated(name));
  manifest.default_set = std::move(defaults);
  return manifest;
}

}  // namespace

shell::PermissionCatalogue permission_catalogue() {
  shell::PermissionCatalogue catalogue;
  // Gathered in a pass of its own, because "core" is added ahead of the manifests whose defaults
  // it lists.
  std::vector<std::string> core_defaults;
  for (const auto& entry : manifest_entries()) {
    // The colon is part of the prefix, so only the sub-manifests match: "core:app" contributes
    // "core:app:default".
    if (entry.manifest.starts_with("core:")) core_defaults.push_back(std::string(entry.manifest) + ":default");
  }
  // Built in name order, "core" (which only gathers the core defaults) in its place.
  for (const auto& entry : manifest_entries()) {
    // The first "core:" entry marks the place for "core". If it were renamed or removed, this
    // condition would have to change with it, or the catalogue would have no "core" and
    // "core:default" would not resolve.
    if (entry.manifest == "core:app") {
      shell::PermissionManifest core;
      core.default_set = shell::PermissionSet{core_defaults};
      catalogue.emplace("core", std::move(core));
    }
    // Manifest names serve as keys, so they must be distinct in manifest_entries().
    catalogue.emplace(std::string(entry.manifest), build_manifest(entry));
  }
  return catalogue;
}

}  // namespace tarnwick
