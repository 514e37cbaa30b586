/*
 * Runs the page's HTTP requests on one libcurl transfer thread and names them by number. `fetch`
 * checks the arguments and queues a start, `fetch_send` waits for the response head, and
 * `fetch_read_body` is repeated until it answers done. Commands and transfers meet in state
 * guarded by the engine's mutex: commands queue operations and wake the thread, which alone drives
 * the transfers. Answers to waiting calls are collected under the lock and run after its release.
 * Body bytes are buffered up to a limit; beyond it the transfer pauses until reads make room.
 */
#include "fetch_client.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "shell/acl.h"
#include "shell/args.h"
#include "shell/base64.h"
#include "shell/whole_file.h"
#include "url_scope.h"

namespace shell {

namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;
using Actions = std::vector<std::function<void()>>;

constexpr std::string_view kCancelled = "request cancelled";

// Call this with the engine's mutex released, so that code reached through a responder can take
// that mutex itself.
void run(Actions& actions) {
  for (auto& action : actions) action();
  actions.clear();
}

// Applied to methods and header names, where a space, colon or line break would change how the
// request is read. Empty text fails too.
bool is_token(std::string_view text) {
  static constexpr std::string_view kSpecials = "!#$%&'*+-.^_`|~";
  return !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) {
    return std::isalnum(c) || kSpecials.find(static_cast<char>(c)) != std::string_view::npos;
  });
}

// Header values may not break the request's framing.
bool is_header_value(std::string_view text) {
  return std::none_of(text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' ||
                           text.back() == '\n')) {
    text.remove_suffix(1);
  }
  return text;
}

// The casts matter: `std::tolower` is undefined for negative values, which a plain char above 127
// may be.
bool equals_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

struct RequestSpec {
  std::string method = "GET";
  std::string url;
  Headers headers;
  // Absent and empty differ: for a method such as PUT, an empty body is still handed to libcurl
  // with size 0, while an absent one leaves the body options unset.
  std::optional<std::string> body;
  std::optional<long> connect_timeout_ms;
  long max_redirections = 20;
  Scope scope;
};

Scope scope_of(const Invocation& call) {
  Scope scope;
  if (!call.scope || !call.scope->is_object()) return scope;
  if (auto allow = call.scope->find("allow"); allow != call.scope->end() && allow->is_array()) scope.allow = *allow;
  if (auto deny = call.scope->find("deny"); deny != call.scope->end() && deny->is_array()) scope.deny = *deny;
  return scope;
}

// Has three outcomes: an error for a bad value, an empty optional for an absent one, or the
// number. The range is checked in 64 bits before the value is narrowed to `long`.
Result<std::optional<long>> optional_count(const Json& args, std::string_view command, std::string_view key) {
  auto value = optional_value(args, command, key);
  if (!value) return value.error();
  if (!*value) return std::optional<long>();
  const Json& number = **value;
  if (!number.is_number_integer() || number.get<std::int64_t>() < 0 || number.get<std::int64_t>() > 86'400'000) {
    return invalid_args(command, key, fmt::format("invalid value: {}, expected a non-negative integer",
                                                  (*value)->dump()));
  }
  return std::optional<long>((*value)->get<long>());
}

// The method is settled before the body is read, because the refusal of a body for GET and HEAD
// compares exact upper-case names. Nothing has been registered yet, so an error here leaves no
// trace in the engine.
Result<RequestSpec> parse_request(const Invocation& call) {
  const std::string& command = call.command;
  RequestSpec spec;
  auto url = required_string(call.args, command, "url");
  if (!url) return url.error();
  spec.url = std::move(*url);

  auto method = optional_string(call.args, command, "method");
  if (!method) return method.error();
  if (*method) {
    if (!is_token(**method)) return invalid_args(command, "method", fmt::format("invalid method `{}`", **method));
    spec.method = **method;
    // The standard methods are case-insensitive, as in the page's own fetch.
    for (const char* standard : {"DELETE", "GET", "HEAD", "OPTIONS", "POST", "PUT", "PATCH"}) {
      // "post" becomes "POST", which the exact comparisons here and in `start` depend on. Another
      // method, such as "purge", keeps its spelling.
      if (equals_ignoring_case(spec.method, standard)) spec.method = standard;
    }
  }

  auto headers = optional_array(call.args, command, "headers");
  if (!headers) return headers.error();
  if (*headers) {
    for (const auto& pair : **headers) {
      if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string()) {
        return invalid_args(command, "headers", "expected a list of [name, value] pairs of strings");
      }
      const auto& name = pair[0].get_ref<const std::string&>();
      const auto& value = pair[1].get_ref<const std::string&>();
      if (!is_token(name)) return invalid_args(command, "headers", fmt::format("invalid header name `{}`", name));
      if (!is_header_value(value)) {
        return invalid_args(command, "headers", fmt::format("invalid value of header `{}`", name));
      }
      spec.headers.emplace_back(name, value);
    }
  }

  auto body = optional_string(call.args, command, "body");
  if (!body) return body.error();
  if (*body) {
    auto bytes = base64_decode(**body);
    if (!bytes) return invalid_args(command, "body", "expected base64 text");
    if (spec.method == "GET" || spec.method == "HEAD") {
      return invalid_args(command, "body", fmt::format("a {} request cannot have a body", spec.method));
    }
    spec.body = std::move(*bytes);
  }

  auto timeout = optional_count(call.args, command, "connectTimeout");
  if (!timeout) return timeout.error();
  spec.connect_timeout_ms = *timeout;
  auto redirections = optional_count(call.args, command, "maxRedirections");
  if (!redirections) return redirections.error();
  // A request for 5000 is cut to 1000. Zero stays zero, and `start` then leaves redirects
  // unfollowed.
  if (*redirections) spec.max_redirections = std::min(**redirections, 1000L);

  spec.scope = scope_of(call);
  // Covers the first address; `header_line` applies the same scope to each redirect before libcurl
  // follows it.
  if (!url_in_scope(spec.scope, spec.url)) {
    return make_error(ErrorCode::kPermissionDenied, fmt::format("url not allowed on the configured scope: {}", spec.url));
  }
  return spec;
}

enum class Phase { kRunning, kFinished, kFailed };

// One request from `fetch` to its end. Shared pointers in `exchanges`, `ops` and `active` keep it
// alive, because libcurl holds raw pointers to it and into it until `release`.
struct Exchange {
  void* engine = nullptr;  // the FetchClient::Engine that runs it
  std::uint64_t rid = 0;
  std::string owner;
  RequestSpec spec;

  // Transfer thread only.
  CURL* easy = nullptr;
  curl_slist* header_list = nullptr;
  std::array<char, CURL_ERROR_SIZE> error_buffer{};
  int status = 0;
  std::string status_text;
  Headers headers;
  std::string refusal;  // a redirect that left the scope

  // Guarded by the engine's mutex.
  Phase phase = Phase::kRunning;
  // Set when the id is withdrawn. A queued start is then skipped, and a transfer already running
  // delivers nothing more.
  bool cancelled = false;
  std::optional<Json> head;
  std::string error;
  std::vector<Responder> head_waiters;
  // Reads are answered in the order they were made.
  std::deque<Responder> body_waiters;
  std::deque<std::string> chunks;
  // Counts the bytes held in `chunks` while the request is live; it must change together with
  // them, as pausing and resuming depend on it.
  size_t buffered = 0;
  // Set when `body_bytes` refuses data and cleared when the transfer thread applies a resume.
  bool paused = false;
};

using ExchangePtr = std::shared_ptr<Exchange>;

// `curl_global_init` is meant to run once for the process, however many engines are made.
std::once_flag curl_ready;

}  // namespace

// Held by shared pointer so that the transfer thread can own a reference: the engine cannot be
// destroyed while the loop still uses it.
struct FetchClient::Engine : std::enable_shared_from_this<FetchClient::Engine> {
  enum class OpKind { kStart, kRemove, kResume };
  struct Op {
    OpKind kind;
    ExchangePtr exchange;
  };

  Options options;
  CURLM* multi = nullptr;
  CURLSH* share = nullptr;
  // One mutex for each kind of shared data, indexed by libcurl's own enumeration, so work on
  // cookies need not wait for work on DNS entries.
  std::array<std::mutex, CURL_LOCK_DATA_LAST> share_locks;

  std::mutex mutex;
  std::map<std::uint64_t, ExchangePtr> exchanges;  // those the page can still name
  std::vector<Op> ops;
  // Ids count up and are not reused, so a late call with an old id cannot reach a newer request.
  std::uint64_t next_rid = 1;
  bool stopping = false;
  std::thread thread;

  // Transfer thread only.
  std::map<std::uint64_t, ExchangePtr> active;  // with an easy handle in `multi`

  explicit Engine(Options o) : options(std::move(o)) {
    std::call_once(curl_ready, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    multi = curl_multi_init();
    share = curl_share_init();
    if (!multi || !share) throw std::runtime_error("libcurl cannot start");
    curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &Engine::lock_share);
    curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &Engine::unlock_share);
    curl_share_setopt(share, CURLSHOPT_USERDATA, this);
    // Each request has its own easy handle, so what should carry over between requests has to live
    // in the share: a cookie set by one response is then sent with the next matching request.
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  }

  // Expects the loop to have ended and released its transfers, as libcurl refuses to clean up a
  // share that an easy handle still uses.
  ~Engine() {
    curl_share_cleanup(share);
    curl_multi_cleanup(multi);
  }

  static void lock_share(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<Engine*>(user)->share_locks[static_cast<size_t>(data)].lock();
  }
  static void unlock_share(CURL*, curl_lock_data data, void* user) {
    static_cast<Engine*>(user)->share_locks[static_cast<size_t>(data)].unlock();
  }

  // --- command side (any thread) ---

  void post(Op op) {
    {
      std::lock_guard lock(mutex);
      ops.push_back(std::move(op));
      // The thread starts with the first operation. Checking under the mutex keeps two callers
      // from both starting one, and `stopping` keeps a late call from starting one that nobody
      // joins.
      if (!thread.joinable() && !stopping) {
        thread = std::thread([self = shared_from_this()] { self->transfer_loop(); });
      }
    }
    // Without this, the loop could sleep in its poll for up to 1000 ms before it saw the
    // operation.
    curl_multi_wakeup(multi);
  }

  // The flag is set before the join, so no new thread can appear afterwards. It must not be called
  // on the transfer thread, which would then join itself.
  void stop() {
    {
      std::lock_guard lock(mutex);
      stopping = true;
    }
    curl_multi_wakeup(multi);
    if (thread.joinable()) thread.join();
  }

  void fetch(Invocation& call) {
    auto spec = parse_request(call);
    if (!spec) return call.responder.reject_message(spec.error().message);
    auto exchange = std::make_shared<Exchange>();
    exchange->owner = call.window_label;
    exchange->spec = std::move(*spec);
    {
      std::lock_guard lock(mutex);
      if (stopping) return call.responder.reject_message(kCancelled);
      exchange->rid = next_rid++;
      // Registered before the start is queued, so that a cancel can find the request even if its
      // transfer has not begun.
      exchanges[exchange->rid] = exchange;
    }
    // Read now, because the next line moves the pointer away.
    const std::uint64_t rid = exchange->rid;
    post({OpKind::kStart, std::move(exchange)});
    call.responder.resolve(Json(rid));
  }

  Result<std::uint64_t> rid_of(const Invocation& call) { return required_u64(call.args, call.command, "rid"); }

  Error unknown_rid(std::uint64_t rid) {
    return make_error(ErrorCode::kNotFound, fmt::format("no fetch request with id {}", rid));
  }

  // Answers at once if the head or a failure is already known, and otherwise leaves the responder
  // for the transfer thread. The head stays stored, so a repeated call gets the same answer while
  // the id exists.
  void send(Invocation& call) {
    auto rid = rid_of(call);
    if (!rid) return call.responder.reject_message(rid.error().message);
    Actions actions;
    {
      std::lock_guard lock(mutex);
      auto it = exchanges.find(*rid);
      if (it == exchanges.end()) return call.responder.reject_message(unknown_rid(*rid).message);
      Exchange& exchange = *it->second;
      if (exchange.head) {
        actions.push_back([responder = call.responder, head = *exchange.head] { responder.resolve(head); });
      } else if (exchange.phase == Phase::kFailed) {
        actions.push_back([responder = call.responder, error = exchange.error] { responder.reject_message(error); });
        // Reporting the failure uses up the id; later calls with it are told that it is unknown.
        exchanges.erase(it);
      } else {
        exchange.head_waiters.push_back(call.responder);
      }
    }
    run(actions);
  }

  void read_body(Invocation& call) {
    auto rid = rid_of(call);
    if (!rid) return call.responder.reject_message(rid.error().message);
    Actions actions;
    bool resume = false;
    ExchangePtr exchange;
    {
      std::lock_guard lock(mutex);
      auto it = exchanges.find(*rid);
      if (it == exchanges.end()) return call.responder.reject_message(unknown_rid(*rid).message);
      // This reference keeps the exchange alive when `serve_readers` drops it from the map.
      exchange = it->second;
      exchange->body_waiters.push_back(call.responder);
      resume = serve_readers(*exchange, actions);
    }
    // Has to wait until the lock is gone, since `post` takes the same non-recursive mutex.
    if (resume) post({OpKind::kResume, exchange});
    run(actions);
  }

  // Ends the request `rid` names; waiting calls reject. Guarded by `mutex`.
  void cancel_locked(std::map<std::uint64_t, ExchangePtr>::iterator it, Actions& actions) {
    // Copied first, because erasing the entry drops the map's reference.
    ExchangePtr exchange = it->second;
    exchanges.erase(it);
    exchange->cancelled = true;
    for (auto& waiter : exchange->head_waiters) {
      actions.push_back([waiter] { waiter.reject_message(kCancelled); });
    }
    for (auto& waiter : exchange->body_waiters) {
      actions.push_back([waiter] { waiter.reject_message(kCancelled); });
    }
    exchange->head_waiters.clear();
    exchange->body_waiters.clear();
    exchange->chunks.clear();
    // Queued directly, as `post` would lock the held mutex again. The caller must therefore wake
    // the transfer thread itself.
    ops.push_back({OpKind::kRemove, exchange});
  }

  void cancel(Invocation& call) {
    auto rid = rid_of(call);
    if (!rid) return call.responder.reject_message(rid.error().message);
    Actions actions;
    {
      std::lock_guard lock(mutex);
      // A request that already ended needs no cancelling.
      if (auto it = exchanges.find(*rid); it != exchanges.end()) cancel_locked(it, actions);
    }
    curl_multi_wakeup(multi);
    run(actions);
    // An unknown id also resolves; only a missing or malformed one rejects. Waiting calls have
    // been rejected by this point.
    call.responder.resolve(Json());
  }

  void cancel_owned_by(std::string_view label) {
    Actions actions;
    {
      std::lock_guard lock(mutex);
      for (auto it = exchanges.begin(); it != exchanges.end();) {
        // Taken before `cancel_locked` erases the current entry; erasing from a map leaves the
        // other iterators valid.
        auto next = std::next(it);
        if (it->second->owner == label) cancel_locked(it, actions);
        it = next;
      }
    }
    curl_multi_wakeup(multi);
    run(actions);
  }

  // Answers waiting body reads from what has arrived. Guarded by `mutex`.
  // True: the transfer is paused and has room again.
  bool serve_readers(Exchange& exchange, Actions& actions) {
    while (!exchange.body_waiters.empty()) {
      Responder waiter = exchange.body_waiters.front();
      if (!exchange.chunks.empty()) {
        std::string data;
        // Joins small chunks and splits large ones. With a limit of 10 and chunks of 6 and 8
        // bytes, this answer takes 6 and 4, and the remaining 4 stay at the front for the next
        // read.
        while (!exchange.chunks.empty() && data.size() < options.max_read_answer) {
          std::string& chunk = exchange.chunks.front();
          const size_t take = std::min(chunk.size(), options.max_read_answer - data.size());
          data.append(chunk, 0, take);
          if (take == chunk.size()) {
            exchange.chunks.pop_front();
          } else {
            chunk.erase(0, take);
          }
        }
        exchange.buffered -= data.size();
        // The last data carries the done mark itself, so the page needs no extra read to learn of
        // the end.
        const bool done = exchange.phase == Phase::kFinished && exchange.chunks.empty();
        actions.push_back([waiter, data = std::move(data), done] {
          waiter.resolve(Json{{"data", base64_encode(data)}, {"done", done}});
        });
        exchange.body_waiters.pop_front();
        if (done) forget(exchange);
        continue;
      }
      // Reached with nothing buffered, as for a response without a body: the read gets empty data
      // and the done mark.
      if (exchange.phase == Phase::kFinished) {
        actions.push_back([waiter] { waiter.resolve(Json{{"data", ""}, {"done", true}}); });
        exchange.body_waiters.pop_front();
        forget(exchange);
        continue;
      }
      // Checked after the chunks, so bytes that arrived before a failure are still handed out, and
      // the error follows on a later read.
      if (exchange.phase == Phase::kFailed) {
        actions.push_back([waiter, error = exchange.error] { waiter.reject_message(error); });
        exchange.body_waiters.pop_front();
        forget(exchange);
        continue;
      }
      break;
    }
    return exchange.paused && exchange.buffered < options.max_buffered_body;
  }

  // The page has seen the end: its id names nothing from now on. Guarded by `mutex`.
  void forget(Exchange& exchange) {
    // The id may be gone already: if two reads wait when an empty body finishes, both are answered
    // as done and both come through here.
    if (auto it = exchanges.find(exchange.rid); it != exchanges.end() && it->second.get() == &exchange) {
      exchanges.erase(it);
    }
  }

  // --- transfer thread ---

  void transfer_loop() {
    // Runs before the first operation is applied, so the first request already sees the stored
    // cookies.
    load_cookies();
    for (;;) {
      std::vector<Op> taken;
      bool stop_now = false;
      {
        std::lock_guard lock(mutex);
        // Takes the whole queue in one step, so that `apply` runs without the lock, which it needs
        // to take itself.
        taken.swap(ops);
        stop_now = stopping;
      }
      for (auto& op : taken) apply(op);
      if (stop_now) break;

      int running = 0;
      curl_multi_perform(multi, &running);
      int queued = 0;
      while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
        if (message->msg != CURLMSG_DONE) continue;
        Exchange* raw = nullptr;
        curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &raw);
        // Copied now, because the message does not survive removal of its handle from the multi
        // handle.
        const CURLcode result = message->data.result;
        if (auto it = active.find(raw->rid); it != active.end()) {
          // Holds the exchange through `finish`, which may drop it from `exchanges`, and past the
          // erase from `active`.
          ExchangePtr exchange = it->second;
          finish(*exchange, result);
          release(*exchange);
          active.erase(it);
        }
      }
      // Sleeps until there is network activity, a wakeup or 1000 ms have passed.
      curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
    }
    // Frees the easy handles that remain, which the destructor's cleanup of the share relies on.
    for (auto& [rid, exchange] : active) release(*exchange);
    active.clear();
  }

  void apply(const Op& op) {
    Exchange& exchange = *op.exchange;
    switch (op.kind) {
      case OpKind::kStart: {
        {
          std::lock_guard lock(mutex);
          // The request was cancelled while its start was still queued. The matching remove then
          // finds nothing in `active`.
          if (exchange.cancelled) return;
        }
        if (auto started = start(exchange); !started) {
          fail_before_start(exchange, started.error().message);
          release(exchange);
          return;
        }
        active[exchange.rid] = op.exchange;
        return;
      }
      case OpKind::kRemove:
        if (auto it = active.find(exchange.rid); it != active.end() && it->second == op.exchange) {
          release(exchange);
          active.erase(it);
        }
        return;
      case OpKind::kResume: {
        // The transfer may have ended between the read that queued this and now, leaving `easy`
        // null.
        if (!active.contains(exchange.rid)) return;
        {
          std::lock_guard lock(mutex);
          // Several reads can each queue a resume for the same pause; the first one clears it and
          // the others stop here.
          if (!exchange.paused) return;
          // Cleared before the resume, because `on_body` may run inside it and set the flag again.
          // The lock is released first for the same reason, as `body_bytes` takes it.
          exchange.paused = false;
        }
        // May deliver the held-back data right away, through `on_body`.
        curl_easy_pause(exchange.easy, CURLPAUSE_CONT);
        return;
      }
    }
  }

  // No callback will report this request, so the failure is recorded here. If no call is waiting
  // yet, the error stays for the next one.
  void fail_before_start(Exchange& exchange, const std::string& error) {
    Actions actions;
    {
      std::lock_guard lock(mutex);
      exchange.phase = Phase::kFailed;
      exchange.error = error;
      fail_waiters(exchange, actions);
    }
    run(actions);
  }

  // Sets up the transfer and adds it to the multi handle. On an error the caller must call
  // `release`, since the easy handle and header list may already exist.
  Result<void> start(Exchange& exchange) {
    CURL* easy = curl_easy_init();
    if (!easy) return make_error(ErrorCode::kInternal, "cannot create an HTTP transfer");
    exchange.easy = easy;
    exchange.engine = this;
    const RequestSpec& spec = exchange.spec;
    curl_easy_setopt(easy, CURLOPT_PRIVATE, &exchange);
    curl_easy_setopt(easy, CURLOPT_URL, spec.url.c_str());
    // The two options are separate: this one limits the first address, the next limits redirect
    // targets.
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // Keeps libcurl from using signals for timeouts, which do not suit a process with several
    // threads.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_SHARE, share);
    curl_easy_setopt(easy, CURLOPT_COOKIEFILE, "");  // the shared jar, loaded once
    curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
    // Otherwise a proxy's answer to CONNECT would reach `on_header` and be taken for the
    // response's own head.
    curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, exchange.error_buffer.data());
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Engine::on_header);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &exchange);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Engine::on_body);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &exchange);
    if (spec.max_redirections > 0) {
      curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
      curl_easy_setopt(easy, CURLOPT_MAXREDIRS, spec.max_redirections);
    }
    if (spec.connect_timeout_ms) curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, *spec.connect_timeout_ms);

    if (spec.method == "GET") {
      curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    } else if (spec.method == "HEAD") {
      // Tells libcurl to expect no body; changing just the method's name to HEAD would leave it
      // waiting for one.
      curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    } else {
      if (spec.method == "POST") {
        curl_easy_setopt(easy, CURLOPT_POST, 1L);
      } else {
        // Changes the method's name and nothing else about the transfer; a body, if given, is
        // attached below.
        curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, spec.method.c_str());
      }
      // A POST without a body still gets an explicit empty one, because libcurl would otherwise
      // ask its read callback for the data.
      if (spec.body || spec.method == "POST") {
        const std::string& body = spec.body ? *spec.body : empty_body_;
        // The size is given explicitly since the body may hold zero bytes, at which libcurl would
        // otherwise stop counting.
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        // libcurl keeps this pointer without copying the data. It stays valid because the body
        // lives in the exchange or in a static string.
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body.data());
      }
    }

    bool has_content_type = false, has_expect = false;
    for (const auto& [name, value] : spec.headers) {
      has_content_type = has_content_type || equals_ignoring_case(name, "Content-Type");
      has_expect = has_expect || equals_ignoring_case(name, "Expect");
      // "Name;" is how libcurl sends a header with an empty value.
      const std::string line = value.empty() ? name + ";" : name + ": " + value;
      exchange.header_list = curl_slist_append(exchange.header_list, line.c_str());
    }
    // The page's own fetch sends no type it was not given, and never waits
    // for "100 Continue".
    if (!has_content_type) exchange.header_list = curl_slist_append(exchange.header_list, "Content-Type:");
    if (!has_expect) exchange.header_list = curl_slist_append(exchange.header_list, "Expect:");
    // The list is not copied either and has to last as long as the transfer, so `release` frees it
    // after the easy handle.
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, exchange.header_list);

    if (curl_multi_add_handle(multi, easy) != CURLM_OK) {
      return make_error(ErrorCode::kInternal, "cannot start an HTTP transfer");
    }
    return {};
  }

  // The order matters: out of the multi handle, then cleanup, then the header list that the handle
  // pointed to. Clearing the pointers makes a second call harmless.
  void release(Exchange& exchange) {
    if (exchange.easy) {
      curl_multi_remove_handle(multi, exchange.easy);
      curl_easy_cleanup(exchange.easy);
      exchange.easy = nullptr;
    }
    curl_slist_free_all(exchange.header_list);
    exchange.header_list = nullptr;
  }

  // Publishes the head of the response in hand as the final one. Guarded by `mutex`.
  void publish_head_locked(Exchange& exchange, Actions& actions) {
    // The first head published is kept, so `body_bytes` can call this for each delivery.
    if (exchange.head) return;
    char* effective = nullptr;
    // The string belongs to the easy handle, so it is copied into the answer below.
    curl_easy_getinfo(exchange.easy, CURLINFO_EFFECTIVE_URL, &effective);
    Json headers = Json::array();
    for (const auto& [name, value] : exchange.headers) headers.push_back(Json::array({name, value}));
    exchange.head = Json{{"status", exchange.status},
                         {"statusText", exchange.status_text},
                         {"url", effective ? std::string(effective) : exchange.spec.url},
                         {"headers", std::move(headers)},
                         {"rid", exchange.rid}};
    for (auto& waiter : exchange.head_waiters) {
      actions.push_back([waiter, head = *exchange.head] { waiter.resolve(head); });
    }
    exchange.head_waiters.clear();
  }

  // Requires the mutex. With nobody waiting it keeps the id, so that the next send or read can
  // still fetch the error; once a call has been told, the id is dropped.
  void fail_waiters(Exchange& exchange, Actions& actions) {
    if (exchange.head_waiters.empty() && exchange.body_waiters.empty()) return;
    for (auto& waiter : exchange.head_waiters) {
      actions.push_back([waiter, error = exchange.error] { waiter.reject_message(error); });
    }
    for (auto& waiter : exchange.body_waiters) {
      actions.push_back([waiter, error = exchange.error] { waiter.reject_message(error); });
    }
    exchange.head_waiters.clear();
    exchange.body_waiters.clear();
    forget(exchange);
  }

  void finish(Exchange& exchange, CURLcode result) {
    Actions actions;
    {
      std::lock_guard lock(mutex);
      // The waiting calls were already rejected when the request was cancelled.
      if (exchange.cancelled) return;
      if (result == CURLE_OK) {
        publish_head_locked(exchange, actions);
        // Set before the readers are served, so that the last of them is told the body is
        // complete.
        exchange.phase = Phase::kFinished;
        serve_readers(exchange, actions);
      } else {
        exchange.phase = Phase::kFailed;
        // For a refused redirect libcurl reports just an aborted callback; the stored text names
        // the address.
        if (!exchange.refusal.empty()) {
          exchange.error = exchange.refusal;
        } else {
          // libcurl may leave the error buffer empty, in which case its general text for the code
          // is used.
          const char* detail = exchange.error_buffer[0] ? exchange.error_buffer.data() : curl_easy_strerror(result);
          exchange.error = fmt::format("error sending request for url ({}): {}", exchange.spec.url, detail);
        }
        fail_waiters(exchange, actions);
      }
    }
    run(actions);
    save_cookies();
  }

  // libcurl calls these inside `curl_multi_perform` or `curl_easy_pause`,
  // on the transfer thread.
  static size_t on_header(char* data, size_t size, size_t count, void* user) {
    // Returning a number other than the length makes libcurl abort the transfer, which is how a
    // refused redirect ends.
    const size_t length = size * count;
    auto& exchange = *static_cast<Exchange*>(user);
    return static_cast<Engine*>(exchange.engine)->header_line(exchange, std::string_view(data, length)) ? length
                                                                                                        : 0;
  }

  static size_t on_body(char* data, size_t size, size_t count, void* user) {
    const size_t length = size * count;
    auto& exchange = *static_cast<Exchange*>(user);
    return static_cast<Engine*>(exchange.engine)->body_bytes(exchange, std::string_view(data, length));
  }

  // The absolute URL of the response's Location, resolved against the URL
  // that answered; none without one.
  static std::optional<std::string> redirect_target(Exchange& exchange) {
    const std::string* location = nullptr;
    for (const auto& [name, value] : exchange.headers) {
      // If the header is repeated, the last value that is not empty counts.
      if (equals_ignoring_case(name, "Location") && !value.empty()) location = &value;
    }
    if (!location) return std::nullopt;
    char* effective = nullptr;
    curl_easy_getinfo(exchange.easy, CURLINFO_EFFECTIVE_URL, &effective);
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), curl_url_cleanup);
    if (!url || !effective) return *location;
    if (curl_url_set(url.get(), CURLUPART_URL, effective, 0) != CURLUE_OK ||
        curl_url_set(url.get(), CURLUPART_URL, location->c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
      return *location;
    }
    char* resolved = nullptr;
    if (curl_url_get(url.get(), CURLUPART_URL, &resolved, 0) != CURLUE_OK) return *location;
    std::string out(resolved);
    curl_free(resolved);
    return out;
  }

  // False aborts the transfer.
  bool header_line(Exchange& exchange, std::string_view line) {
    // Also strips the line end, so the blank line that closes a head becomes empty.
    line = trim(line);
    if (line.starts_with("HTTP/")) {
      // A new response (after a redirect or an interim answer) starts afresh.
      exchange.headers.clear();
      exchange.status = 0;
      exchange.status_text.clear();
      // "HTTP/1.1 404 Not Found" gives 404 and "Not Found"; "HTTP/2 200" has no second space and
      // leaves the text empty.
      const size_t space = line.find(' ');
      if (space != std::string_view::npos) {
        std::string_view rest = line.substr(space + 1);
        const size_t next = rest.find(' ');
        const std::string code(rest.substr(0, next));
        exchange.status = std::atoi(code.c_str());
        if (next != std::string_view::npos) exchange.status_text = std::string(trim(rest.substr(next + 1)));
      }
      return true;
    }
    if (!line.empty()) {
      if ((line.front() == ' ' || line.front() == '\t') && !exchange.headers.empty()) {
        exchange.headers.back().second += " " + std::string(trim(line));
      } else if (const size_t colon = line.find(':'); colon != std::string_view::npos) {
        exchange.headers.emplace_back(std::string(trim(line.substr(0, colon))),
                                      std::string(trim(line.substr(colon + 1))));
      }
      return true;
    }
    // The end of one response's head.
    if (exchange.status >= 100 && exchange.status < 200) return true;
    if (exchange.status >= 300 && exchange.status < 400 && exchange.spec.max_redirections > 0) {
      // libcurl follows every 3xx answer with a Location, next: the target
      // must be in the scope too.
      if (auto location = redirect_target(exchange)) {
        if (!url_in_scope(exchange.spec.scope, *location)) {
          exchange.refusal = fmt::format("url not allowed on the configured scope: {}", *location);
          return false;
        }
        // The head is not published, since another response is expected and its status line will
        // clear these headers.
        return true;
      }
    }
    Actions actions;
    {
      std::lock_guard lock(mutex);
      publish_head_locked(exchange, actions);
    }
    run(actions);
    return true;
  }

  size_t body_bytes(Exchange& exchange, std::string_view bytes) {
    Actions actions;
    {
      std::lock_guard lock(mutex);
      // Taking 0 bytes of a delivery makes libcurl abort the transfer.
      if (exchange.cancelled) return 0;
      // A redirect that was not followed after all: its head is the final one.
      publish_head_locked(exchange, actions);
      // Tested before the new bytes are added, so the buffer can pass the limit by one delivery:
      // with a limit of 100 and 90 held, 16 more are accepted, and the next delivery pauses.
      if (exchange.buffered >= options.max_buffered_body) {
        // libcurl keeps these bytes and offers them again after the resume.
        exchange.paused = true;
        return CURL_WRITEFUNC_PAUSE;
      }
      exchange.chunks.emplace_back(bytes);
      exchange.buffered += bytes.size();
      // The result can be ignored, because the transfer is not paused on this path.
      serve_readers(exchange, actions);
    }
    run(actions);
    return bytes.size();
  }

  // --- cookies (transfer thread) ---

  void load_cookies() {
    if (options.cookie_file.empty()) return;
    std::error_code ignored;
    if (!std::filesystem::exists(options.cookie_file, ignored)) return;
    CURL* easy = curl_easy_init();
    if (!easy) return;
    curl_easy_setopt(easy, CURLOPT_SHARE, share);
    curl_easy_setopt(easy, CURLOPT_COOKIEFILE, options.cookie_file.c_str());
    // Naming the file does not read it yet; this loads it at once into the share, where the
    // cookies outlast this temporary handle.
    curl_easy_setopt(easy, CURLOPT_COOKIELIST, "RELOAD");
    curl_easy_cleanup(easy);
  }

  // The jar holds session secrets: the file is the owner's alone.
  void save_cookies() {
    if (options.cookie_file.empty()) return;
    std::error_code ignored;
    std::filesystem::create_directories(options.cookie_file.parent_path(), ignored);
    // Created before libcurl writes it, so it is never readable by others.
    (void)keep_owner_only(options.cookie_file);
    CURL* easy = curl_easy_init();
    if (!easy) return;
    curl_easy_setopt(easy, CURLOPT_SHARE, share);
    curl_easy_setopt(easy, CURLOPT_COOKIEJAR, options.cookie_file.c_str());
    // Writes the share's cookies to the file now, through a handle that makes no request.
    curl_easy_setopt(easy, CURLOPT_COOKIELIST, "FLUSH");
    curl_easy_cleanup(easy);
    (void)keep_owner_only(options.cookie_file);
  }

  // Static, so the pointer that `start` passes to libcurl stays valid after that function returns.
  inline static const std::string empty_body_;
};

}  // namespace shell

namespace shell {

FetchClient::FetchClient(Options options) : engine_(std::make_shared<Engine>(std::move(options))) {}

// Blocks until the transfer thread has ended.
FetchClient::~FetchClient() { engine_->stop(); }

// False means that the command is not one of these and the call is still unanswered. Both cancel
// commands end the whole request, whether its head has arrived or not.
bool FetchClient::handle(std::string_view command, Invocation& call) {
  if (command == "fetch") {
    engine_->fetch(call);
  } else if (command == "fetch_send") {
    engine_->send(call);
  } else if (command == "fetch_read_body") {
    engine_->read_body(call);
  } else if (command == "fetch_cancel" || command == "fetch_cancel_body") {
    engine_->cancel(call);
  } else {
    return false;
  }
  return true;
}

void FetchClient::cancel_owned_by(std::string_view label) { engine_->cancel_owned_by(label); }

}  // namespace shell
