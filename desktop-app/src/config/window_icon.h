// The default window icon, compiled into the program as a PNG image.
#pragma once

#include <shell/context.h>
#include <shell/result.h>

#include <cstdint>
#include <span>

namespace tarnwick {

// The embedded icon (256 x 256, RGBA). Fails when the bytes are not a PNG
// image with a sane header. Any thread.
shell::Result<shell::Icon> load_default_window_icon();

// Checks that `png` starts with the PNG signature and an IHDR chunk of a
// non-empty image.
shell::Result<shell::Icon> icon_from_png(std::span<const std::uint8_t> png);

}  // namespace tarnwick
