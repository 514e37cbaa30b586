/*
 * Takes the messages a page posts and turns them into command calls. A message must parse as an
 * object and carry the invoke key before anything else in it is acted on; then it is either a
 * poll, handed to the event hub, or a command. Commands are routed by name to a plug-in, after the
 * access list admits them, or to the application, for local pages only. Answers go back as
 * {"ok":...} or {"err":...}, on the main thread.
 */
#include "command_channel.h"

#include <fmt/format.h>
#include <sodium.h>

#include <cctype>
#include <thread>

namespace shell {

namespace {

constexpr std::string_view kPluginPrefix = "plugin:";

// The sizes are compared first because sodium_memcmp reads the same number of bytes from both; its
// time does not depend on where they differ.
bool same_key(std::string_view a, std::string_view b) {
  return a.size() == b.size() && sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

// json is inserted as it stands, so it must already be serialised: true with 5 gives {"ok":5}.
// Plain text has to go through error_envelope, which quotes and escapes it.
std::string envelope(bool ok, std::string_view json) {
  std::string out = ok ? R"({"ok":)" : R"({"err":)";
  out.append(json);
  out.push_back('}');
  return out;
}

std::string error_envelope(std::string_view message) { return envelope(false, Json(std::string(message)).dump()); }

}  // namespace

std::string url_origin(std::string_view url) {
  const auto scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos || scheme_end == 0) return {};
  const auto authority_start = scheme_end + 3;
  const auto authority_end = url.find_first_of("/?#", authority_start);
  std::string_view authority = url.substr(authority_start, authority_end == std::string_view::npos
                                                               ? std::string_view::npos
                                                               : authority_end - authority_start);
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  std::string origin(url.substr(0, authority_start));
  for (auto& c : origin) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (char c : authority) origin.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  return origin;
}

std::string make_invoke_key() {
  unsigned char bytes[32];
  randombytes_buf(bytes, sizeof bytes);
  // Two hex digits per byte and the closing zero: 32 bytes make a key of 64 characters.
  char hex[sizeof bytes * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, bytes, sizeof bytes);
  return hex;
}

// Must run on the main thread: the constructing thread's id is kept and later decides whether an
// answer may go out directly.
CommandChannel::CommandChannel(std::string invoke_key, std::string local_origin, const ResolvedAcl& acl,
                               CommandTarget& target, EventHub& events, PostToMain post_to_main)
    : invoke_key_(std::move(invoke_key)),
      local_origin_(std::move(local_origin)),
      acl_(acl),
      target_(target),
      events_(events),
      post_to_main_(std::move(post_to_main)),
      main_thread_(std::this_thread::get_id()) {}

Responder CommandChannel::responder_for(Reply reply) {
  // The post function, the reply and the thread id are captured by value, so a responder does not
  // reach back into the channel when a worker answers late.
  return Responder([post = post_to_main_, reply = std::move(reply), main = main_thread_](bool ok, std::string json) {
    // Answers given on the main thread (every synchronous command) go out at
    // once; others wait for the main loop.
    if (std::this_thread::get_id() == main) return reply(envelope(ok, json));
    post([reply, text = envelope(ok, json)]() mutable { reply(std::move(text)); });
  });
}

void CommandChannel::receive(const PageMessage& message, Reply reply) {
  // With exceptions turned off, bad JSON comes back as a discarded value and is answered like any
  // other invalid message.
  Json parsed = Json::parse(message.text, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) return reply(error_envelope("invalid command message"));
  const auto key = parsed.find("key");
  if (key == parsed.end() || !key->is_string() || !same_key(key->get_ref<const std::string&>(), invoke_key_)) {
    return reply(error_envelope("invalid invoke key"));
  }

  // Polls take the bare reply, without a Responder or its envelope, and are told apart by the mere
  // presence of the field.
  if (parsed.contains("poll")) return events_.poll(message.window_label, std::move(reply));

  const auto cmd = parsed.find("cmd");
  if (cmd == parsed.end() || !cmd->is_string()) return reply(error_envelope("invalid command message"));

  Invocation call;
  call.command = cmd->get<std::string>();
  if (auto args = parsed.find("args"); args != parsed.end() && !args->is_null()) call.args = std::move(*args);
  call.window_label = message.window_label;
  call.origin = url_origin(message.page_url);
  call.responder = responder_for(std::move(reply));
  // The comparison is exact and url_origin gives lower case, so local_origin_ must be in lower
  // case too. An empty origin is not local even if both are empty.
  route(call, !call.origin.empty() && call.origin == local_origin_);
}

// Answers the call itself when it is refused, unknown or throws; once a target returns true, the
// answer is left to that target.
void CommandChannel::route(Invocation& call, bool is_local) {
  const std::string& name = call.command;
  try {
    if (name.starts_with(kPluginPrefix)) {
      const auto bar = name.find('|', kPluginPrefix.size());
      CallOrigin origin{call.window_label, call.window_label, call.origin, is_local};
      auto admitted = admit_plugin_command(acl_, name, origin);
      if (!admitted.ok()) return call.responder.reject_message(admitted.error().message);
      // An admission without an entry leaves the call's scope untouched.
      if (admitted.value()) call.scope = Json{{"allow", admitted.value()->allow}, {"deny", admitted.value()->deny}};
      if (bar != std::string::npos) {
        // For "plugin:event|listen" the prefix is 7 long and the bar is at 12, so the plug-in
        // takes 12 - 7 = 5 characters and the command the 6 after the bar. A name without a bar
        // falls through to "not found".
        std::string_view plugin(name.data() + kPluginPrefix.size(), bar - kPluginPrefix.size());
        std::string_view command(name.data() + bar + 1, name.size() - bar - 1);
        if (target_.invoke_plugin(plugin, command, call)) return;
      }
    } else {
      // The application defines no permissions of its own: its commands are
      // for its own pages only.
      if (!is_local) return call.responder.reject_message(not_allowed(name).message);
      if (target_.invoke_app(call)) return;
    }
    call.responder.reject_message(fmt::format("Command {} not found", name));
  } catch (const std::exception& error) {
    call.responder.reject_message(fmt::format("command {} failed: {}", name, error.what()));
  }
}

}  // namespace shell
