// Screenshots of the real window for a person to look at, and the data
// folder that opens the window at a chosen size.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "program_session.h"
#include "test_support/temp_dir.h"

namespace e2e {

// A fresh data folder whose window state opens `main` at `width` × `height`.
std::shared_ptr<test_support::TempDir> home_with_window(int width, int height);

// A screenshot (PNG) of what was painted: the DOM may be a frame ahead of
// the screen, so it waits two animation frames first.
std::vector<std::uint8_t> painted_screenshot(ProgramSession& program);

// Writes `png` to test-artifacts/screenshots/`name` (git-ignored).
void save_screenshot(const std::vector<std::uint8_t>& png, const std::string& name);

}  // namespace e2e
