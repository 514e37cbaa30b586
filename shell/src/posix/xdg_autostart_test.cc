/*
 * Checks the text of a desktop entry: the path with a space stays one quoted argument, and the
 * quote and dollar sign in the last argument gain backslashes.
 */
#include "posix/xdg_autostart.h"

#include <gtest/gtest.h>

namespace shell::platform {
namespace {

TEST(Autostart, EntryQuotesTheProgramAndItsArguments) {
  const std::string text = autostart_entry_text("Tarnwick", "/opt/My Apps/tarnwick_desktop", {"--minimized", "a\"b$c"});
  EXPECT_NE(text.find("[Desktop Entry]\nType=Application\nName=Tarnwick\n"), std::string::npos);
  EXPECT_NE(text.find("Exec=\"/opt/My Apps/tarnwick_desktop\" \"--minimized\" \"a\\\"b\\$c\"\n"), std::string::npos) << text;
}

}  // namespace
}  // namespace shell::platform
