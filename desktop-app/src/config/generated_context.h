// The application context compiled into the program.
#pragma once

#include <shell/assets.h>
#include <shell/context.h>

#include <memory>

namespace tarnwick {

// Builds the whole context from constants: configuration record, package
// information, default window icon (none, with a warning on standard error,
// when the embedded image is unusable), `assets` as the asset provider, the
// permission catalogue and the resolved authority. Reads no file. Runs on the
// context-creation thread; the caller owns the result. Throws only on
// memory exhaustion or a build fault in the constants.
shell::Context generated_context(std::unique_ptr<shell::AssetProvider> assets);

// The body of the context-creation thread (started with an 8 MiB stack):
// returns `generated_context(assets)` to the thread's joiner.
shell::Context context_thread_body(std::unique_ptr<shell::AssetProvider> assets);

}  // namespace tarnwick
