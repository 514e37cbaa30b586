/*
 * Turns an answer's JSON into text on standard output, either as indented JSON or as a short form
 * for each command. The short forms read members through field and text_or, so a missing or
 * wrongly typed member becomes a placeholder instead of an exception. Only print_json reports a
 * failure, on standard error.
 */
#include "output.h"

#include <algorithm>
#include <cstdint>
#include <iostream>
#include <string>

namespace tarnwick::cli {
namespace {

using Json = nlohmann::json;

// Gives null for a missing key or a non-object, because value() throws when called on anything but
// an object. Callers can therefore chain it with a type check.
Json field(const Json& data, const char* key) { return data.is_object() ? data.value(key, Json()) : Json(); }

std::string text_or(const Json& value, const char* fallback) {
  return value.is_string() ? value.get<std::string>() : std::string(fallback);
}

}  // namespace

void print_json(const Json& data) {
  std::string text;
  try {
    // dump throws on strings that aren't valid UTF-8. Building the text first keeps partial JSON
    // off standard output.
    text = data.dump(2);
  } catch (const Json::exception& e) {
    std::cerr << "序列化结果失败：" << e.what() << "\n";
    return;
  }
  std::cout << text << "\n";
}

void print_status(const Json& data) {
  std::cout << "应用：" << text_or(field(data, "app"), "tarnwick") << "\n";
  std::cout << "版本：" << text_or(field(data, "version"), "-") << "\n";
  std::cout << "平台：" << text_or(field(data, "platform"), "-") << "\n";
  const Json authenticated = field(data, "authenticated");
  std::cout << (authenticated.is_boolean() && authenticated.get<bool>() ? "登录：已登录" : "登录：未登录（仅本地）")
            << "\n";
  const Json workspace = field(data, "workspace");
  if (workspace.is_object()) {
    // Calling value() directly is fine here, since workspace has just been checked to be an
    // object.
    const Json kind = workspace.value("kind", Json());
    std::cout << "当前空间：" << text_or(workspace.value("name", Json()), "-") << "（"
              << (kind.is_string() && kind.get<std::string>() == "shared" ? "共享" : "个人") << "）\n";
  } else {
    std::cout << "当前空间：-（应用可能还在启动）\n";
  }
  const Json workspaces = field(data, "workspaces");
  std::cout << "空间数：" << (workspaces.is_array() ? workspaces.size() : 0) << "\n";
}

void print_search_hits(const Json& data) {
  const Json hits = field(data, "hits");
  if (!hits.is_array() || hits.empty()) {
    std::cout << "没有命中\n";
    return;
  }
  for (const Json& hit : hits) {
    std::string text = text_or(field(hit, "text"), "");
    // Each hit must stay on one line, as its three columns are separated by tabs and hits by line
    // feeds.
    std::replace(text.begin(), text.end(), '\n', ' ');
    std::cout << text_or(field(hit, "blockId"), "") << "\t" << text_or(field(hit, "noteId"), "") << "\t" << text
              << "\n";
  }
}

void print_note_text(const Json& data) { std::cout << text_or(field(data, "text"), "") << "\n"; }

void print_appended(const Json& data) {
  const Json chars = field(data, "chars");
  std::uint64_t count = 0;
  // A negative, fractional or non-numeric count is shown as 0. Non-negative integers parsed from
  // JSON text are stored as unsigned, so they pass.
  if (chars.is_number_unsigned()) count = chars.get<std::uint64_t>();
  std::cout << "已追加 " << text_or(field(data, "blockId"), "") << "（" << count << " 字）\n";
}

}  // namespace tarnwick::cli
