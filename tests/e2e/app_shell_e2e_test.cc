// The front-end's application shell in the real window: the start-up
// placeholder, the home route in both layouts, the storage gate, the colour
// scheme, the crash screen and safe mode. Screenshots of the home page go to
// the git-ignored test-artifacts folder for a person to look at.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "program_session.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;

constexpr char kHomeShown[] =
    "!!document.querySelector('[data-testid=home-page]') && ['', '#/'].includes(location.hash)";
constexpr char kSafeModeBanner[] = "安全模式：已跳过恢复上次打开的笔记";

// How many pixels are close to the product's brand blue (#0284c7).
int brand_pixels(const PngImage& shot) {
  int count = 0;
  for (int y = 0; y < shot.height; ++y) {
    for (int x = 0; x < shot.width; ++x) {
      const Pixel p = shot.at(x, y);
      if (std::abs(p.r - 2) < 24 && std::abs(p.g - 132) < 24 && std::abs(p.b - 199) < 24) ++count;
    }
  }
  return count;
}

bool has_text(ProgramSession& program, const std::string& text) {
  return program.execute("return document.body.innerText.includes(arguments[0]);", Json::array({text})) == true;
}

void click_button(ProgramSession& program, const std::string& label) {
  const Json clicked = program.execute(R"js(
    const button = [...document.querySelectorAll("button")].find((b) => b.textContent.trim() === arguments[0]);
    if (!button) return false;
    button.click();
    return true;
  )js",
                                       Json::array({label}));
  ASSERT_EQ(clicked, true) << "no button " << label;
}

// Makes a folder refuse new entries, for root too (which ignores modes):
// with the immutable flag where the file system has one, else by its mode.
class UnwritableFolder {
 public:
  explicit UnwritableFolder(fs::path folder) : folder_(std::move(folder)) {
    if (geteuid() == 0) {
      immutable_ = set_immutable(true);
    } else {
      fs::permissions(folder_, fs::perms::owner_read | fs::perms::owner_exec, fs::perm_options::replace);
    }
  }
  ~UnwritableFolder() { make_writable(); }

  // Whether creating a file in the folder really fails.
  bool refuses_writes() const {
    const fs::path probe = folder_ / ".probe";
    const int fd = ::open(probe.c_str(), O_CREAT | O_WRONLY, 0600);
    if (fd < 0) return true;
    ::close(fd);
    fs::remove(probe);
    return false;
  }

  void make_writable() {
    if (immutable_) immutable_ = !set_immutable(false);
    std::error_code ignored;
    fs::permissions(folder_, fs::perms::owner_all, fs::perm_options::add, ignored);
  }

 private:
  bool set_immutable(bool on) {
    const int fd = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return false;
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
      flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
      done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return done;
  }

  fs::path folder_;
  bool immutable_ = false;
};

TEST(AppShell, ThePlaceholderNeedsNoScriptAndGivesWayToTheHomeRoute) {
  auto program = ProgramSession::start();

  // The entry page as served, drawn in a frame that may not run scripts.
  const Json placeholder = program->execute_async(R"js(
    const frame = document.createElement("iframe");
    frame.sandbox = "allow-same-origin";
    frame.style.cssText = "position:fixed;left:0;top:0;width:400px;height:300px;border:0";
    frame.onload = () => {
      const page = frame.contentDocument;
      const mark = page.querySelector("#root .boot-placeholder-mark");
      done({
        lang: page.documentElement.lang,
        title: page.title,
        themeColor: page.querySelector('meta[name="theme-color"]')?.content,
        text: page.getElementById("root").innerText.replace(/\s+/g, " ").trim(),
        markColour: mark ? getComputedStyle(mark).backgroundColor : null,
        markSize: mark ? [mark.offsetWidth, mark.offsetHeight] : null,
      });
      frame.remove();
    };
    frame.src = "/index.html";
    document.body.appendChild(frame);
  )js");
  EXPECT_EQ(placeholder["lang"], "zh-CN");
  EXPECT_EQ(placeholder["title"], "Tarnwick");
  EXPECT_EQ(placeholder["themeColor"], "#208AEF");
  EXPECT_EQ(placeholder["text"], "T 正在启动 Tarnwick");
  EXPECT_EQ(placeholder["markColour"], "rgb(2, 132, 199)");
  EXPECT_EQ(placeholder["markSize"], Json::array({56, 56}));

  program->wait_for(kHomeShown);
  EXPECT_EQ(program->execute("return document.querySelector('[data-boot-placeholder]') === null;"), true);
  EXPECT_EQ(program->execute("return !!document.querySelector('[data-testid=sidebar]');"), true);

  const auto png = painted_screenshot(*program);
  save_screenshot(png, "home-wide.png");
  const PngImage shot = decode_png(png);
  EXPECT_GE(shot.width, 1024);
  EXPECT_GT(brand_pixels(shot), 500) << "the page was not painted";
}

TEST(AppShell, ANarrowWindowShowsTheHomePageWithBottomTabs) {
  ProgramSession::Options options;
  options.home = home_with_window(960, 700);
  auto program = ProgramSession::start(options);
  program->wait_for(kHomeShown);
  EXPECT_EQ(program->execute("return innerWidth < 1024;"), true);
  EXPECT_EQ(program->execute("return !!document.querySelector('[data-testid=sidebar]');"), false);
  const Json tabs = program->execute("return [...document.querySelectorAll('nav button')].map((b) => b.innerText.trim());");
  EXPECT_EQ(tabs, Json::array({"树形", "列表", "我"}));

  const auto png = painted_screenshot(*program);
  save_screenshot(png, "home-narrow.png");
  const PngImage shot = decode_png(png);
  EXPECT_LT(shot.width, 1024);
  EXPECT_GT(brand_pixels(shot), 500) << "the page was not painted";
}

TEST(AppShell, AnUnwritableDataFolderShowsTheStorageFailureUntilARetrySucceeds) {
  auto home = std::make_shared<test_support::TempDir>();
  // The web view's own data folder stays writable; only the database cannot be created.
  fs::create_directories(app_data_dir(*home) / "webview");
  UnwritableFolder folder(app_data_dir(*home));
  if (!folder.refuses_writes()) GTEST_SKIP() << "this file system cannot make a folder unwritable for this user";

  ProgramSession::Options options;
  options.home = home;
  auto program = ProgramSession::start(options);
  program->wait_for("!!document.querySelector('[data-testid=storage-failure]')");
  EXPECT_TRUE(has_text(*program, "本地数据打不开"));
  const std::string message = program->execute(
      "return document.querySelector('[data-testid=storage-failure] h1').nextElementSibling.textContent;");
  EXPECT_EQ(message.rfind("本地数据库打不开（", 0), 0u) << message;
  EXPECT_NE(message.find("）。刷新页面重试；仍然失败可以展开技术细节反馈。"), std::string::npos) << message;

  folder.make_writable();
  click_button(*program, "重试");
  program->wait_for(kHomeShown);
  EXPECT_TRUE(fs::exists(app_data_dir(*home) / "tarnwick.sqlite"));
}

TEST(AppShell, AStoredDarkSchemeDarkensThePage) {
  auto program = ProgramSession::start();
  program->wait_for(kHomeShown);
  const PngImage light = decode_png(painted_screenshot(*program));
  const Pixel light_corner = light.at(light.width - 10, light.height - 10);
  EXPECT_GT(light_corner.r + light_corner.g + light_corner.b, 600);

  program->execute("localStorage.setItem('tarnwick.color-scheme', 'dark'); location.reload();");
  program->wait_for(std::string(kHomeShown) + " && document.documentElement.classList.contains('dark')");
  EXPECT_EQ(program->execute("return document.querySelector('meta[name=\"theme-color\"]').content;"), "#0a0a0a");
  const PngImage dark = decode_png(painted_screenshot(*program));
  const Pixel dark_corner = dark.at(dark.width - 10, dark.height - 10);
  EXPECT_LT(dark_corner.r + dark_corner.g + dark_corner.b, 90);
}

TEST(AppShell, ARenderFailureShowsTheCrashScreenAndTheNextStartIsSafe) {
  auto program = ProgramSession::start();
  program->wait_for(kHomeShown);
  // A node the page drew disappears underneath it, so the next page cannot be drawn in its place.
  program->execute("document.querySelector('[data-testid=home-page]').remove(); location.hash = '#/chat/gone';");
  program->wait_for("document.body.innerText.includes('界面出错了')");
  EXPECT_TRUE(has_text(*program, "你的笔记没有丢：内容在本机数据库里，这个页面只是渲染失败了。"));
  EXPECT_EQ(program->execute("return JSON.parse(localStorage.getItem('tarnwick:crash-log')).length;"), 1);
  EXPECT_FALSE(has_text(*program, kSafeModeBanner));

  // The crash came within a minute of the start, so the reload starts in safe mode.
  click_button(*program, "重新加载");
  program->wait_for("!!document.querySelector('[data-testid=chat-page]')");
  EXPECT_TRUE(has_text(*program, kSafeModeBanner));

  click_button(*program, "退出安全模式");
  program->wait_for("!!document.querySelector('[data-testid=chat-page]') && !document.body.innerText.includes('安全模式：')");
}

TEST(AppShell, AReloadDuringTheStartLeadsIntoSafeMode) {
  auto program = ProgramSession::start();
  program->wait_for(kHomeShown);
  EXPECT_FALSE(has_text(*program, kSafeModeBanner));

  // Reload, and reload the new page again while its start-up load still runs
  // (its start mark is set); a start that ended before the check is retried.
  std::string outcome;
  for (int cycle = 0; cycle < 10 && outcome != "reloaded"; ++cycle) {
    const double origin = program->execute("const origin = performance.timeOrigin; location.reload(); return origin;");
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    outcome = "waiting";
    while (outcome == "waiting" && std::chrono::steady_clock::now() < deadline) {
      try {
        outcome = program->execute(R"js(
          if (performance.timeOrigin <= arguments[0]) return "waiting";
          if (localStorage.getItem("tarnwick:boot-in-progress") === null) {
            return document.querySelector("[data-testid=home-page]") ? "finished" : "waiting";
          }
          location.reload();
          return "reloaded";
        )js",
                                   Json::array({origin}));
      } catch (const std::exception&) {
        // Between documents.
      }
    }
    if (outcome == "finished") {
      EXPECT_FALSE(has_text(*program, kSafeModeBanner));
    }
  }
  ASSERT_EQ(outcome, "reloaded") << "never caught a start in progress";
  program->wait_for(std::string(kHomeShown) + " && document.body.innerText.includes('" + kSafeModeBanner + "')");
  EXPECT_EQ(program->execute("return sessionStorage.getItem('tarnwick:safe-mode');"), "1");
}

}  // namespace
}  // namespace e2e
