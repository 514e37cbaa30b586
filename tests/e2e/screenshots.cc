/*
 * Writes the window state a program is started with, and turns what its window shows into PNG
 * files; bytes from painted_screenshot can go straight to save_screenshot.
 */
#include "screenshots.h"

#include <filesystem>
#include <fstream>

namespace e2e {

std::shared_ptr<test_support::TempDir> home_with_window(int width, int height) {
  auto home = std::make_shared<test_support::TempDir>();
  const fs::path app_data = home->path() / "data" / "com.morvelan.tarnwick";
  fs::create_directories(app_data);
  // The stream is a temporary, so the file is flushed and closed when this statement ends, before
  // the caller gets the folder.
  std::ofstream(app_data / ".window-state.json")
      << Json{{"main", {{"x", 0}, {"y", 0}, {"width", width}, {"height", height}, {"visible", true}}}}.dump();
  return home;
}

std::vector<std::uint8_t> painted_screenshot(ProgramSession& program) {
  // A frame callback requested inside another runs one frame later, after the first has had its
  // turn to paint; the 50 ms timer then adds slack.
  program.execute_async("requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(done, 50)));");
  return program.screenshot_png();
}

void save_screenshot(const std::vector<std::uint8_t>& png, const std::string& name) {
  const fs::path folder = fs::path(TARNWICK_TEST_ARTIFACTS_DIR) / "screenshots";
  fs::create_directories(folder);
  std::ofstream(folder / name, std::ios::binary)
      .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
}

}  // namespace e2e
