/*
 * Runs the real desktop program for a test and steers its page from outside. ProgramSession::start
 * brings up a private session bus, builds the environment around the bus address, adds a keyring
 * daemon if asked, and has WebKitWebDriver launch the program; that order matters, since each step
 * needs the one before. Page actions then go through ProgramSession::call and http() to the
 * driver. Questions about the window or the process go around the driver, to Xlib and /proc, using
 * the process id found among the driver's children. The free functions at the end prepare homes,
 * measure memory and combine session calls.
 */
#include "program_session.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <png.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <utility>

#include "shell/base64.h"

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace e2e {

namespace {

using namespace std::chrono_literals;

// The pointers lead into `texts`, which must outlive the result and stay unchanged. The closing
// null pointer is how execve finds the end of the list.
std::vector<char*> c_strings(std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (auto& text : texts) out.push_back(text.data());
  out.push_back(nullptr);
  return out;
}

// Starts `argv` with `env`; stdout and stdin go to the descriptors given.
// The child dies with the test that started it, and inherits no other
// descriptor: a test killed on time-out leaves nothing running, and nothing
// keeps the test runner's own files (locks, pipes) open.
pid_t spawn(std::vector<std::string> argv, const std::map<std::string, std::string>& env, int stdout_fd = -1,
            int stdin_fd = -1) {
  // All strings and arrays are built before the fork. Between fork and exec the child of a
  // threaded process may only make async-signal-safe calls, and allocating memory is not one of
  // them.
  std::vector<std::string> env_texts;
  for (const auto& [key, value] : env) env_texts.push_back(key + "=" + value);
  auto c_argv = c_strings(argv);
  auto c_env = c_strings(env_texts);
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(errno));
  if (pid == 0) {
    // The death signal belongs to the thread that forked: a child spawned from a short-lived
    // thread is killed when that thread ends.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the parent died before the line above took effect, no signal will come. The child then
    // sees another parent id than the one noted before the fork, and leaves.
    if (getppid() != parent) _exit(127);
    if (stdout_fd >= 0) dup2(stdout_fd, STDOUT_FILENO);
    if (stdin_fd >= 0) dup2(stdin_fd, STDIN_FILENO);
    // This has to follow the dup2 calls, whose source descriptors normally lie in the range closed
    // here.
    close_range(3, ~0U, 0);
    execve(c_argv[0], c_argv.data(), c_env.data());
    // Reached only when execve fails. The caller has its process id by then and learns of the
    // failure as exit code 127.
    _exit(127);
  }
  return pid;
}

std::map<std::string, std::string> inherited_environment() {
  std::map<std::string, std::string> env;
  for (char** entry = environ; *entry; ++entry) {
    std::string text(*entry);
    // Cut at the first '=', since values may hold more of them: "A=b=c" gives key "A" and value
    // "b=c".
    auto eq = text.find('=');
    if (eq != std::string::npos) env[text.substr(0, eq)] = text.substr(eq + 1);
  }
  return env;
}

// Polls, because waitpid itself has no time limit. Returns the exit code, or 128 plus the signal
// number for a killed child (SIGKILL, 9, gives 137), or -1 on time-out or when there is no such
// child. After a time-out the child is still running and still has to be stopped.
int wait_pid(pid_t pid, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int status = 0;
    pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (done < 0) return -1;
    if (std::chrono::steady_clock::now() > deadline) return -1;
    std::this_thread::sleep_for(10ms);
  }
}

// Asks politely, allows three seconds, then kills and reaps. The id is reset to -1, so a second
// call does nothing. The guard matters because kill() takes 0 and -1 as whole groups of processes.
void stop(pid_t& pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  if (wait_pid(pid, 3s) == -1) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  pid = -1;
}

// Reads byte by byte so that nothing after the line break is taken from the pipe; the next call
// continues right there. An empty pipe and a closed one are treated alike: both wait for the
// deadline and then throw. The descriptor stays non-blocking afterwards.
std::string read_line_from(int fd, std::chrono::milliseconds timeout) {
  std::string line;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  fcntl(fd, F_SETFL, O_NONBLOCK);
  while (std::chrono::steady_clock::now() < deadline) {
    char c;
    ssize_t got = read(fd, &c, 1);
    if (got == 1) {
      if (c == '\n') return line;
      line.push_back(c);
    } else {
      std::this_thread::sleep_for(5ms);
    }
  }
  throw std::runtime_error("no answer from a helper process");
}

// Binds to port 0, for which the system picks an unused port, and reads back which one it was. The
// port is free only at the moment of asking; ProgramSession::start takes a new one for each try.
int free_port() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t size = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  close(fd);
  return ntohs(address.sin_port);
}

// libcurl's write callback. It may run several times for one response, and returning anything but
// the full byte count would abort the transfer.
size_t collect(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

// Returns the HTTP status and body. When the transfer itself fails the status is 0 and the text is
// libcurl's error, so callers can test the status alone.
std::pair<long, std::string> http(const std::string& method, const std::string& url, const std::string& body,
                                  long timeout_seconds = 120, const std::vector<std::string>& extra_headers = {}) {
  CURL* curl = curl_easy_init();
  std::string response;
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
  for (const auto& header : extra_headers) headers = curl_slist_append(headers, header.c_str());
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  // Keeps proxy settings in the environment from catching these requests.
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, timeout_seconds);
  // libcurl keeps the pointer and does not copy the text, so `body` has to live until the transfer
  // is over. Setting it implies POST; the custom request name above is what makes a DELETE go out
  // as DELETE.
  if (method != "GET") curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &response);
  const CURLcode code = curl_easy_perform(curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  if (code != CURLE_OK) return {0, curl_easy_strerror(code)};
  return {status, response};
}

// The folders of /proc that stand for processes, with their ids.
std::vector<std::pair<pid_t, fs::path>> process_folders() {
  std::vector<std::pair<pid_t, fs::path>> found;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    // Folders with names such as "self" or "sys" are no process ids and would make stoi throw.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    found.emplace_back(std::stoi(name), entry.path());
  }
  return found;
}

struct ProcessStat {
  char state = '?';  // 'Z': exited, not yet waited for
  pid_t parent = 0;
};

// The state and parent of the process of `folder`, from its stat file; none
// once the process is gone. The command name before them may hold any byte,
// ')' included, so the fields are read after the last ')'.
std::optional<ProcessStat> read_process_stat(const fs::path& folder) {
  std::ifstream stat(folder / "stat");
  std::string content((std::istreambuf_iterator<char>(stat)), {});
  const auto close_paren = content.rfind(')');
  // Reading through the iterators leaves the stream's own state alone, so `!stat` here means that
  // the file could not be opened.
  if (!stat || close_paren == std::string::npos || close_paren + 2 >= content.size()) return std::nullopt;
  // The 2 skips the parenthesis and the space after it: "42 (a) b) S 7" leaves "S 7", which is
  // state 'S' and parent 7.
  std::istringstream fields(content.substr(close_paren + 2));
  ProcessStat result;
  fields >> result.state >> result.parent;
  return result;
}

// Matches the executable as well as the parent, since a process can have children running other
// programs. The exe link holds a resolved path, hence canonical() on the other side. Gives -1 when
// nothing matches.
pid_t child_of(pid_t parent, const fs::path& binary) {
  for (const auto& [pid, folder] : process_folders()) {
    const auto stat = read_process_stat(folder);
    if (!stat || stat->parent != parent) continue;
    std::error_code error;
    if (fs::read_symlink(folder / "exe", error) == fs::canonical(binary, error)) return pid;
  }
  return -1;
}

// The key under which WebDriver passes an element reference.
constexpr char kElementKey[] = "element-6066-11e4-a52e-4f735466cecf";

// `text` cut into its UTF-8 code points: a key action carries one.
std::vector<std::string> code_points(const std::string& text) {
  std::vector<std::string> out;
  for (std::size_t at = 0; at < text.size();) {
    const auto lead = static_cast<unsigned char>(text[at]);
    // The first byte tells the length: 'a' is 0x61 and stands alone, while "é" starts with 0xC3,
    // which is below 0xE0 and so takes two bytes. The text is expected to be valid UTF-8.
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    out.push_back(text.substr(at, length));
    at += length;
  }
  return out;
}

// The path is built on first use and kept. Handing out a reference works because a std::map does
// not move its entries when others are added.
const std::string& helper_path(const char* name) {
  static const std::string dir = fs::path(TARNWICK_E2E_HELPERS_DIR);
  static std::map<std::string, std::string> paths;
  auto& path = paths[name];
  if (path.empty()) path = (fs::path(dir) / name).string();
  return path;
}

}  // namespace

// The wire form of an element: the driver replaces such an object among the script's arguments
// with the DOM node itself.
Json script_argument(const Element& element) { return Json{{kElementKey, element.id}}; }

Pixel PngImage::at(int x, int y) const {
  // Rows lie one after another without padding, three bytes per pixel. With a width of 100, the
  // pixel x = 2, y = 1 starts at (100 + 2) * 3 = 306. Both coordinates must lie inside the image.
  const std::size_t at = (static_cast<std::size_t>(y) * width + x) * 3;
  return {rgb[at], rgb[at + 1], rgb[at + 2]};
}

PngImage decode_png(const std::vector<std::uint8_t>& png) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) throw std::runtime_error("not a PNG");
  // The format has to be chosen after the header is read and before the size is taken:
  // PNG_IMAGE_SIZE depends on it, and PngImage::at relies on three bytes per pixel. The row stride
  // of 0 below asks for rows without gaps.
  image.format = PNG_FORMAT_RGB;
  PngImage out;
  out.width = static_cast<int>(image.width);
  out.height = static_cast<int>(image.height);
  out.rgb.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, out.rgb.data(), 0, nullptr)) throw std::runtime_error("bad PNG");
  return out;
}

SessionBus::SessionBus(bool with_tray_host) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) throw std::runtime_error("pipe failed");
  auto env = inherited_environment();
  daemon_ = spawn({"/usr/bin/dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"}, env,
                  pipe_fds[1]);
  close(pipe_fds[1]);
  address_ = read_line_from(pipe_fds[0], 10s);
  close(pipe_fds[0]);
  if (!with_tray_host) return;
  // The tray host finds the bus through this variable, so it can only start once the address has
  // been read.
  env["DBUS_SESSION_BUS_ADDRESS"] = address_;
  int input[2];
  if (pipe(pipe_fds) != 0 || pipe(input) != 0) throw std::runtime_error("pipe failed");
  tray_host_ = spawn({helper_path("fake_tray_host")}, env, pipe_fds[1], input[0]);
  close(pipe_fds[1]);
  close(input[0]);
  // The remaining two pipe ends stay open for click_tray_item, which writes commands to one and
  // reads answers from the other.
  tray_output_ = pipe_fds[0];
  tray_input_ = input[1];
  read_line_from(tray_output_, 10s);  // "ready" once it owns the watcher name
}

// The tray host goes before the bus it is connected to.
SessionBus::~SessionBus() {
  if (tray_input_ >= 0) close(tray_input_);
  if (tray_output_ >= 0) close(tray_output_);
  stop(tray_host_);
  stop(daemon_);
}

// One line out, one line back: "click Quit" has to be answered with "clicked". Without a tray host
// the result is false; a host that stays silent for ten seconds makes it throw.
bool SessionBus::click_tray_item(const std::string& label) {
  if (tray_input_ < 0) return false;
  const std::string command = "click " + label + "\n";
  if (write(tray_input_, command.data(), command.size()) != static_cast<ssize_t>(command.size())) return false;
  return read_line_from(tray_output_, 10s) == "clicked";
}

// `env` must already hold the address of the private bus, because the daemon registers its service
// there.
KeyringDaemon::KeyringDaemon(const std::map<std::string, std::string>& env) {
  // The password only unlocks this test keyring; it guards nothing.
  static constexpr char kPassword[] = "tarnwick-e2e";
  int input[2];
  if (pipe(input) != 0) throw std::runtime_error("pipe failed");
  daemon_ = spawn({"/usr/bin/gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"}, env, -1,
                  input[0]);
  close(input[0]);
  // The minus one leaves the terminating zero out of the password. The write end is closed next,
  // since the daemon reads its input to the end.
  const bool written = write(input[1], kPassword, sizeof kPassword - 1) == sizeof kPassword - 1;
  close(input[1]);
  if (!written) throw std::runtime_error("cannot hand the keyring daemon its password");
  // Ready once it owns the Secret Service's name on the bus (asked of the
  // bus itself: a call to the name would have the bus start another daemon).
  for (int i = 0; i < 200; ++i) {
    // dbus-send exits with 0 only if the bus names an owner; a name without one is an error reply.
    // The pauses add up to 200 * 25 ms = 5 s, plus the time the calls take.
    if (run_to_end("/usr/bin/dbus-send",
                   {"--session", "--print-reply", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                    "org.freedesktop.DBus.GetNameOwner", "string:org.freedesktop.secrets"},
                   env, 5s) == 0) {
      return;
    }
    std::this_thread::sleep_for(25ms);
  }
  // A constructor that throws gets no destructor call, so the daemon has to be stopped by hand.
  stop(daemon_);
  throw std::runtime_error("the keyring daemon did not come up");
}

KeyringDaemon::~KeyringDaemon() { stop(daemon_); }

// Begins with the test's own environment and points the XDG folders into `home`, so that the
// program keeps its files apart from those of the user and of other tests.
std::map<std::string, std::string> program_environment(const fs::path& home, const SessionBus& bus) {
  auto env = inherited_environment();
  for (const char* dir : {"data", "config", "cache", "run"}) fs::create_directories(home / dir);
  // The XDG rules want the runtime folder open to its owner alone.
  fs::permissions(home / "run", fs::perms::owner_all, fs::perm_options::replace);
  env["XDG_DATA_HOME"] = (home / "data").string();
  env["XDG_CONFIG_HOME"] = (home / "config").string();
  env["XDG_CACHE_HOME"] = (home / "cache").string();
  env["XDG_RUNTIME_DIR"] = (home / "run").string();
  env["DBUS_SESSION_BUS_ADDRESS"] = bus.address();
  // Stops GTK from looking for the accessibility bus.
  env["NO_AT_BRIDGE"] = "1";
  env.erase("APPDATA");
  return env;
}

// `binary` has to be a path, since execve does not search PATH. A program that outlasts the time
// limit is stopped, and the result is then -1.
int run_to_end(const fs::path& binary, const std::vector<std::string>& args,
               const std::map<std::string, std::string>& env, std::chrono::milliseconds timeout) {
  std::vector<std::string> argv{binary.string()};
  argv.insert(argv.end(), args.begin(), args.end());
  pid_t pid = spawn(argv, env);
  const int code = wait_pid(pid, timeout);
  if (code == -1) stop(pid);
  return code;
}

std::unique_ptr<ProgramSession> ProgramSession::start() { return start(Options{}); }

std::unique_ptr<ProgramSession> ProgramSession::start(Options options) {
  // Held by the pointer from the beginning: if a later step throws, the destructor ends whatever
  // was started by then.
  std::unique_ptr<ProgramSession> session(new ProgramSession());
  session->home_ = options.home ? options.home : std::make_shared<test_support::TempDir>();
  session->bus_ = std::make_unique<SessionBus>(options.tray_host);
  session->env_ = program_environment(session->home(), *session->bus_);
  // Applied last, so a test can replace any variable set above, and before the keyring daemon
  // starts, so that it sees the same values.
  for (const auto& [key, value] : options.env) session->env_[key] = value;
  if (options.keyring) session->keyring_ = std::make_unique<KeyringDaemon>(session->env_);
  session->binary_ = options.binary.value_or(desktop_binary());

  // The driver launches the program, not spawn(), so the arguments travel in the capabilities. The
  // environment reaches the program by way of the driver, which is started with it.
  Json args = Json::array({"--automation"});
  for (const auto& arg : options.args) args.push_back(arg);
  const Json capabilities{
      {"capabilities",
       {{"alwaysMatch", {{"webkitgtk:browserOptions", {{"binary", session->binary_.string()}, {"args", args}}}}}}}};

  // Starting a session can stall while the first web process comes up;
  // a few fresh tries get past it.
  std::string failure;
  for (int attempt = 0; attempt < 3 && session->session_.empty(); ++attempt) {
    session->port_ = free_port();
    session->driver_ = spawn({"/usr/bin/WebKitWebDriver", "--port=" + std::to_string(session->port_)}, session->env_);
    const std::string base = "http://127.0.0.1:" + std::to_string(session->port_);
    for (int i = 0; i < 200 && http("GET", base + "/status", "").first != 200; ++i) std::this_thread::sleep_for(25ms);
    auto [status, body] = http("POST", base + "/session", capabilities.dump());
    // With exceptions off, a body that is not JSON gives a discarded value. It is no object, so
    // the check below counts it as a failed try.
    Json answer = Json::parse(body, nullptr, false);
    if (status == 200 && answer.is_object() && answer["value"].contains("sessionId")) {
      session->session_ = answer["value"]["sessionId"];
      break;
    }
    failure = body;
    // The next try takes a new port and a new driver, so the old driver must be gone and the id
    // free for reuse.
    stop(session->driver_);
  }
  if (session->session_.empty()) throw std::runtime_error("WebDriver session did not start: " + failure);
  session->program_ = child_of(session->driver_, session->binary_);
  // Sixty seconds for a script, below the 120 seconds http() allows by default, so a script that
  // hangs is reported by the driver and not by a broken request.
  session->call("POST", "/timeouts", Json{{"script", 60000}});
  // Another binary need not offer window.__shell, so for it a loaded document is enough.
  session->wait_for(options.binary ? "document.readyState === 'complete'"
                                   : "document.readyState === 'complete' && !!window.__shell");
  return session;
}

// A running program is first asked to end through the driver, with ten seconds to answer, and is
// then killed in any case. It is the driver's child, so it cannot be waited for here. A session
// that never started skips the request.
ProgramSession::~ProgramSession() {
  if (!session_.empty() && alive()) {
    http("DELETE", "http://127.0.0.1:" + std::to_string(port_) + "/session/" + session_, "", 10);
  }
  if (program_ > 0) kill(program_, SIGKILL);
  stop(driver_);
}

// Sends one command to the session and unwraps the "value" of the reply. A null body becomes "{}",
// since the driver expects a JSON object. The exception text includes the reply, and click()
// searches that text for the kind of error.
Json ProgramSession::call(const std::string& method, const std::string& path, const Json& body) {
  const std::string url = "http://127.0.0.1:" + std::to_string(port_) + "/session/" + session_ + path;
  auto [status, text] = http(method, url, body.is_null() ? "{}" : body.dump());
  Json answer = Json::parse(text, nullptr, false);
  if (status != 200 || !answer.is_object()) {
    throw std::runtime_error("WebDriver " + method + " " + path + " failed (" + std::to_string(status) + "): " + text);
  }
  return answer["value"];
}

// The script is the body of a function: it needs a `return` to give a value, and reads `args` as
// arguments[0], arguments[1] and so on.
Json ProgramSession::execute(const std::string& script, Json args) {
  return call("POST", "/execute/sync", Json{{"script", script}, {"args", std::move(args)}});
}

// The driver adds a callback behind the given arguments, and the first line names it `done`. The
// indexes of `args` stay as they are. The call returns once the script calls done(), or throws
// when the script time-out strikes first.
Json ProgramSession::execute_async(const std::string& script, Json args) {
  const std::string wrapped = "const done = arguments[arguments.length - 1];\n" + script;
  return call("POST", "/execute/async", Json{{"script", wrapped}, {"args", std::move(args)}});
}

// A rejected command does not throw: it comes back as {"err": ...}, so a test can compare it like
// any other answer. JSON has no undefined, hence the change to null, which keeps the key in place.
Json ProgramSession::invoke(const std::string& command, Json args) {
  return execute_async(
      "window.__shell.invoke(arguments[0], arguments[1]).then((ok) => done({ ok: ok === undefined ? null : ok }),"
      " (err) => done({ err: err === undefined ? null : err }));",
      Json::array({command, std::move(args)}));
}

// Used while building error messages, so a failure here becomes text and does not hide the
// original problem.
std::string ProgramSession::page_summary() {
  try {
    return execute("return location.href + ' | ' + document.body.innerText.slice(0, 300);").dump();
  } catch (const std::exception& error) {
    return error.what();
  }
}

// `condition` is a JavaScript expression, not a statement. It is tried at least once, whatever the
// time limit. A program that has died looks like a page between documents, so it shows up as a
// time-out, with the driver's error in place of the page text.
void ProgramSession::wait_for(const std::string& condition, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    try {
      if (execute("return !!(" + condition + ");") == true) return;
    } catch (const std::exception&) {
      // The page may be between documents.
    }
    if (std::chrono::steady_clock::now() > deadline) {
      throw std::runtime_error("timed out waiting for " + condition + "; the page shows " + page_summary());
    }
    std::this_thread::sleep_for(50ms);
  }
}

// Takes the first match in document order and does not wait; wait_for_selector is the one for
// elements still to come.
Element ProgramSession::find(const std::string& selector) {
  auto found = find_all(selector);
  if (found.empty()) throw std::runtime_error("no element matches " + selector + "; the page shows " + page_summary());
  return found.front();
}

std::vector<Element> ProgramSession::find_all(const std::string& selector) {
  std::vector<Element> found;
  // The plural form of the command answers with an empty list when nothing matches, where the
  // singular one would fail. The references belong to the current document and are of no use after
  // a reload.
  for (const auto& reference : call("POST", "/elements", Json{{"using", "css selector"}, {"value", selector}})) {
    found.push_back({reference.at(kElementKey).get<std::string>()});
  }
  return found;
}

Element ProgramSession::wait_for_selector(const std::string& selector, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    try {
      auto found = find_all(selector);
      if (!found.empty()) return found.front();
    } catch (const std::exception&) {
      // The page may be between documents.
    }
    if (std::chrono::steady_clock::now() > deadline) {
      throw std::runtime_error("timed out waiting for " + selector + "; the page shows " + page_summary());
    }
    std::this_thread::sleep_for(50ms);
  }
}

// Scrolls the element into view first, since pointer moves are given in viewport coordinates.
// Rounded to whole pixels: x = 10 with width 25 has its middle at 22.5 and gives 23.
Point ProgramSession::center_of(const Element& element) {
  const Json center = execute(R"js(
    const element = arguments[0];
    element.scrollIntoView({ block: "nearest", inline: "nearest" });
    const box = element.getBoundingClientRect();
    return [Math.round(box.x + box.width / 2), Math.round(box.y + box.height / 2)];
  )js",
                              Json::array({script_argument(element)}));
  return {center.at(0).get<int>(), center.at(1).get<int>()};
}

void ProgramSession::click(const Element& element) {
  // An element still entering (a row mounted this frame, a panel sliding in)
  // is refused as not interactable for a moment; a loaded machine makes that
  // moment longer.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  for (;;) {
    try {
      call("POST", "/element/" + element.id + "/click");
      return;
    } catch (const std::runtime_error& error) {
      // Only this one kind of refusal is worth another try; any other error, such as an element
      // that has left the page, is passed on at once.
      if (std::string_view(error.what()).find("element not interactable") == std::string_view::npos ||
          std::chrono::steady_clock::now() > deadline) {
        throw;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
}

// Names its element, whereas type_keys and press_keys send to whatever has the focus.
void ProgramSession::send_keys(const Element& element, const std::string& text) {
  call("POST", "/element/" + element.id + "/value", Json{{"text", text}});
}

// Each character is pressed and released before the next, so "aé" becomes four steps.
void ProgramSession::type_keys(const std::string& text) {
  Json steps = Json::array();
  for (const auto& character : code_points(text)) {
    steps.push_back({{"type", "keyDown"}, {"value", character}});
    steps.push_back({{"type", "keyUp"}, {"value", character}});
  }
  perform_keys(steps);
}

// Holds the keys down together and lets them go in reverse order, as for a shortcut: Control down,
// A down, A up, Control up.
void ProgramSession::press_keys(const std::vector<std::string>& keys) {
  Json steps = Json::array();
  for (const auto& pressed : keys) steps.push_back({{"type", "keyDown"}, {"value", pressed}});
  for (auto released = keys.rbegin(); released != keys.rend(); ++released) {
    steps.push_back({{"type", "keyUp"}, {"value", *released}});
  }
  perform_keys(steps);
}

void ProgramSession::perform_keys(const Json& steps) {
  call("POST", "/actions", Json{{"actions", Json::array({{{"type", "key"}, {"id", "keyboard"}, {"actions", steps}}})}});
}

void ProgramSession::perform(const PointerActions& actions) {
  call("POST", "/actions",
       Json{{"actions", Json::array({{{"type", "pointer"},
                                      {"id", "mouse"},
                                      {"parameters", {{"pointerType", "mouse"}}},
                                      {"actions", actions.steps()}}})}});
}

// Splits the way into `steps` moves, so the page sees a drag and not a jump. Multiplying before
// dividing makes the last move land exactly on the target: from 0 to 10 in 4 steps gives 2, 5, 7,
// 10. The end point is kept as the start of the next move.
PointerActions& PointerActions::move_to(Point to, int steps) {
  const Point from = at_;
  for (int step = 1; step <= steps; ++step) {
    steps_.push_back({{"type", "pointerMove"},
                      {"duration", 0},
                      {"origin", "viewport"},
                      {"x", from.x + (to.x - from.x) * step / steps},
                      {"y", from.y + (to.y - from.y) * step / steps}});
  }
  at_ = to;
  return *this;
}

// Only records the step, like its siblings; the page sees nothing until ProgramSession::perform
// sends the whole list.
PointerActions& PointerActions::press(Button button) {
  steps_.push_back({{"type", "pointerDown"}, {"button", static_cast<int>(button)}});
  return *this;
}

PointerActions& PointerActions::release(Button button) {
  steps_.push_back({{"type", "pointerUp"}, {"button", static_cast<int>(button)}});
  return *this;
}

PointerActions& PointerActions::pause(std::chrono::milliseconds duration) {
  steps_.push_back({{"type", "pause"}, {"duration", duration.count()}});
  return *this;
}

void ProgramSession::wait_until_settled() {
  // The stored time survives reloads and restarts, so it counts only if it is not older than this
  // document. A missing entry reads as 0 and keeps the wait going.
  wait_for("Number(localStorage.getItem('tarnwick:ready-at')) >= performance.timeOrigin");
}

std::vector<std::uint8_t> ProgramSession::screenshot_png() {
  const auto bytes = shell::base64_decode(call("GET", "/screenshot").get<std::string>());
  if (!bytes) throw std::runtime_error("WebDriver sent a screenshot that is not base64");
  return {bytes->begin(), bytes->end()};
}

unsigned long ProgramSession::find_window() {
  // Windows of other tests come and go while the tree is read; a vanished
  // one is skipped instead of ending the test (Xlib's default).
  static const auto previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  (void)previous;
  Display* display = XOpenDisplay(nullptr);
  if (!display) throw std::runtime_error("no X display");
  // With True the atom is looked up but not created.
  const Atom pid_atom = XInternAtom(display, "_NET_WM_PID", True);
  Window root = DefaultRootWindow(display), parent, *children = nullptr;
  unsigned int count = 0;
  unsigned long found = 0;
  // Lists the direct children of the root window, hidden ones included. A window manager that puts
  // windows into frames of its own would move the program's window one level down, out of this
  // list.
  XQueryTree(display, root, &root, &parent, &children, &count);
  for (unsigned int i = 0; i < count && !found; ++i) {
    Atom type;
    int format;
    unsigned long items, after;
    unsigned char* data = nullptr;
    // Xlib hands out 32-bit properties as an array of long, even where long has 64 bits, hence the
    // cast to unsigned long. The title is checked too, because one process can own several
    // windows.
    if (XGetWindowProperty(display, children[i], pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after,
                           &data) == Success && data && items == 1 &&
        static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data)) == program_) {
      XTextProperty name;
      if (XGetWMName(display, children[i], &name) && name.value) {
        if (std::string(reinterpret_cast<char*>(name.value)) == "Tarnwick") found = children[i];
        XFree(name.value);
      }
    }
    if (data) XFree(data);
  }
  if (children) XFree(children);
  // The window id is a plain number known to the X server, so it stays usable from another
  // connection after this one is closed.
  XCloseDisplay(display);
  if (!found) throw std::runtime_error("the program's window was not found");
  return found;
}

// Sends the message a window manager sends when the close button is pressed. It is a request: the
// program decides what to do with it, and this function does not wait for the outcome.
void ProgramSession::request_close() {
  const unsigned long window = find_window();
  Display* display = XOpenDisplay(nullptr);
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  // An empty event mask sends the event to the client that created the window.
  XSendEvent(display, window, False, NoEventMask, &event);
  XFlush(display);
  XCloseDisplay(display);
}

// A hidden window is still found by find_window and gives false here; only a window that is gone
// makes this throw.
bool ProgramSession::window_mapped() {
  const unsigned long window = find_window();
  Display* display = XOpenDisplay(nullptr);
  XWindowAttributes attributes{};
  XGetWindowAttributes(display, window, &attributes);
  XCloseDisplay(display);
  return attributes.map_state == IsViewable;
}

fs::path ProgramSession::data_dir() const { return home() / "data" / "com.morvelan.tarnwick"; }

// Signal 0 only asks whether the id exists, which also holds for a process that has exited but was
// not waited for. The search among the driver's children settles it, since such a process no
// longer has a readable exe link.
bool ProgramSession::alive() { return program_ > 0 && kill(program_, 0) == 0 && child_of(driver_, binary_) == program_; }

bool ProgramSession::wait_exit(std::chrono::milliseconds timeout) {
  // The driver is the program's parent: watch the process table instead.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    const auto stat = read_process_stat(fs::path("/proc") / std::to_string(program_));
    // 'Z' counts as gone, because it is up to the driver when the entry disappears. The id is then
    // forgotten: it may be given to another process, which the destructor would otherwise kill.
    if (!stat || stat->state == 'Z') {
      program_ = -1;
      return true;
    }
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

// For programs run without a driver. Standard output goes into a pipe for read_line; standard
// input stays that of the test.
BackgroundProgram::BackgroundProgram(const fs::path& binary, const std::vector<std::string>& args,
                                     const std::map<std::string, std::string>& env) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) throw std::runtime_error("pipe failed");
  std::vector<std::string> argv{binary.string()};
  argv.insert(argv.end(), args.begin(), args.end());
  pid_ = spawn(argv, env, pipe_fds[1]);
  close(pipe_fds[1]);
  output_ = pipe_fds[0];
}

// Killed without a request to end first, then waited for, so that no dead entry is left in the
// process table.
BackgroundProgram::~BackgroundProgram() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (output_ >= 0) close(output_);
}

std::string BackgroundProgram::read_line(std::chrono::milliseconds timeout) { return read_line_from(output_, timeout); }

std::pair<long, std::string> http_request(const std::string& method, const std::string& url, const std::string& body,
                                          long timeout_seconds, const std::vector<std::string>& headers) {
  return http(method, url, body, timeout_seconds, headers);
}

// Finds the processes of one test among others running the same binary, by a variable such as
// XDG_DATA_HOME that differs between them. The whole entry "key=value" has to match.
std::vector<pid_t> processes_of(const fs::path& binary, const std::string& key, const std::string& value) {
  std::vector<pid_t> found;
  std::error_code error;
  const fs::path wanted = fs::canonical(binary, error);
  const std::string entry_text = key + "=" + value;
  for (const auto& [pid, folder] : process_folders()) {
    // A process that has gone or may not be read gives an empty path, which does not match.
    if (fs::read_symlink(folder / "exe", error) != wanted) continue;
    std::ifstream environment(folder / "environ", std::ios::binary);
    std::string variable;
    // Entries in environ are separated by zero bytes. They show the environment the process was
    // started with.
    while (std::getline(environment, variable, '\0')) {
      if (variable == entry_text) {
        found.push_back(pid);
        break;
      }
    }
  }
  return found;
}

std::uint64_t process_tree_pss_kib(pid_t root) {
  std::vector<pid_t> tree{root};
  // The list grows while it is walked, hence the index: push_back would invalidate iterators. Root
  // 10 with children 11 and 12, and 13 below 11, gives 10, 11, 12, 13.
  for (std::size_t i = 0; i < tree.size(); ++i) {
    for (const auto& [pid, folder] : process_folders()) {
      const auto stat = read_process_stat(folder);
      if (stat && stat->parent == tree[i]) tree.push_back(pid);
    }
  }
  std::uint64_t total = 0;
  for (pid_t pid : tree) {
    // Pss divides each shared page among the processes that use it, so the sum over the tree does
    // not count shared memory several times. A process that has ended in the meantime adds
    // nothing.
    std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
    std::string key;
    std::uint64_t value;
    std::string unit;
    while (rollup >> key) {
      // The colon is part of the key, so "Pss_Anon:" and the like are passed over. Values are in
      // kB, and after the match the rest of the file is not needed.
      if (key == "Pss:" && rollup >> value >> unit) {
        total += value;
        break;
      }
      rollup.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
    }
  }
  return total;
}

fs::path bare_webview_binary() { return TARNWICK_BARE_WEBVIEW_BINARY; }

fs::path desktop_binary() { return TARNWICK_DESKTOP_BINARY; }
fs::path cli_binary() { return TARNWICK_CLI_BINARY; }

std::shared_ptr<test_support::TempDir> home_with_window(int width, int height) {
  auto home = std::make_shared<test_support::TempDir>();
  fs::create_directories(app_data_dir(*home));
  // The stream is a temporary and closes at the end of the statement, so the file is complete
  // before a program can start on this home.
  std::ofstream(app_data_dir(*home) / ".window-state.json")
      << Json{{"main", {{"x", 0}, {"y", 0}, {"width", width}, {"height", height}, {"visible", true}}}}.dump();
  return home;
}

fs::path app_data_dir(const test_support::TempDir& home) { return home.path() / "data" / "com.morvelan.tarnwick"; }

fs::path database_in(const test_support::TempDir& home) { return app_data_dir(home) / "tarnwick.sqlite"; }

std::shared_ptr<test_support::TempDir> home_after_first_start(int width, int height) {
  ProgramSession::Options options;
  options.home = home_with_window(width, height);
  // The session is a temporary too: it ends with this statement, so no program is using the home
  // when it is returned.
  ProgramSession::start(options)->wait_until_settled();
  return options.home;
}

std::vector<std::uint8_t> painted_screenshot(ProgramSession& program) {
  // The first frame callback runs before that frame is painted, the second only once it is done;
  // the 50 ms leave time for the result to reach the screen. `done` comes from execute_async.
  program.execute_async("requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(done, 50)));");
  return program.screenshot_png();
}

void click_button(ProgramSession& program, const std::string& within, const std::string& label) {
  // A dialog still scaling in moves its buttons under the pointer.
  program.wait_for(kStill);
  // CSS cannot select by text, so the script marks the first button whose trimmed text equals the
  // label, and the real click then goes to the mark. A missing container counts as no button.
  const Json found = program.execute(R"js(
    const button = [...(document.querySelector(arguments[0])?.querySelectorAll("button") ?? [])].find((b) => b.textContent.trim() === arguments[1]);
    button?.setAttribute("data-e2e-click", "");
    return !!button;
  )js",
                                     Json::array({within, label}));
  if (found != true) throw std::runtime_error("no button \"" + label + "\" in " + within);
  program.click(program.find("[data-e2e-click]"));
  // The mark has to go, or the next call might find this button instead of its own. The click may
  // have removed the button already, hence the `?.`.
  program.execute("document.querySelector('[data-e2e-click]')?.removeAttribute('data-e2e-click');");
}

// An earlier picture of the same name is overwritten.
void save_screenshot(const std::vector<std::uint8_t>& png, const std::string& name) {
  const fs::path folder = fs::path(TARNWICK_TEST_ARTIFACTS_DIR) / "screenshots";
  fs::create_directories(folder);
  std::ofstream(folder / name, std::ios::binary).write(reinterpret_cast<const char*>(png.data()),
                                                        static_cast<std::streamsize>(png.size()));
}

}  // namespace e2e
