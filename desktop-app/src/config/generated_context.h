// The application context compiled into the program.
#pragma once

#include <shell/context.h>

#include <memory>

namespace tarnwick {

inline constexpr char kIdentifier[] = "com.morvelan.tarnwick";

// Builds the context from the built-in front-end files. No side effects.
shell::Context generated_context(std::unique_ptr<shell::AssetProvider> assets);

// The body of the context-creation thread: `generated_context`.
shell::Context context_thread_body(std::unique_ptr<shell::AssetProvider> assets);

}  // namespace tarnwick
