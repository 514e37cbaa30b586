// What a window does with a navigation it is asked to make: the window stays
// on the local origin, and web and mail links go to the desktop's default
// handler. Free of web-view types, so the rule is tested alone. Any thread.
#pragma once

#include <string_view>

namespace shell {

enum class NavigationDecision {
  kLoad,            // load it in the window (or its frame)
  kOpenExternally,  // hand it to the desktop's default handler, load nothing
  kIgnore,          // load nothing
};

// `url` is the navigation's target; `local_scheme` the shell's own scheme;
// `new_window` whether the page asked for another window (never opened).
NavigationDecision decide_navigation(std::string_view url, std::string_view local_scheme, bool new_window);

}  // namespace shell
