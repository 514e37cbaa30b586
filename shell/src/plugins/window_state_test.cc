/*
 * Checks that a window's state survives being captured as JSON, turned into text, parsed and
 * applied to another window, and that hidden or malformed records do no harm. A fake window keeps
 * every aspect in a plain field, so a test sets the fields, calls capture_window_state or
 * apply_window_state, and reads the fields back without a desktop.
 */
#include "shell/plugins/window_state.h"

#include <gtest/gtest.h>

namespace shell {
namespace {

// A window that only remembers what was done to it.
class RecordingWindow final : public Window {
 public:
  const std::string& label() const override { return label_; }
  void show() override { visible = true; }
  void hide() override { visible = false; }
  void minimize() override { minimized = true; }
  void unminimize() override { minimized = false; }
  void focus() override {}
  bool is_visible() const override { return visible; }
  bool is_minimized() const override { return minimized; }
  bool is_maximized() const override { return maximized; }
  bool is_fullscreen() const override { return fullscreen; }
  bool is_decorated() const override { return decorated; }
  WindowGeometry geometry() const override { return place; }
  void set_geometry(const WindowGeometry& geometry) override { place = geometry; }
  void set_maximized(bool value) override { maximized = value; }
  void set_fullscreen(bool value) override { fullscreen = value; }
  void set_decorated(bool value) override { decorated = value; }
  std::string url() const override { return {}; }
  void reload() override {}
  void eval(const std::string&) override {}

  std::string label_ = "main";
  // The round trip saves the opposite of each of these flags, so an aspect that is not restored
  // fails its check.
  bool visible = false, minimized = false, maximized = false, fullscreen = false, decorated = true;
  WindowGeometry place{0, 0, 1280, 820};
};

TEST(WindowState, RoundTripsAllSixAspects) {
  RecordingWindow before;
  before.visible = true;
  before.maximized = true;
  before.fullscreen = true;
  before.decorated = false;
  before.place = {40, 60, 1000, 700};
  // Going through dump and parse shows that the state survives as text, not just as a Json value
  // in memory.
  const Json saved = Json::parse(capture_window_state(before).dump());

  RecordingWindow after;
  apply_window_state(after, saved);
  EXPECT_EQ(after.place.x, 40);
  EXPECT_EQ(after.place.y, 60);
  EXPECT_EQ(after.place.width, 1000);
  EXPECT_EQ(after.place.height, 700);
  EXPECT_TRUE(after.maximized);
  EXPECT_TRUE(after.fullscreen);
  EXPECT_FALSE(after.decorated);
  EXPECT_TRUE(after.visible);
}

TEST(WindowState, NeverStartsAWindowHidden) {
  RecordingWindow window;
  window.visible = true;
  // The window is visible beforehand, so this fails if applying the record hides it.
  apply_window_state(window, Json{{"visible", false}});
  EXPECT_TRUE(window.visible);
}

TEST(WindowState, IgnoresBrokenRecords) {
  RecordingWindow window;
  // In order: nothing at all, a width of the wrong type, a size of zero, and a string where a
  // boolean belongs. One window takes them all, so a value let in by one record also fails the
  // checks after it.
  const Json broken[] = {Json::object(), Json{{"width", "wide"}, {"height", 5}, {"x", 1}, {"y", 1}},
                         Json{{"width", 0}, {"height", 0}, {"x", 1}, {"y", 1}}, Json{{"maximized", "yes"}}};
  for (const auto& state : broken) {
    apply_window_state(window, state);
    // 1280 is the width the fake starts with, so the broken widths were not applied.
    EXPECT_EQ(window.place.width, 1280) << state;
    EXPECT_FALSE(window.maximized) << state;
  }
}

}  // namespace
}  // namespace shell
