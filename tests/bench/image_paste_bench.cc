// Benchmark of inserting a photo (not a test): a 12 MP JPEG (4000 × 3000)
// from the moment it is handed over, as a paste does, to its thumbnail
// drawn by the image view, median of 5, next to what the same page needs at
// least for it in the same run: decode, a 2048 × 1536 draw and a JPEG
// encode (target: at most 1.3 times that floor). Signed out, so nothing is
// uploaded; the photo is made in the page before each timing.
#include <cstdio>
#include <vector>

#include "program_session.h"
#include "test_support/median.h"

using namespace std::chrono_literals;

namespace {

constexpr int kRuns = 5;
constexpr double kTarget = 1.3;

}  // namespace

int main() {
  e2e::ProgramSession::Options options;
  options.home = e2e::home_with_window(1280, 860);
  auto program = e2e::ProgramSession::start(options);
  program->wait_until_settled();
  program->execute("location.href = new URL('/e2e-pages/media.html?scheme=light', location.href).href;");
  program->wait_for("!!window.__media && !!document.querySelector('[data-media-page]')");

  std::vector<double> paste;
  std::vector<double> floor;
  double size_mb = 0;
  // One run first, unmeasured: the page probes its encoder once per load.
  for (int run = 0; run <= kRuns; ++run) {
    const e2e::Json timed = program->execute_async(
        "window.__media.timeImagePaste(4000, 3000).then(done, (error) => done({ error: String(error) }));");
    if (timed.contains("error")) {
      std::fprintf(stderr, "image paste failed: %s\n", timed["error"].dump().c_str());
      return 1;
    }
    if (run == 0) continue;
    paste.push_back(timed["pasteMs"].get<double>());
    floor.push_back(timed["floorMs"].get<double>());
    size_mb = timed["sizeBytes"].get<double>() / (1024.0 * 1024.0);
  }
  const double paste_ms = test_support::median(paste);
  const double floor_ms = test_support::median(floor);
  const double ratio = paste_ms / floor_ms;
  std::printf("12 MP JPEG (%.1f MB) paste to thumbnail: median %.0f ms of %d\n", size_mb, paste_ms, kRuns);
  std::printf("same page's decode + 2048x1536 draw + JPEG encode: median %.0f ms\n", floor_ms);
  std::printf("ratio %.2f (target <= %.1f): %s\n", ratio, kTarget, ratio <= kTarget ? "met" : "MISSED");
  return 0;
}
