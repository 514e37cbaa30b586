/*
 * Resolves capabilities against a small hand-made catalogue and checks the resulting command
 * tables, scope ids and refusals. The catalogue is built so that nested sets, duplicate commands
 * and a set that includes itself all occur.
 */
#include "shell/permissions.h"

#include <gtest/gtest.h>

namespace shell {
namespace {

PermissionCatalogue small_catalogue() {
  PermissionCatalogue catalogue;
  auto& app = catalogue["core:app"];
  app.permissions["allow-version"] = {{"version"}, {}};
  app.permissions["allow-name"] = {{"name"}, {}};
  app.permissions["deny-name"] = {{}, {"name"}};
  app.default_set = PermissionSet{{"allow-version"}};
  auto& core = catalogue["core"];
  core.default_set = PermissionSet{{"core:app:default"}};
  auto& net = catalogue["net"];
  net.permissions["allow-get"] = {{"get"}, {}};
  net.permissions["allow-post"] = {{"post"}, {}};
  net.permissions["allow-ask"] = {{"get"}, {}};  // a second way to the same command
  net.default_set = PermissionSet{{"allow-get", "allow-ask", "allow-post"}};
  // Names itself, so that resolving "net:loop" must end in an error and not in endless recursion.
  net.sets["loop"] = PermissionSet{{"net:loop"}};
  return catalogue;
}

Capability main_window(std::vector<CapabilityPermission> permissions) {
  Capability capability;
  capability.windows = {"main"};
  capability.permissions = std::move(permissions);
  return capability;
}

TEST(Permissions, ExpandsNestedDefaultSetsIntoPluginCommands) {
  // The path is "core:default", then "core:app:default", then "core:app:allow-version", which ends
  // as the single command "plugin:app|version".
  auto acl = resolve_capabilities(small_catalogue(), {main_window({{"core:default", {}}})});
  ASSERT_TRUE(acl.ok()) << acl.error().message;
  ASSERT_EQ(acl->allowed.size(), 1u);
  const auto& grants = acl->allowed.at("plugin:app|version");
  ASSERT_EQ(grants.size(), 1u);
  EXPECT_EQ(grants[0].windows, std::vector<std::string>{"main"});
  EXPECT_EQ(grants[0].context, ExecutionContext::kLocal);
  EXPECT_FALSE(grants[0].scope_id.has_value());
  EXPECT_TRUE(acl->denied.empty());
  EXPECT_TRUE(acl->scopes.empty());
}

// "net:default" reaches "get" through both allow-get and allow-ask. The second hit adds no grant
// and draws no id, so "get" has scope 1 and "post" has scope 2.
TEST(Permissions, ScopedEntryGivesEachCommandItsOwnScopeIdOnce) {
  Scope scope{Json::array({{{"url", "https://*:*"}}}), Json::array()};
  auto acl = resolve_capabilities(small_catalogue(), {main_window({{"net:default", scope}})});
  ASSERT_TRUE(acl.ok()) << acl.error().message;
  ASSERT_EQ(acl->allowed.at("plugin:net|get").size(), 1u);
  EXPECT_EQ(acl->allowed.at("plugin:net|get")[0].scope_id, 1);
  EXPECT_EQ(acl->allowed.at("plugin:net|post")[0].scope_id, 2);
  ASSERT_EQ(acl->scopes.size(), 2u);
  EXPECT_EQ(acl->scopes.at(2).allow, scope.allow);
}

// The same command may stand in both tables at once; resolution keeps both, and the choice between
// them falls at admission.
TEST(Permissions, DenyingPermissionsFillTheDeniedTable) {
  auto acl = resolve_capabilities(small_catalogue(),
                                  {main_window({{"core:app:allow-name", {}}, {"core:app:deny-name", {}}})});
  ASSERT_TRUE(acl.ok());
  EXPECT_EQ(acl->allowed.count("plugin:app|name"), 1u);
  EXPECT_EQ(acl->denied.count("plugin:app|name"), 1u);
  // The shell's admission lets the denial win.
  CallOrigin origin{"main", "main", "app://localhost/", true};
  EXPECT_FALSE(admit_plugin_command(*acl, "plugin:app|name", origin).ok());
}

TEST(Permissions, RefusesIdentifiersThatNameNothing) {
  // Each identifier fails at a different step: no such permission in a known manifest, no such
  // manifest, no colon at all, and a set that includes itself.
  for (const std::string identifier : {"core:app:allow-title", "nothing:default", "version", "net:loop"}) {
    auto acl = resolve_capabilities(small_catalogue(), {main_window({{identifier, {}}})});
    EXPECT_FALSE(acl.ok()) << identifier;
  }
}

}  // namespace
}  // namespace shell
