/*
 * Checks which addresses are admitted and the exact script text that publishes one.
 */
#include "test_sync_server.h"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

TEST(TestSyncServer, AcceptsOnlyALoopbackAddressWithAPort) {
  // "127.0.0.1.evil.example" is refused because the prefix wants a colon right after the address,
  // and "localhost" because names are not resolved.
  const std::pair<const char*, bool> cases[] = {
      {"http://127.0.0.1:40123", true},  {"http://127.0.0.1:1", true},
      {"", false},                       {"http://127.0.0.1", false},
      {"http://127.0.0.1:", false},      {"http://127.0.0.1:0", false},
      {"http://127.0.0.1:70000", false}, {"http://127.0.0.1:80/v3", false},
      {"https://evil.example:443", false}, {"http://127.0.0.1.evil.example:80", false},
      {"http://localhost:8080", false},
  };
  for (const auto& [value, accepted] : cases) {
    EXPECT_EQ(loopback_server_address(value).has_value(), accepted) << value;
  }
}

TEST(TestSyncServer, PublishesTheAddressAsAPageGlobal) {
  const auto plugin = test_sync_server_plugin("http://127.0.0.1:40123");
  // Compares whole strings, so a change of spacing or quoting in the script fails here too.
  EXPECT_EQ(plugin->page_scripts(),
            std::vector<std::string>{
                R"(Object.defineProperty(window, "__TARNWICK_API_BASE__", {value: "http://127.0.0.1:40123"});)"});
}

}  // namespace
}  // namespace tarnwick
