// End-to-end tests of the real program: starts tarnwick_desktop under
// WebKitGTK's WebDriver with a private data folder and session bus, and
// drives its window.
//
//   auto program = e2e::ProgramSession::start();
//   EXPECT_EQ(program->invoke("app_platform")["ok"], "desktop");
//
// Needs DISPLAY (an X server such as Xvfb). One session per test; sessions
// of parallel tests do not share folders, buses or ports.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "test_support/temp_dir.h"

namespace e2e {

using Json = nlohmann::json;
namespace fs = std::filesystem;

struct Pixel {
  std::uint8_t r, g, b;
};

struct PngImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;  // 3 bytes per pixel, row by row
  Pixel at(int x, int y) const;
};

PngImage decode_png(const std::vector<std::uint8_t>& png);

// A private D-Bus session bus, optionally with a stand-in notification-area
// host, so that the program's tray icon counts as shown.
class SessionBus {
 public:
  explicit SessionBus(bool with_tray_host);
  ~SessionBus();
  const std::string& address() const { return address_; }
  // Activates the tray menu item labelled `label`; false when there is none.
  bool click_tray_item(const std::string& label);

 private:
  pid_t daemon_ = -1;
  pid_t tray_host_ = -1;
  int tray_input_ = -1;
  int tray_output_ = -1;
  std::string address_;
};

// A GNOME Keyring daemon serving the Secret Service on a session's bus,
// unlocked, with its keyring in the session's data folder, so a restart on
// the same folder finds the secrets saved before. Without it a program that
// asks for a secret would have the bus start a locked daemon, whose first
// save waits on a password prompt nobody answers.
class KeyringDaemon {
 public:
  // `env`: the program's environment (bus, XDG folders).
  explicit KeyringDaemon(const std::map<std::string, std::string>& env);
  ~KeyringDaemon();

 private:
  pid_t daemon_ = -1;
};

// Environment of a program run: XDG folders inside `home`, the bus, DISPLAY.
std::map<std::string, std::string> program_environment(const fs::path& home, const SessionBus& bus);

// Runs `binary` with `args` and `env` to its end; returns its exit code
// (-1 when it had to be killed after `timeout`).
int run_to_end(const fs::path& binary, const std::vector<std::string>& args,
               const std::map<std::string, std::string>& env, std::chrono::milliseconds timeout);

// A program run in the background whose standard output is read line by
// line (benchmark floors such as the bare web view). Killed with the object.
class BackgroundProgram {
 public:
  BackgroundProgram(const fs::path& binary, const std::vector<std::string>& args,
                    const std::map<std::string, std::string>& env);
  ~BackgroundProgram();
  // The next line of its standard output; throws after `timeout`.
  std::string read_line(std::chrono::milliseconds timeout = std::chrono::seconds(60));
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int output_ = -1;
};

// One HTTP request with a JSON body (none when empty) and any further
// header lines ("Name: value"), bypassing any proxy: {status, body}, or
// {0, the error text} when no answer came.
std::pair<long, std::string> http_request(const std::string& method, const std::string& url, const std::string& body,
                                          long timeout_seconds = 120, const std::vector<std::string>& headers = {});

// The running processes of `binary` whose environment holds `key`=`value`.
std::vector<pid_t> processes_of(const fs::path& binary, const std::string& key, const std::string& value);

// The proportional set size of `root` and all its descendants, in KiB.
std::uint64_t process_tree_pss_kib(pid_t root);

// An element of the page, as WebDriver names it; valid while the element
// stays in the document.
struct Element {
  std::string id;
};

// `element` as an argument of `ProgramSession::execute`: the script receives
// the element itself.
Json script_argument(const Element& element);

// WebDriver's names of the keys that are not text, for `press_keys`.
namespace key {
inline constexpr char kBackspace[] = "\uE003";
inline constexpr char kTab[] = "\uE004";
inline constexpr char kEnter[] = "\uE007";
inline constexpr char kShift[] = "\uE008";
inline constexpr char kControl[] = "\uE009";
inline constexpr char kAlt[] = "\uE00A";
inline constexpr char kEscape[] = "\uE00C";
inline constexpr char kEnd[] = "\uE010";
inline constexpr char kArrowLeft[] = "\uE012";
inline constexpr char kArrowUp[] = "\uE013";
inline constexpr char kArrowRight[] = "\uE014";
inline constexpr char kArrowDown[] = "\uE015";
inline constexpr char kDelete[] = "\uE017";
}  // namespace key

struct Point {
  int x = 0;
  int y = 0;
};

// Mouse buttons of pointer actions.
enum class Button { kLeft = 0, kMiddle = 1, kRight = 2 };

// A pointer gesture built step by step and sent as one WebDriver action
// sequence by `ProgramSession::perform`. Points are viewport coordinates.
// WebKitGTK delivers only the end point of a timed move, so a move of
// several `steps` is sent as that many explicit moves: a drag crosses the
// thresholds and drop zones on its way.
class PointerActions {
 public:
  // Moves from the previous point of this gesture (the viewport's origin at
  // first) to `to` in `steps` equal explicit moves.
  PointerActions& move_to(Point to, int steps = 1);
  PointerActions& press(Button button = Button::kLeft);
  PointerActions& release(Button button = Button::kLeft);
  PointerActions& pause(std::chrono::milliseconds duration);
  const Json& steps() const { return steps_; }

 private:
  Json steps_ = Json::array();
  Point at_;
};

class ProgramSession {
 public:
  struct Options {
    std::vector<std::string> args;            // besides --automation
    std::map<std::string, std::string> env;   // added to the program's environment
    bool tray_host = true;
    bool keyring = true;  // a keyring daemon on the session's bus
    // Reuse a data folder (for example to start twice on the same data).
    std::shared_ptr<test_support::TempDir> home;
    // Another program to drive (a benchmark floor); none: tarnwick_desktop,
    // whose page must then show the command bridge.
    std::optional<fs::path> binary;
  };

  static std::unique_ptr<ProgramSession> start();
  static std::unique_ptr<ProgramSession> start(Options options);
  ~ProgramSession();

  // Runs a script in the page (the body of a function; `arguments` holds
  // `args`) and returns its value.
  Json execute(const std::string& script, Json args = Json::array());
  // Like `execute`, but the script ends by calling `done(value)`.
  Json execute_async(const std::string& script, Json args = Json::array());
  // Calls a command through the page's bridge: {"ok": value} or {"err": value}.
  Json invoke(const std::string& command, Json args = Json::object());
  // Waits until `condition` (a script expression) is true in the page.
  void wait_for(const std::string& condition, std::chrono::milliseconds timeout = std::chrono::seconds(20));

  // Waits until the page's start-up has settled (its store is open and
  // migrated), so a test's own statements do not race the page's.
  void wait_until_settled();

  std::vector<std::uint8_t> screenshot_png();

  // The first element that `selector` (CSS) matches; throws when none does.
  Element find(const std::string& selector);
  // Every element `selector` matches, in document order.
  std::vector<Element> find_all(const std::string& selector);
  // Waits until `selector` matches an element and returns the first one;
  // throws after `timeout`, saying what the page shows.
  Element wait_for_selector(const std::string& selector,
                            std::chrono::milliseconds timeout = std::chrono::seconds(20));
  // The centre of `element` in viewport coordinates, for pointer actions.
  Point center_of(const Element& element);
  // A real click as WebDriver makes it: scrolls the element into view and
  // presses and releases the pointer over its centre.
  void click(const Element& element);
  // Focuses `element` and types `text` into it, one key event per character.
  void send_keys(const Element& element, const std::string& text);
  // Types `text` (UTF-8, Chinese included) into whatever has the focus, as
  // key actions: a key down and up per character.
  void type_keys(const std::string& text);
  // Presses `keys` down in order and releases them in reverse: a chord such
  // as {key::kControl, key::kEnter}, or one key.
  void press_keys(const std::vector<std::string>& keys);
  // Sends a pointer gesture (a mouse).
  void perform(const PointerActions& actions);

  // The program's main X window: close as a window manager's close button
  // does, and whether it is mapped.
  void request_close();
  bool window_mapped();

  pid_t program_pid() const { return program_; }
  const fs::path& home() const { return home_->path(); }
  fs::path data_dir() const;  // the program's application data folder
  const std::map<std::string, std::string>& environment() const { return env_; }
  SessionBus& bus() { return *bus_; }
  // Whether the program is still running.
  bool alive();
  // Waits for the program to end (for example after a quit command); false
  // on time-out.
  bool wait_exit(std::chrono::milliseconds timeout);

 private:
  ProgramSession() = default;
  Json call(const std::string& method, const std::string& path, const Json& body = nullptr);
  void perform_keys(const Json& steps);
  std::string page_summary();
  unsigned long find_window();

  std::shared_ptr<test_support::TempDir> home_;
  std::unique_ptr<SessionBus> bus_;
  std::map<std::string, std::string> env_;
  std::unique_ptr<KeyringDaemon> keyring_;
  fs::path binary_;
  pid_t driver_ = -1;
  pid_t program_ = -1;
  int port_ = 0;
  std::string session_;
};

// A data folder (for `Options::home`) whose window state opens `main` at
// the given size.
std::shared_ptr<test_support::TempDir> home_with_window(int width, int height);
// A home as `home_with_window` gives, whose program has started once and made
// its database (`database_in`), for a test to write its notes into.
std::shared_ptr<test_support::TempDir> home_after_first_start(int width, int height);

// The program's application data folder inside such a home.
fs::path app_data_dir(const test_support::TempDir& home);
// The note database in `home`'s data folder.
fs::path database_in(const test_support::TempDir& home);

// A page condition: nothing moves but endless animations (a spinner). Until
// their entrance or exit has ended, dialogs and pages are still moving and
// may take a click meant for what lies under them.
inline constexpr char kStill[] =
    "document.getAnimations().every((a) => a.effect?.getTiming().iterations === Infinity || a.playState !== 'running')";

// A screenshot taken once what the page last changed has been painted (the
// DOM may be a frame ahead of the window).
std::vector<std::uint8_t> painted_screenshot(ProgramSession& program);

// Clicks, as a user would, the button whose text is `label` inside the first
// element that `within` (CSS) matches; throws when there is none.
void click_button(ProgramSession& program, const std::string& within, const std::string& label);

// Saves `png` as test-artifacts/screenshots/`name`, for a person to look at.
void save_screenshot(const std::vector<std::uint8_t>& png, const std::string& name);

// Paths of the programs under test (set by the build).
fs::path desktop_binary();
fs::path cli_binary();
fs::path bare_webview_binary();

}  // namespace e2e
