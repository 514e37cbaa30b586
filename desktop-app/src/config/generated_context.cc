#include "generated_context.h"

namespace tarnwick {

shell::Context generated_context(std::unique_ptr<shell::AssetProvider> assets) {
  shell::Context context;
  context.config.product_name = "Tarnwick";
  context.config.version = "1.2.55";
  context.config.identifier = kIdentifier;
  shell::WindowConfig main;
  main.label = "main";
  main.url = "index.html";
  main.title = "Tarnwick";
  main.width = 1280;
  main.height = 820;
  main.min_width = 960;
  main.min_height = 600;
  context.config.windows.push_back(main);
  context.package.name = "Tarnwick";
  context.package.version = {1, 2, 55, "", ""};
  context.package.description = "Tarnwick 桌面端";
  context.package.package_name = "tarnwick-desktop";
  context.assets = std::move(assets);
  return context;
}

shell::Context context_thread_body(std::unique_ptr<shell::AssetProvider> assets) {
  return generated_context(std::move(assets));
}

}  // namespace tarnwick
