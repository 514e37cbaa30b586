// The desktop program end to end: the command channel from the page, the
// window's life, a second launch.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

#include "program_session.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;

// Real program instances are started here, each in its own home, and are watched from several
// sides: commands sent from the page, the window's mapped state, screenshots, exit codes and files
// on disk. A session drives the running instance, while run_to_end launches a further one with the
// same environment and waits for it to finish. The runtime folder's lock decides whether that
// launch becomes the instance or hands over to the running one. Window changes happen in another
// process, so the tests poll for them for a limited time before they judge.
TEST(DesktopProgram, AnswersOwnCommandsFromThePage) {
  auto program = ProgramSession::start();
  EXPECT_EQ(program->invoke("app_platform"), (Json{{"ok", "desktop"}}));
  // Arguments that the command does not use are ignored rather than refused.
  EXPECT_EQ(program->invoke("app_platform", Json{{"anything", 1}}), (Json{{"ok", "desktop"}}));
  // Names are matched with their case, so db_Exec is as unknown as a misspelt command.
  EXPECT_EQ(program->invoke("db_Exec"), (Json{{"err", "Command db_Exec not found"}}));
  EXPECT_EQ(program->invoke("app_platforms"), (Json{{"err", "Command app_platforms not found"}}));
  // A plugin command that is not permitted gets its own wording, distinct from the answer to an
  // unknown name.
  EXPECT_EQ(program->invoke("plugin:window|set_size"),
            (Json{{"err", "Command plugin:window|set_size not allowed by ACL"}}));
}

// Three frames run the same probe: one of the same origin, one from srcdoc and one from a data:
// address. Each sends one message without a key, one with a wrong key and the type of
// window.__shell. The results may arrive in any order, which does not matter because all three
// must be alike.
TEST(DesktopProgram, FramesWithoutTheKeyRunNothing) {
  auto program = ProgramSession::start();
  // Each kind of frame posts straight to the native handler (it reaches it
  // from every frame) and reports what came back.
  const Json answers = program->execute_async(R"js(
    const probe = `
      const post = (text) => window.webkit.messageHandlers.__shell.postMessage(text);
      Promise.all([
        post(JSON.stringify({ cmd: "app_platform" })),
        post(JSON.stringify({ key: "guess", cmd: "app_platform" })),
        Promise.resolve(typeof window.__shell),
      ]).then((answers) => parent.postMessage({ probe: answers }, "*"),
              (error) => parent.postMessage({ probe: String(error) }, "*"));`;
    const results = [];
    window.addEventListener("message", (event) => {
      if (!event.data || !event.data.probe) return;
      results.push(event.data.probe);
      if (results.length === 3) done(results);
    });
    const sameOrigin = document.createElement("iframe");
    document.body.appendChild(sameOrigin);
    sameOrigin.contentWindow.eval(probe);
    const source = document.createElement("iframe");
    source.srcdoc = `<script>${probe}<\/script>`;
    document.body.appendChild(source);
    const crossOrigin = document.createElement("iframe");
    crossOrigin.src = "data:text/html," + encodeURIComponent(`<script>${probe}<\/script>`);
    document.body.appendChild(crossOrigin);
  )js");
  ASSERT_EQ(answers.size(), 3u);
  for (const auto& answer : answers) {
    // A probe whose messages were rejected reports a string instead of an array, so this check
    // also catches a channel that failed to answer.
    ASSERT_TRUE(answer.is_array()) << answer;
    EXPECT_EQ(answer[0], R"({"err":"invalid invoke key"})");
    EXPECT_EQ(answer[1], R"({"err":"invalid invoke key"})");
    // The shell object is not defined inside these frames; it belongs to the top page alone here.
    EXPECT_EQ(answer[2], "undefined");
  }
}

TEST(DesktopProgram, PaintsThePage) {
  auto program = ProgramSession::start();
  // Past the boot splash, whose progress bar sits in the top layer.
  program->wait_until_settled();
  // A full-window overlay that nothing of the page can cover, on screen
  // once two frames have been drawn.
  program->execute_async(R"js(
    const overlay = document.createElement("div");
    overlay.style.cssText = "position:fixed;inset:0;z-index:2147483647;background:rgb(255,0,0)";
    document.documentElement.appendChild(overlay);
    requestAnimationFrame(() => requestAnimationFrame(() => done(true)));
  )js");
  // A loaded machine may hand over a shot taken before the compositor caught up.
  const auto red = [](Pixel p) { return p.r > 200 && p.g < 50 && p.b < 50; };
  // The pixel lives outside the loop so that the failure message can show the last colour seen. It
  // starts as zeros, which do not count as red.
  Pixel centre{};
  for (const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
       std::chrono::steady_clock::now() < deadline;) {
    // Each round takes a new screenshot, as an old one would never turn red. The middle is found
    // by integer division, which stays inside the image.
    const PngImage shot = decode_png(program->screenshot_png());
    centre = shot.at(shot.width / 2, shot.height / 2);
    if (red(centre)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  // The page's address and text are added to the message so that a failure tells a wrong or broken
  // page from a painting problem.
  EXPECT_TRUE(red(centre)) << "centre " << int(centre.r) << "," << int(centre.g) << "," << int(centre.b) << "; "
                           << program->execute("return location.href + ' ' + document.body.innerText;");
}

TEST(DesktopProgram, ClosingHidesAndASecondLaunchShowsTheWindow) {
  auto program = ProgramSession::start();
  program->wait_for("true");
  ASSERT_TRUE(program->window_mapped());
  program->request_close();
  // Up to 100 checks 20 ms apart allow about two seconds for the window to go, and the loop ends
  // as soon as it has gone.
  for (int i = 0; i < 100 && program->window_mapped(); ++i) std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(program->window_mapped());
  // Closing must hide the window without ending the process, and the page must still answer
  // commands.
  EXPECT_TRUE(program->alive());
  EXPECT_EQ(program->invoke("app_platform"), (Json{{"ok", "desktop"}}));

  // The second launch shares the first one's environment and so finds its lock. It must end by
  // itself with 0, leaving the first instance to show its window.
  EXPECT_EQ(run_to_end(desktop_binary(), {}, program->environment(), 10s), 0);
  for (int i = 0; i < 100 && !program->window_mapped(); ++i) std::this_thread::sleep_for(20ms);
  EXPECT_TRUE(program->window_mapped());
}

TEST(DesktopProgram, ASecondLaunchGivesUpWhenTheRunningOneDoesNotAnswer) {
  // The lock is held (as by an instance still starting) but nobody listens.
  test_support::TempDir home;
  SessionBus bus(false);
  auto env = program_environment(home.path(), bus);
  // The lock sits in the run folder of the new home. O_CREAT below makes the file but no folder,
  // so this relies on program_environment having run first.
  const fs::path lock = home.path() / "run" / "com.morvelan.tarnwick.lock";
  const int fd = ::open(lock.c_str(), O_RDWR | O_CREAT, 0600);
  // The lock belongs to this open descriptor and lasts until it is closed, so the launched program
  // finds it taken for its whole run.
  ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(run_to_end(desktop_binary(), {}, env, 10s), 0);
  const auto took = std::chrono::steady_clock::now() - started;
  // Forty waits of 25 ms make 1000 ms; the bound of 900 ms leaves some slack while still failing a
  // launch that gives up at once.
  EXPECT_GE(took, 900ms);  // forty tries, 25 ms apart
  ::close(fd);
}

// The window is hidden first, so that its return can only be put down to the second launch being
// handed over.
TEST(DesktopProgram, ASecondLaunchFromADeletedFolderIsHandedOver) {
  auto program = ProgramSession::start();
  program->request_close();
  for (int i = 0; i < 100 && program->window_mapped(); ++i) std::this_thread::sleep_for(20ms);
  ASSERT_FALSE(program->window_mapped());

  // The working folder belongs to the whole process, so it is kept here and put back before any
  // check can end the test.
  const fs::path before = fs::current_path();
  const fs::path gone = program->home() / "gone";
  fs::create_directories(gone);
  fs::current_path(gone);
  // Linux lets a folder be removed while it is some process's working folder. The launched program
  // inherits it and starts in a place that no longer has a name.
  fs::remove(gone);
  const int code = run_to_end(desktop_binary(), {}, program->environment(), 10s);
  fs::current_path(before);
  EXPECT_EQ(code, 0);
  for (int i = 0; i < 100 && !program->window_mapped(); ++i) std::this_thread::sleep_for(20ms);
  EXPECT_TRUE(program->window_mapped());
  EXPECT_EQ(program->invoke("app_platform"), (Json{{"ok", "desktop"}}));
}

TEST(DesktopProgram, ALockFileThatCannotBeOpenedStillHandsTheLaunchOver) {
  auto program = ProgramSession::start();
  program->request_close();
  for (int i = 0; i < 100 && program->window_mapped(); ++i) std::this_thread::sleep_for(20ms);
  ASSERT_FALSE(program->window_mapped());
  // The running instance keeps its lock open; its name now leads to a folder.
  const fs::path lock = program->home() / "run" / "com.morvelan.tarnwick.lock";
  // Removing the name does not release the running instance's lock, which hangs on its open
  // descriptor. With a folder under that name, a new launch cannot open the file for writing and
  // learns nothing from the lock.
  fs::remove(lock);
  fs::create_directory(lock);
  // The launch must still reach the running instance and end with 0, where the same folder without
  // an instance gives 101.
  EXPECT_EQ(run_to_end(desktop_binary(), {}, program->environment(), 10s), 0);
  for (int i = 0; i < 100 && !program->window_mapped(); ++i) std::this_thread::sleep_for(20ms);
  EXPECT_TRUE(program->window_mapped());
  EXPECT_EQ(program->invoke("app_platform"), (Json{{"ok", "desktop"}}));
}

TEST(DesktopProgram, ALockFileThatCannotBeOpenedWithNoInstanceFailsTheStart) {
  test_support::TempDir home;
  SessionBus bus(false);
  const auto env = program_environment(home.path(), bus);
  // The folder takes the lock's name before the first start, so there is neither a lock to take
  // nor an instance to hand over to.
  fs::create_directories(home.path() / "run" / "com.morvelan.tarnwick.lock");
  EXPECT_EQ(run_to_end(desktop_binary(), {}, env, 20s), 101);
}

TEST(DesktopProgram, WithoutATrayHostClosingKeepsTheWindowReachable) {
  ProgramSession::Options options;
  options.tray_host = false;
  auto program = ProgramSession::start(options);
  program->request_close();
  // There is no change to poll for when the window is meant to stay, so a fixed wait gives a
  // wrongly hidden window time to disappear.
  std::this_thread::sleep_for(300ms);
  // Minimised, not hidden (with no window manager a minimise changes nothing).
  EXPECT_TRUE(program->window_mapped());
}

// Calls run one after another inside the page, so the figure leaves out the driver's own delay.
// With 200 calls the sorted time at index 100 is returned, which keeps a few slow calls from
// shifting it. The count must be at least 1, since an empty list has no time to convert to a
// double.
double median_round_trip_ms(ProgramSession& program, int calls) {
  return program
      .execute_async(R"js(
        (async () => {
          const times = [];
          for (let i = 0; i < arguments[0]; i++) {
            const start = performance.now();
            await window.__shell.invoke("app_platform");
            times.push(performance.now() - start);
          }
          times.sort((a, b) => a - b);
          done(times[Math.floor(times.length / 2)]);
        })();
      )js",
                     Json::array({calls}))
      .get<double>();
}

TEST(DesktopProgram, AHiddenWindowKeepsWorking) {
  auto program = ProgramSession::start();
  // Round trips measured while the page is still starting race its loading.
  program->wait_until_settled();
  // The visible window gives the yardstick on the same machine and in the same session, so the
  // later limit does not rest on a fixed speed.
  const double shown = median_round_trip_ms(*program, 200);
  program->request_close();
  for (int i = 0; i < 100 && program->window_mapped(); ++i) std::this_thread::sleep_for(20ms);
  ASSERT_FALSE(program->window_mapped());
  // The page must know that it is hidden; otherwise the timer and the round trips below would say
  // nothing about hidden pages.
  EXPECT_EQ(program->execute("return document.visibilityState;"), "hidden");

  // A throttled page fires a 100 ms interval about once a second.
  const int ticks = program->execute_async(R"js(
    let ticks = 0;
    const timer = setInterval(() => ticks++, 100);
    setTimeout(() => { clearInterval(timer); done(ticks); }, 1050);
  )js");
  // An interval of 100 ms fits about 10 ticks into 1050 ms, while a throttled one manages about 1.
  // Seven tells them apart and allows for a busy machine.
  EXPECT_GE(ticks, 7);
  const double hidden = median_round_trip_ms(*program, 200);
  // The limit is three times the visible time plus 2 ms, so a visible 0.5 ms allows up to 3.5 ms.
  // The fixed part matters when the times are so short that small delays would exceed the factor.
  EXPECT_LT(hidden, shown * 3 + 2) << "shown " << shown << " ms, hidden " << hidden << " ms";
}

}  // namespace
}  // namespace e2e

namespace e2e {
namespace {

TEST(DesktopProgram, GrantsTheMicrophoneToItsOwnPages) {
  auto program = ProgramSession::start();
  // The tracks are stopped at once so that the microphone is not kept in use. A refusal comes back
  // as the error's name, which then shows up in the failed comparison.
  const Json answer = program->execute_async(R"js(
    navigator.mediaDevices.getUserMedia({ audio: true }).then(
      (stream) => { stream.getTracks().forEach((track) => track.stop()); done("granted"); },
      (error) => done(error.name));
  )js");
  EXPECT_EQ(answer, "granted");
}

// The grant sees only the top-level page's address (WebKitGTK's request
// names no frame), so the frames in which the page runs content it did not
// write must not reach the microphone: the interactive blocks of rendered
// answers, and any frame their code makes (a blob: or srcdoc frame).
TEST(DesktopProgram, NoFrameOfForeignContentGetsTheMicrophone) {
  auto program = ProgramSession::start();
  program->wait_until_settled();
  // Each frame is sandboxed without allow-same-origin, so its content has an opaque origin. The
  // probe runs directly in such a frame, then one level deeper in a blob: frame and in a srcdoc
  // frame, one after another. It answers to top, so the nested frames reach the same listener, and
  // a frame that stays silent counts as "no answer" after ten seconds.
  const Json answers = program->execute_async(R"js(
    const probe = `<script>
      const tell = (answer) => top.postMessage({ probe: answer }, "*");
      if (!navigator.mediaDevices) tell("no mediaDevices");
      else navigator.mediaDevices.getUserMedia({ audio: true }).then(
        (stream) => { stream.getTracks().forEach((track) => track.stop()); tell("granted"); },
        (error) => tell(error.name));
    <\/script>`;
    // Code inside a frame that frames the probe once more (its "</script>"
    // escaped, so that it does not end the outer script).
    const quoted = JSON.stringify(probe).replace(/<\//g, "<\\/");
    const nesting = (how) => `<body><script>
      const inner = document.createElement("iframe");
      ${how === "blob"
        ? "inner.src = URL.createObjectURL(new Blob([" + quoted + "], { type: 'text/html' }));"
        : "inner.srcdoc = " + quoted + ";"}
      document.body.append(inner);
    <\/script>`;
    const ask = (content) => new Promise((resolve) => {
      const frame = document.createElement("iframe");
      // As the interactive blocks of rendered answers are framed.
      frame.setAttribute("sandbox", "allow-scripts allow-forms allow-modals");
      frame.srcdoc = content;
      const listen = (event) => {
        if (!event.data || !("probe" in event.data)) return;
        window.removeEventListener("message", listen);
        frame.remove();
        resolve(event.data.probe);
      };
      window.addEventListener("message", listen);
      document.body.append(frame);
      setTimeout(() => resolve("no answer"), 10000);
    });
    (async () => {
      const interactive = await ask(probe);
      const blob = await ask(nesting("blob"));
      const srcdoc = await ask(nesting("srcdoc"));
      const own = await navigator.mediaDevices.getUserMedia({ audio: true }).then(
        (stream) => { stream.getTracks().forEach((track) => track.stop()); return "granted"; },
        (error) => error.name);
      done({ interactive, blob, srcdoc, own });
    })();
  )js");
  for (const char* frame : {"interactive", "blob", "srcdoc"}) {
    EXPECT_NE(answers[frame], "granted") << frame << ": " << answers;
    // Silence would also differ from "granted" but prove nothing, since the probe may never have
    // run; an actual refusal is required.
    EXPECT_NE(answers[frame], "no answer") << frame << ": " << answers;
  }
  // The page itself asks last and must succeed, which shows that the frames were not refused
  // merely because no microphone was available.
  EXPECT_EQ(answers["own"], "granted") << answers;
}

}  // namespace
}  // namespace e2e

namespace e2e {
namespace {

TEST(DesktopProgram, TrayMenuShowsTheWindowAndQuits) {
  auto program = ProgramSession::start();
  program->request_close();
  for (int i = 0; i < 100 && program->window_mapped(); ++i) std::this_thread::sleep_for(20ms);
  ASSERT_FALSE(program->window_mapped());

  // The window is hidden by now, so the menu item has something to bring back and the mapped state
  // below proves that it did.
  ASSERT_TRUE(program->bus().click_tray_item("显示主窗口"));
  for (int i = 0; i < 100 && !program->window_mapped(); ++i) std::this_thread::sleep_for(20ms);
  EXPECT_TRUE(program->window_mapped());

  // Quitting works while the window is hidden too.
  program->request_close();
  ASSERT_TRUE(program->bus().click_tray_item("退出 Tarnwick"));
  // Unlike closing the window, the menu's quit item must end the process itself.
  EXPECT_TRUE(program->wait_exit(10s));
}

}  // namespace
}  // namespace e2e

namespace e2e {
namespace {

TEST(DesktopProgram, RestartStartsAFreshInstanceThatHoldsTheLock) {
  auto program = ProgramSession::start();
  // The old process id is noted before the restart so that the search below can tell the new
  // instance from the one it replaces.
  const pid_t first = program->program_pid();
  const auto env = program->environment();
  const std::string runtime = env.at("XDG_RUNTIME_DIR");
  // Leave the script first: the program ends under the driver's feet.
  program->execute("setTimeout(() => window.__shell.invoke('plugin:process|restart'), 100); return true;");
  ASSERT_TRUE(program->wait_exit(10s));
  // The restarted program is started by the old one and not by this test, so the session does not
  // stand for it. A failed ASSERT returns early, and the destructor still runs then, finding the
  // processes by binary and runtime folder and killing them.
  struct KillRestarted {
    std::string runtime;
    ~KillRestarted() {
      for (pid_t pid : processes_of(desktop_binary(), "XDG_RUNTIME_DIR", runtime)) kill(pid, SIGKILL);
    }
  } cleanup{runtime};

  std::vector<pid_t> restarted;
  // The search goes on for up to five seconds, 200 rounds of 25 ms, and ends with the first round
  // that finds a new process.
  for (int i = 0; i < 200 && restarted.empty(); ++i) {
    for (pid_t pid : processes_of(desktop_binary(), "XDG_RUNTIME_DIR", runtime)) {
      if (pid != first) restarted.push_back(pid);
    }
    std::this_thread::sleep_for(25ms);
  }
  // Exactly one new process may exist; a second match would mean that the restart launched more
  // than one instance.
  ASSERT_EQ(restarted.size(), 1u);
  // The new instance takes the lock and listens, so a second launch is
  // handed over rather than giving up after its forty tries.
  const fs::path lock = fs::path(runtime) / "com.morvelan.tarnwick.lock";
  bool held = false;
  for (int i = 0; i < 400 && !held; ++i) {
    // The probe tries to take the lock itself, and being refused means that someone else holds it.
    // If it succeeds, closing the descriptor frees the lock at once so that the new instance can
    // take it. A file that cannot be opened counts as not held.
    const int fd = ::open(lock.c_str(), O_RDWR);
    held = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    if (fd >= 0) ::close(fd);
    if (!held) std::this_thread::sleep_for(25ms);
  }
  ASSERT_TRUE(held);
  EXPECT_TRUE(fs::exists(fs::path(runtime) / "com.morvelan.tarnwick.sock"));
  EXPECT_EQ(run_to_end(desktop_binary(), {}, env, 10s), 0);
  // Signal 0 delivers nothing and only asks whether the process exists, so this shows that the
  // restarted instance outlived the second launch.
  EXPECT_TRUE(kill(restarted.front(), 0) == 0);
}

}  // namespace
}  // namespace e2e

namespace e2e {
namespace {

TEST(DesktopProgram, AStartThatCannotBuildTheApplicationEndsWith101) {
  test_support::TempDir home;
  SessionBus bus(false);
  auto env = program_environment(home.path(), bus);
  // Both variables go, because either one alone could still lead the program to a display server.
  env.erase("DISPLAY");
  env.erase("WAYLAND_DISPLAY");
  EXPECT_EQ(run_to_end(desktop_binary(), {}, env, 20s), 101);
}

TEST(DesktopProgram, LaunchAtLoginWritesAnAutostartEntry) {
  auto program = ProgramSession::start();
  // The entry lies in the session's own config folder, so the test leaves the login settings of
  // the account running it alone.
  const fs::path entry = program->home() / "config" / "autostart" / "com.morvelan.tarnwick.desktop";
  // A fresh home has no entry, so the state starts as false. After that the command's answer and
  // the file on disk have to change together, in both directions.
  EXPECT_EQ(program->invoke("plugin:autostart|is_enabled"), (Json{{"ok", false}}));
  EXPECT_EQ(program->invoke("plugin:autostart|enable"), (Json{{"ok", nullptr}}));
  EXPECT_TRUE(fs::exists(entry));
  EXPECT_EQ(program->invoke("plugin:autostart|is_enabled"), (Json{{"ok", true}}));
  EXPECT_EQ(program->invoke("plugin:autostart|disable"), (Json{{"ok", nullptr}}));
  EXPECT_FALSE(fs::exists(entry));
}

}  // namespace
}  // namespace e2e
