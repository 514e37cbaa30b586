// The keyring plug-in in the real program, against a GNOME Keyring daemon on
// the session's bus.
#include <gtest/gtest.h>

#include "program_session.h"
#include "test_support/program_run.h"

namespace e2e {
namespace {

// Drives the plug-in's get, set and delete commands and checks their JSON answers, where "ok"
// carries the result and "err" a message. What was stored is also read through a separate client,
// so a plug-in that merely remembered values in memory would fail. The name and this identifier
// are the attributes that the outside lookup searches by.
constexpr char kIdentifier[] = "com.morvelan.tarnwick";

// What another keyring client (secret-tool) finds under the program's name.
std::string looked_up(const ProgramSession& program, const std::string& name) {
  // Running with the program's own environment puts the tool on the same session bus. A failed run
  // yields an empty string, the same as a secret that is not there.
  const auto run = test_support::run_program("/usr/bin/secret-tool",
                                             {"lookup", "application", kIdentifier, "name", name},
                                             program.environment());
  return run.exit_code == 0 ? run.out : "";
}

TEST(Keyring, StoresReadsAndDeletesASecretInTheDesktopKeyring) {
  auto program = ProgramSession::start();
  // A name with no secret answers ok with null, not an error. The extra parentheses keep the
  // commas inside the braces from splitting the macro's arguments.
  EXPECT_EQ(program->invoke("plugin:keyring|get", {{"name", "probe"}}), (Json{{"ok", nullptr}}));
  EXPECT_EQ(program->invoke("plugin:keyring|set", {{"name", "probe"}, {"secret", "s3cret ✓"}}),
            (Json{{"ok", nullptr}}));
  EXPECT_EQ(program->invoke("plugin:keyring|get", {{"name", "probe"}}), (Json{{"ok", "s3cret ✓"}}));
  EXPECT_EQ(looked_up(*program, "probe"), "s3cret ✓");

  // Setting an existing name replaces its secret.
  EXPECT_EQ(program->invoke("plugin:keyring|set", {{"name", "probe"}, {"secret", "second"}}),
            (Json{{"ok", nullptr}}));
  EXPECT_EQ(program->invoke("plugin:keyring|get", {{"name", "probe"}}), (Json{{"ok", "second"}}));

  EXPECT_EQ(program->invoke("plugin:keyring|delete", {{"name", "probe"}}), (Json{{"ok", nullptr}}));
  // Deleting again still succeeds, so callers need not check for existence first.
  EXPECT_EQ(program->invoke("plugin:keyring|delete", {{"name", "probe"}}), (Json{{"ok", nullptr}}));
  EXPECT_EQ(program->invoke("plugin:keyring|get", {{"name", "probe"}}), (Json{{"ok", nullptr}}));
  EXPECT_EQ(looked_up(*program, "probe"), "");
}

TEST(Keyring, KeepsSecretsAcrossARestartOnTheSameHome) {
  // Held outside the block so that the directory outlives the first program, which ends with the
  // block before the second one starts.
  auto home = std::make_shared<test_support::TempDir>();
  {
    auto program = ProgramSession::start({.home = home});
    ASSERT_EQ(program->invoke("plugin:keyring|set", {{"name", "kept"}, {"secret", "value"}}),
              (Json{{"ok", nullptr}}));
  }
  auto program = ProgramSession::start({.home = home});
  EXPECT_EQ(program->invoke("plugin:keyring|get", {{"name", "kept"}}), (Json{{"ok", "value"}}));
}

TEST(Keyring, RefusesBadArguments) {
  auto program = ProgramSession::start();
  // In order: no name, an empty name, a 129-character name, no secret, a secret that is a number,
  // and a name that is a number.
  const std::pair<std::string, Json> cases[] = {
      {"plugin:keyring|get", Json::object()},
      {"plugin:keyring|get", {{"name", ""}}},
      {"plugin:keyring|get", {{"name", std::string(129, 'n')}}},
      {"plugin:keyring|set", {{"name", "n"}}},
      {"plugin:keyring|set", {{"name", "n"}, {"secret", 5}}},
      {"plugin:keyring|delete", {{"name", 7}}},
  };
  for (const auto& [command, args] : cases) {
    const Json answer = program->invoke(command, args);
    // Must stop the test here, since indexing a const Json by a missing key is undefined.
    ASSERT_TRUE(answer.contains("err")) << command << " " << args.dump();
    EXPECT_TRUE(answer["err"].get<std::string>().starts_with("invalid args")) << answer.dump();
  }
}

}  // namespace
}  // namespace e2e
