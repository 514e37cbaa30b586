/*
 * Exercises command admission and glob matching on a small access list with one unscoped and one
 * scoped command, both granted to the window "main".
 */
#include "shell/acl.h"

#include <gtest/gtest.h>

namespace shell {
namespace {

ResolvedAcl one_command_acl() {
  ResolvedAcl acl;
  acl.allowed["plugin:app|version"] = {Grant{.windows = {"main"}}};
  acl.allowed["plugin:http|fetch"] = {Grant{.windows = {"main"}, .scope_id = 1}};
  // The key must equal the scope_id above; otherwise the fetch would be admitted with an empty
  // scope and allow[0] would not exist.
  acl.scopes[1] = Scope{Json::array({{{"url", "https://*:*"}}}), Json::array()};
  return acl;
}

TEST(Acl, AdmitsListedCommandFromMainWindowOfLocalOrigin) {
  auto acl = one_command_acl();
  CallOrigin origin{"main", "main", "tarnwick://localhost/", true};
  auto admitted = admit_plugin_command(acl, "plugin:app|version", origin);
  ASSERT_TRUE(admitted.ok());
  EXPECT_FALSE(admitted.value().has_value());
  auto scoped = admit_plugin_command(acl, "plugin:http|fetch", origin);
  ASSERT_TRUE(scoped.ok());
  ASSERT_TRUE(scoped.value().has_value());
  EXPECT_EQ(scoped.value()->allow[0]["url"], "https://*:*");
}

TEST(Acl, RefusesOtherNamesWindowsAndOrigins) {
  auto acl = one_command_acl();
  struct Case {
    std::string command;
    CallOrigin origin;
  };
  // Each case breaks one condition: a command with no grant, a window label outside the grant,
  // then a page that is not local.
  const Case cases[] = {
      {"plugin:window|set_size", {"main", "main", "tarnwick://localhost/", true}},
      {"plugin:app|version", {"other", "other", "tarnwick://localhost/", true}},
      {"plugin:app|version", {"main", "main", "https://example.com/", false}},
  };
  for (const auto& c : cases) {
    auto result = admit_plugin_command(acl, c.command, c.origin);
    ASSERT_FALSE(result.ok()) << c.command;
    EXPECT_EQ(result.error().message, "Command " + c.command + " not allowed by ACL");
  }
}

TEST(Acl, GlobMatching) {
  EXPECT_TRUE(glob_match("main", "main"));
  EXPECT_FALSE(glob_match("main", "main2"));
  // The first star takes "a.example" and the second "8443"; the colon between them has to be
  // present.
  EXPECT_TRUE(glob_match("https://*:*", "https://a.example:8443"));
  // Leftover stars match nothing, so empty text passes.
  EXPECT_TRUE(glob_match("*", ""));
  EXPECT_FALSE(glob_match("a*b", "ac"));
}

}  // namespace
}  // namespace shell
