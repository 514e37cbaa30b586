/*
 * Checks the resolved authority from two sides: its contents against the command list written out
 * in kAllowed, and the decisions of shell::admit_plugin_command for calls from several windows and
 * origins. The fixture builds the catalogue and resolves the capability afresh for each test. The
 * last test looks at the catalogue itself, before any resolving. A change to a default set in the
 * catalogue needs the matching change in kAllowed.
 */
#include "config/command_allow_list.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "config/permission_catalogue.h"

namespace tarnwick {
namespace {

// The commands the program's pages may call, by plug-in.
const std::map<std::string, std::string> kAllowed = {
    {"app",
     "bundle_type identifier name register_listener remove_listener supports_multiple_windows version "
     "shell_version"},
    {"autostart", "disable enable is_enabled"},
    {"dialog", "message open save"},
    {"event", "emit emit_to listen unlisten"},
    {"http", "fetch fetch_cancel fetch_cancel_body fetch_read_body fetch_send"},
    {"keyring", "delete get set"},
    {"image", "from_bytes from_path new rgba size"},
    {"menu",
     "append create_default get insert is_checked is_enabled items new popup prepend remove remove_at "
     "set_accelerator set_as_app_menu set_as_help_menu_for_nsapp set_as_window_menu "
     "set_as_windows_menu_for_nsapp set_checked set_enabled set_icon set_text text"},
    {"path", "basename dirname extname is_absolute join normalize resolve resolve_directory resolve_external_bin"},
    {"process", "exit restart"},
    {"resources", "close"},
    {"tray",
     "get_by_id new remove_by_id set_icon set_icon_as_template set_icon_templated set_icon_with_as_template "
     "set_menu set_native_icon set_show_menu_on_left_click set_show_menu_on_right_click set_temp_dir_path "
     "set_title set_tooltip set_visible show_menu"},
    {"updater", "check download download_and_install install"},
    {"webview", "get_all_webviews internal_toggle_devtools webview_position webview_size"},
    {"window",
     "activity_name available_monitors current_monitor cursor_position get_all_windows inner_position "
     "inner_size internal_toggle_maximize is_always_on_top is_closable is_decorated is_enabled is_focused "
     "is_fullscreen is_maximizable is_maximized is_minimizable is_minimized is_resizable is_visible "
     "monitor_from_point outer_position outer_size primary_monitor scale_factor scene_identifier theme title"},
    {"window-state", "filename restore_state save_window_state"},
};

// Splits each list at white space and builds full names: plug-in "app" and word "version" give
// "plugin:app|version". Where a list spans several literals, the space at the end of each piece
// keeps two names from fusing into one.
std::set<std::string> allowed_names() {
  std::set<std::string> names;
  for (const auto& [plugin, commands] : kAllowed) {
    std::istringstream words(commands);
    for (std::string command; words >> command;) names.insert("plugin:" + plugin + "|" + command);
  }
  return names;
}

// A call from the window `main` on the program's own page. The refusal cases below vary the
// labels, the URL and the final flag, which is true for the local origin.
const shell::CallOrigin kMainLocal{"main", "main", "app://localhost/index.html", true};

class CommandAllowList : public ::testing::Test {
 protected:
  // Must stay declared before acl_: members are initialised in declaration order, and acl_ is
  // resolved from this one.
  shell::PermissionCatalogue catalogue_ = permission_catalogue();
  shell::ResolvedAcl acl_ = resolve_authority(catalogue_);
};

TEST_F(CommandAllowList, HoldsExactlyTheDefaultCommandsWithOneLocalMainGrantEach) {
  std::set<std::string> listed;
  for (const auto& [name, grants] : acl_.allowed) {
    listed.insert(name);
    // Holds for "plugin:dialog|message" too, although two default permissions, "allow-ask" and
    // "allow-message", lead to it.
    ASSERT_EQ(grants.size(), 1u) << name;
    const auto& grant = grants[0];
    EXPECT_EQ(grant.context, shell::ExecutionContext::kLocal) << name;
    EXPECT_EQ(grant.windows, std::vector<std::string>{"main"}) << name;
    EXPECT_TRUE(grant.webviews.empty()) << name;
    EXPECT_TRUE(grant.remote_urls.empty()) << name;
    // The capability gives a scope to the http permissions alone, so only the fetch commands may
    // have an id.
    EXPECT_EQ(grant.scope_id.has_value(), name.starts_with("plugin:http|")) << name;
  }
  // Comparing whole sets catches a missing command as well as an extra one.
  EXPECT_EQ(listed, allowed_names());
  EXPECT_TRUE(acl_.denied.empty());
  EXPECT_FALSE(acl_.has_app_manifest);
}

TEST_F(CommandAllowList, AdmitsEveryListedCommandFromMainOnTheLocalOrigin) {
  for (const auto& name : allowed_names()) {
    EXPECT_TRUE(shell::admit_plugin_command(acl_, name, kMainLocal).ok()) << name;
  }
}

TEST_F(CommandAllowList, RefusesOtherCommandsWindowsAndOrigins) {
  struct Case {
    std::string command;
    shell::CallOrigin origin;
  };
  // The first group calls from the right place but names a command outside the default sets, one
  // of an unregistered plug-in, or a name with a trailing space. "plugin:dialog|ask" is refused
  // although "allow-ask" is granted, because that permission governs `message`. The second group
  // takes granted commands and changes the caller: another window, "main2" to rule out prefix
  // matching, or an origin that is not local, including the development server's address.
  const Case cases[] = {
      {"plugin:window|set_size", kMainLocal},
      {"plugin:window|close", kMainLocal},
      {"plugin:window|create", kMainLocal},
      {"plugin:webview|create_webview_window", kMainLocal},
      {"plugin:dialog|ask", kMainLocal},
      {"plugin:app|app_hide", kMainLocal},
      {"plugin:shell|open", kMainLocal},
      {"plugin:app|version ", kMainLocal},
      {"plugin:app|version", {"settings", "settings", "app://localhost/index.html", true}},
      {"plugin:app|version", {"main2", "main2", "app://localhost/index.html", true}},
      {"plugin:app|version", {"main", "main", "https://evil.example/", false}},
      {"plugin:http|fetch", {"main", "main", "http://127.0.0.1:5173/", false}},
      {"plugin:keyring|get", {"main", "main", "https://evil.example/", false}},
      {"plugin:keyring|get", {"settings", "settings", "app://localhost/index.html", true}},
  };
  for (const auto& c : cases) {
    auto admitted = shell::admit_plugin_command(acl_, c.command, c.origin);
    // Stops here on an admitted call, since error() is only meaningful for a refusal.
    ASSERT_FALSE(admitted.ok()) << c.command << " from " << c.origin.window_label;
    // The name is quoted unchanged, so the case with a trailing space expects two spaces before
    // "not".
    EXPECT_EQ(admitted.error().message, "Command " + c.command + " not allowed by ACL");
  }
}

TEST_F(CommandAllowList, FetchCommandsCarryTheUrlScopeUnderFiveIds) {
  // The ids follow the order of the http default set, not the alphabet: `fetch_cancel_body` comes
  // last with 5.
  const std::pair<std::string, int> ids[] = {
      {"plugin:http|fetch", 1},       {"plugin:http|fetch_cancel", 2},      {"plugin:http|fetch_send", 3},
      {"plugin:http|fetch_read_body", 4}, {"plugin:http|fetch_cancel_body", 5},
  };
  // One scope per command, even though all five have the same content.
  ASSERT_EQ(acl_.scopes.size(), 5u);
  const shell::Json allow = shell::Json::array({{{"url", "https://*:*"}}, {{"url", "http://*:*"}}});
  for (const auto& [command, id] : ids) {
    EXPECT_EQ(acl_.allowed.at(command)[0].scope_id, id) << command;
    auto admitted = shell::admit_plugin_command(acl_, command, kMainLocal);
    // Two conditions: the call is admitted, and it carries a scope. Both must hold before the
    // scope is dereferenced.
    ASSERT_TRUE(admitted.ok() && admitted->has_value()) << command;
    EXPECT_EQ((*admitted)->allow, allow) << command;
    EXPECT_TRUE((*admitted)->deny.empty()) << command;
  }
}

TEST_F(CommandAllowList, CatalogueHasAnAllowAndADenyPermissionPerCommand) {
  // Compared with the keys in the catalogue's iteration order, so a new manifest has to be
  // inserted at its sorted place.
  const std::vector<std::string> names = {
      "autostart",  "core",          "core:app",   "core:event",  "core:image",  "core:menu",
      "core:path",  "core:resources", "core:tray",  "core:webview", "core:window", "dialog",
      "http",       "keyring",       "process",    "updater",     "window-state"};
  std::vector<std::string> keys;
  size_t permissions = 0;
  for (const auto& [name, manifest] : catalogue_) {
    keys.push_back(name);
    ASSERT_TRUE(manifest.default_set.has_value()) << name;
    EXPECT_TRUE(manifest.sets.empty()) << name;
    for (const auto& [identifier, permission] : manifest.permissions) {
      ++permissions;
      const bool allows = identifier.starts_with("allow-");
      ASSERT_TRUE(allows || identifier.starts_with("deny-")) << identifier;
      const auto& commands = allows ? permission.allow : permission.deny;
      EXPECT_EQ(commands.size(), 1u) << identifier;
      EXPECT_TRUE((allows ? permission.deny : permission.allow).empty()) << identifier;
      // Swaps the prefix to find the counterpart: "allow-" has six characters and "deny-" five, so
      // "allow-ask" looks for "deny-ask".
      const std::string pair = allows ? "deny-" + identifier.substr(6) : "allow-" + identifier.substr(5);
      EXPECT_EQ(manifest.permissions.count(pair), 1u) << identifier;
    }
  }
  EXPECT_EQ(keys, names);
  // The tables hold 197 command entries, 83 of them for windows, and each yields an allow and a
  // deny permission.
  EXPECT_EQ(permissions, 394u);
  // "core" grants nothing itself; its default set only points to the defaults of the nine "core:"
  // manifests.
  EXPECT_TRUE(catalogue_.at("core").permissions.empty());
  EXPECT_EQ(catalogue_.at("core").default_set->permissions,
            (std::vector<std::string>{"core:app:default", "core:event:default", "core:image:default",
                                      "core:menu:default", "core:path:default", "core:resources:default",
                                      "core:tray:default", "core:webview:default", "core:window:default"}));
  // Two of the dialog's four default permissions lead to `message`.
  EXPECT_EQ(catalogue_.at("dialog").default_set->permissions.size(), 4u);
  EXPECT_EQ(catalogue_.at("dialog").permissions.at("allow-ask").allow, std::vector<std::string>{"message"});
}

}  // namespace
}  // namespace tarnwick
