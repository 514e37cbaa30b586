/*
 * Decides what becomes of a navigation from its address alone. The scheme is cut off and
 * lower-cased, then the checks run in a fixed order: web and mail links leave first, requests for
 * a new window are dropped next, and the rest loads on the local origin or under a frame scheme.
 */
#include "navigation_policy.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace shell {

namespace {

std::string scheme_of(std::string_view url) {
  const auto colon = url.find(':');
  if (colon == std::string_view::npos) return {};
  std::string scheme(url.substr(0, colon));
  std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
  return scheme;
}

bool is_local_page(std::string_view url, std::string_view local_scheme) {
  const std::string origin = std::string(local_scheme) + "://localhost";
  if (url.size() < origin.size() || scheme_of(url) != local_scheme) return false;
  std::string head(url.substr(0, origin.size()));
  std::transform(head.begin(), head.end(), head.begin(), [](unsigned char c) { return std::tolower(c); });
  // The origin ends the address or is followed by its path, query or fragment.
  return head == origin && (url.size() == origin.size() || std::string_view("/?#").find(url[origin.size()]) != std::string_view::npos);
}

}  // namespace

NavigationDecision decide_navigation(std::string_view url, std::string_view local_scheme, bool new_window) {
  const std::string scheme = scheme_of(url);
  if (scheme == "http" || scheme == "https" || scheme == "mailto") return NavigationDecision::kOpenExternally;
  // Comes after the external schemes, so a web link that asks for a new window still reaches the
  // desktop.
  if (new_window) return NavigationDecision::kIgnore;
  if (is_local_page(url, local_scheme)) return NavigationDecision::kLoad;
  // What frames inside the page show: sandboxed frames, their documents and blobs.
  if (scheme == "about" || scheme == "data" || scheme == "blob") return NavigationDecision::kLoad;
  return NavigationDecision::kIgnore;
}

}  // namespace shell
