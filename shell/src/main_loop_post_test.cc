/*
 * Checks that a worker can keep posting while the backend is torn down, without a call reaching
 * the destroyed object. The worker posts in a tight loop through a shared MainLoopPost; the main
 * thread closes it, destroys the backend and compares counts.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "app_impl.h"

namespace shell {
namespace {

// A backend that only counts what reaches its main loop.
class CountingBackend final : public Backend {
 public:
  explicit CountingBackend(std::atomic<int>& posted) : posted_(posted) {}
  Result<void> start(const WebSetup&) override { return {}; }
  Result<Window*> create_window(const WindowConfig&, WindowHooks) override { return nullptr; }
  std::vector<Window*> windows() override { return {}; }
  void run() override {}
  void quit() override {}
  void post(std::function<void()>) override { ++posted_; }
  Result<void> build_tray(TraySpec, App&) override { return {}; }
  bool tray_visible() const override { return false; }
  void show_message(const MessageDialog&, std::function<void(std::optional<std::size_t>)>) override {}
  void show_file_dialog(const FileDialog&, std::function<void(std::optional<std::vector<std::string>>)>) override {}

 private:
  // Lives outside the backend, so the count can still be read after the backend is destroyed.
  std::atomic<int>& posted_;
};

TEST(MainLoopPost, AWorkerAnsweringWhileTheProgramEndsNeverReachesTheGoneBackend) {
  std::atomic<int> posted = 0;
  auto backend = std::make_unique<CountingBackend>(posted);
  auto main_loop = std::make_shared<MainLoopPost>(*backend);
  std::atomic<bool> go_on = true;
  // The worker holds its own share of the MainLoopPost, which therefore outlasts the backend.
  std::thread worker([main_loop, &go_on] {
    while (go_on) main_loop->post([] {});
  });
  while (posted == 0) std::this_thread::yield();

  main_loop->close();
  // Read after close(), since posts may still count until then.
  const int before_close = posted;
  backend.reset();
  // Posts after the close are dropped, not sent to the destroyed backend.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  go_on = false;
  worker.join();
  EXPECT_EQ(posted, before_close);
}

}  // namespace
}  // namespace shell
