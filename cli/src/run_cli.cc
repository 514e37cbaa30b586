/*
 * Carries one command from arguments to exit code. run_cli answers the help, version and skill
 * commands itself, rejects unknown ones, then lets request_args build the JSON, hands it to
 * call_agent and prints the answer. Both request_args and call_agent give either JSON or an int
 * exit code, and an int ends the run at once. Usage and failure messages written here go to
 * standard error, keeping standard output for results and the usage text.
 */
#include "run_cli.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <iostream>
#include <string>
#include <system_error>
#include <variant>

#include "agent_client.h"
#include "exit_codes.h"
#include "output.h"
#include "texts.h"

namespace tarnwick::cli {
namespace {

using Json = nlohmann::json;

constexpr std::uint32_t kSearchLimit = 20;
constexpr std::uint32_t kReadLimit = 200;
constexpr const char* kDefaultRole = "assistant";

// Returns an int so that callers can return it straight into the variant, where it selects the
// exit code alternative exactly instead of becoming a JSON number.
int usage_error(const char* message) {
  std::cerr << message << "\n";
  return kExitUsage;
}

// Without the option the member is sent as null rather than left out, while "--workspace=" sends
// an empty string.
Json workspace_arg(const Arguments& args) {
  const auto workspace = option_value(args, "--workspace");
  return workspace ? Json(*workspace) : Json(nullptr);
}

// Gives all of standard input, or the cause of the failure to read it.
std::variant<std::string, std::string> read_stdin() {
  std::string text;
  char buffer[8192];
  for (;;) {
    const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (got < 0) {
      // A signal can interrupt the read before any data arrives; that is no failure, so the read
      // is tried again.
      if (errno == EINTR) continue;
      // Both alternatives are strings, so the index has to be named: 0 holds the input, 1 the
      // cause of the failure.
      return std::variant<std::string, std::string>(std::in_place_index<1>, std::system_category().message(errno));
    }
    if (got == 0) break;
    // A character may be split between two reads, so UTF-8 can only be checked once everything has
    // been gathered.
    text.append(buffer, static_cast<std::size_t>(got));
  }
  // Round-tripping through JSON text is how the library checks UTF-8.
  try {
    (void)Json(text).dump();
  } catch (const Json::type_error&) {
    return std::variant<std::string, std::string>(std::in_place_index<1>, "stream did not contain valid UTF-8");
  }
  return std::variant<std::string, std::string>(std::in_place_index<0>, std::move(text));
}

// The request's arguments, or the exit code of a usage error.
std::variant<Json, int> request_args(const std::string& command, const Arguments& args) {
  const auto positionals = positional_args(args);
  if (command == "status") return Json::object();
  if (command == "search") {
    std::string query;
    // Unquoted words form one query: "search a b" looks for "a b".
    for (std::size_t i = 0; i < positionals.size(); ++i) query += (i ? " " : "") + positionals[i];
    // Trimming serves only the test for blankness; the query is sent as typed.
    if (trim_white_space(query).empty()) return usage_error("用法：tarnwick search <关键词> [--limit N] [--json]");
    return Json{{"all", has_flag(args, "--all")},
                {"limit", parse_limit(option_value(args, "--limit"), kSearchLimit)},
                {"query", query},
                {"workspace", workspace_arg(args)}};
  }
  if (command == "read") {
    if (positionals.empty()) return usage_error("用法：tarnwick read <noteId> [--json] [--limit N]");
    // The format follows --json, the same flag print_result checks, so the data asked for suits
    // the way it is printed.
    return Json{{"format", has_flag(args, "--json") ? "json" : "text"},
                {"limit", parse_limit(option_value(args, "--limit"), kReadLimit)},
                {"noteId", positionals.front()},
                {"workspace", workspace_arg(args)}};
  }
  // append
  if (positionals.empty()) return usage_error("用法：tarnwick append <noteId> [--text <内容>] [--role user|assistant]");
  std::string text;
  // Any given --text wins over standard input, even an empty one, which then fails the blank check
  // below. A trailing --text without a value counts as not given.
  if (auto given = option_value(args, "--text")) {
    text = std::move(*given);
  } else if (::isatty(STDIN_FILENO)) {
    // On a terminal, reading would wait for typed input, so the user is told how to pass the text
    // instead.
    return usage_error("用法：tarnwick append <noteId> --text <内容>（或用管道喂 stdin）");
  } else {
    auto piped = read_stdin();
    if (piped.index() == 1) {
      std::cerr << "读取 stdin 失败：" << std::get<1>(piped) << "\n";
      return kExitFailed;
    }
    text = std::move(std::get<0>(piped));
  }
  // Applies to both sources and comes before the request is built, so blank text is never sent.
  // Other text keeps its surrounding white space.
  if (trim_white_space(text).empty()) return usage_error("内容为空，没有写入任何东西");
  return Json{{"noteId", positionals.front()},
              {"role", option_value(args, "--role").value_or(kDefaultRole)},
              {"text", text},
              {"workspace", workspace_arg(args)}};
}

void print_result(const std::string& command, const Arguments& args, const Json& data) {
  if (has_flag(args, "--json")) {
    print_json(data);
  } else if (command == "status") {
    print_status(data);
  } else if (command == "search") {
    print_search_hits(data);
  } else if (command == "read") {
    print_note_text(data);
  } else {
    // Reached for append alone, because run_cli lets only four commands through.
    print_appended(data);
  }
}

}  // namespace

int run_cli(const Arguments& args) {
  if (args.empty()) {
    std::cout << kUsageText;
    return kExitUsage;
  }
  const std::string& command = args.front();
  if (command == "-h" || command == "help" || command == "--help") {
    std::cout << kUsageText;
    return kExitOk;
  }
  if (command == "-V" || command == "version" || command == "--version") {
    std::cout << kVersionText << "\n";
    return kExitOk;
  }
  if (command == "skill") {
    std::cout << kSkillDocument << "\n";
    return kExitOk;
  }
  // request_args and print_result treat whatever they don't recognise as append, so a new command
  // needs its own branch in both before it is added here.
  if (command != "status" && command != "search" && command != "read" && command != "append") {
    std::cerr << "未知命令：" << command << "\n";
    std::cout << kUsageText;
    return kExitUsage;
  }

  auto built = request_args(command, args);
  if (const int* code = std::get_if<int>(&built)) return *code;
  auto answer = call_agent(command, std::get<Json>(built));
  if (const int* code = std::get_if<int>(&answer)) return *code;
  print_result(command, args, std::get<Json>(answer));
  return kExitOk;
}

}  // namespace tarnwick::cli
