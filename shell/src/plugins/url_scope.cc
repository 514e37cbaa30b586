#include "url_scope.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <optional>
#include <string>

namespace shell {

namespace {

struct UrlParts {
  std::string scheme;
  std::string host;
  std::string port;
  std::string path;  // with "?" and the query when there is one
};

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

using CurlUrl = std::unique_ptr<CURLU, decltype(&curl_url_cleanup)>;

std::optional<std::string> part(CURLU* url, CURLUPart which, unsigned flags) {
  char* text = nullptr;
  if (curl_url_get(url, which, &text, flags) != CURLUE_OK) return std::nullopt;
  std::string out(text);
  curl_free(text);
  return out;
}

std::optional<UrlParts> parse_url(std::string_view text) {
  CurlUrl url(curl_url(), curl_url_cleanup);
  if (!url) return std::nullopt;
  const std::string copy(text);
  if (curl_url_set(url.get(), CURLUPART_URL, copy.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
    return std::nullopt;
  }
  auto scheme = part(url.get(), CURLUPART_SCHEME, 0);
  auto host = part(url.get(), CURLUPART_HOST, 0);
  auto port = part(url.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
  auto path = part(url.get(), CURLUPART_PATH, 0);
  if (!scheme || !host || !path) return std::nullopt;
  UrlParts parts{lower(*scheme), lower(*host), port.value_or(""), *path};
  if (auto query = part(url.get(), CURLUPART_QUERY, 0)) parts.path += "?" + *query;
  return parts;
}

std::string default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return "80";
  if (scheme == "https" || scheme == "wss") return "443";
  return "";
}

struct Pattern {
  std::string scheme;
  std::string host;
  std::string port;  // empty: the scheme's default port
  std::string path;  // empty: any path
};

std::optional<Pattern> parse_pattern(std::string_view text) {
  const size_t separator = text.find("://");
  if (separator == std::string_view::npos || separator == 0) return std::nullopt;
  Pattern pattern;
  pattern.scheme = lower(std::string(text.substr(0, separator)));
  std::string_view rest = text.substr(separator + 3);
  const size_t slash = rest.find('/');
  std::string_view authority = rest.substr(0, slash);
  if (slash != std::string_view::npos) pattern.path = std::string(rest.substr(slash));
  if (authority.starts_with('[')) {
    // An IPv6 literal: the port follows the closing bracket.
    const size_t close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    pattern.host = std::string(authority.substr(0, close + 1));
    authority.remove_prefix(close + 1);
    if (authority.starts_with(':')) pattern.port = std::string(authority.substr(1));
    else if (!authority.empty()) return std::nullopt;
  } else if (const size_t colon = authority.rfind(':'); colon != std::string_view::npos) {
    pattern.host = std::string(authority.substr(0, colon));
    pattern.port = std::string(authority.substr(colon + 1));
  } else {
    pattern.host = std::string(authority);
  }
  pattern.host = lower(pattern.host);
  if (pattern.host.empty()) return std::nullopt;
  return pattern;
}

bool entry_matches(const Json& entry, const UrlParts& url) {
  if (!entry.is_object()) return false;
  auto field = entry.find("url");
  if (field == entry.end() || !field->is_string()) return false;
  auto pattern = parse_pattern(field->get_ref<const std::string&>());
  if (!pattern) return false;
  if (pattern->scheme != url.scheme) return false;
  if (!glob_match(pattern->host, url.host)) return false;
  const std::string port = pattern->port.empty() ? default_port(pattern->scheme) : pattern->port;
  if (!glob_match(port, url.port)) return false;
  return pattern->path.empty() || glob_match(pattern->path, url.path);
}

bool any_entry_matches(const Json& entries, const UrlParts& url) {
  if (!entries.is_array()) return false;
  return std::any_of(entries.begin(), entries.end(), [&](const Json& entry) { return entry_matches(entry, url); });
}

}  // namespace

bool url_in_scope(const Scope& scope, std::string_view url) {
  auto parts = parse_url(url);
  if (!parts) return false;
  return any_entry_matches(scope.allow, *parts) && !any_entry_matches(scope.deny, *parts);
}

}  // namespace shell
