// The notification-area icon and its menu.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "shell/context.h"

namespace shell {

class App;

struct MenuItem {
  std::string id;
  std::string text;
  bool enabled = true;
};

struct TraySpec {
  std::vector<MenuItem> menu;
  std::optional<Icon> icon;  // none: the icon has no image
  // Main thread; gets the id of the chosen item.
  std::function<void(App&, const std::string& item_id)> on_menu;
};

}  // namespace shell
