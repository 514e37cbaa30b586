/*
 * Checks the navigation rule as a table: each row gives an address, whether a new window was asked
 * for, and the decision expected with "app" as the local scheme. One parameterised test body runs
 * over all the rows.
 */
#include "navigation_policy.h"

#include <gtest/gtest.h>

namespace shell {
namespace {

struct Case {
  const char* url;
  bool new_window;
  NavigationDecision decision;
};

class NavigationPolicyTest : public ::testing::TestWithParam<Case> {};

TEST_P(NavigationPolicyTest, KeepsTheWindowOnTheLocalOriginAndHandsWebAndMailLinksOut) {
  const Case& c = GetParam();
  // Prints the address on failure, because the generated test names carry just the row's index.
  EXPECT_EQ(decide_navigation(c.url, "app", c.new_window), c.decision) << c.url << (c.new_window ? " (new window)" : "");
}

constexpr auto kLoad = NavigationDecision::kLoad;
constexpr auto kOut = NavigationDecision::kOpenExternally;
constexpr auto kIgnore = NavigationDecision::kIgnore;

INSTANTIATE_TEST_SUITE_P(
    Rules, NavigationPolicyTest,
    ::testing::Values(Case{"app://localhost/index.html#/chat/n1", false, kLoad},
                      Case{"app://localhost", false, kLoad},
                      Case{"APP://LOCALHOST/index.html", false, kLoad},
                      Case{"app://localhost.evil.example/index.html", false, kIgnore},
                      Case{"app://other/index.html", false, kIgnore},
                      Case{"app://localhost/index.html", true, kIgnore},
                      Case{"https://example.com/a?b=1", false, kOut},
                      Case{"HTTP://example.com", false, kOut},
                      Case{"https://example.com/", true, kOut},
                      Case{"mailto:someone@example.com", true, kOut},
                      Case{"about:srcdoc", false, kLoad},
                      Case{"about:blank", true, kIgnore},
                      Case{"data:text/html,hi", false, kLoad},
                      Case{"blob:app://localhost/1234", false, kLoad},
                      Case{"file:///etc/passwd", false, kIgnore},
                      Case{"javascript:alert(1)", false, kIgnore},
                      Case{"ftp://example.com/file", false, kIgnore},
                      Case{"tel:123", false, kIgnore},
                      Case{"no-scheme", false, kIgnore}));

}  // namespace
}  // namespace shell
