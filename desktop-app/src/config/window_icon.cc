/*
 * Wraps PNG bytes as a window icon once their signature, header chunk and dimensions pass. The
 * built-in image takes the same path as bytes handed in by a caller.
 */
#include "config/window_icon.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstddef>

namespace tarnwick {

extern const unsigned char kDefaultWindowIconPng[];
extern const std::size_t kDefaultWindowIconPngSize;

namespace {

// PNG numbers are big-endian: 00 00 01 00 reads as 256. The caller must ensure that `at + 3` lies
// inside `bytes`.
std::uint32_t read_u32(std::span<const std::uint8_t> bytes, size_t at) {
  return (std::uint32_t{bytes[at]} << 24) | (std::uint32_t{bytes[at + 1]} << 16) |
         (std::uint32_t{bytes[at + 2]} << 8) | std::uint32_t{bytes[at + 3]};
}

}  // namespace

shell::Result<shell::Icon> icon_from_png(std::span<const std::uint8_t> png) {
  // The length test comes first, so neither the comparison nor the reads below, up to offset 23,
  // can pass the end of a short input.
  constexpr std::uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  // Signature, then the IHDR chunk: length 13, type, width, height.
  if (png.size() < 8 + 8 + 13 || !std::equal(std::begin(kSignature), std::end(kSignature), png.begin())) {
    return shell::make_error(shell::ErrorCode::kInvalidArgument, "not a PNG image");
  }
  const bool ihdr = read_u32(png, 8) == 13 && png[12] == 'I' && png[13] == 'H' && png[14] == 'D' &&
                    png[15] == 'R';
  if (!ihdr) return shell::make_error(shell::ErrorCode::kInvalidArgument, "PNG image without a header chunk");
  const std::uint32_t width = read_u32(png, 16), height = read_u32(png, 20);
  // PNG does not allow a zero dimension.
  if (width == 0 || height == 0) {
    return shell::make_error(shell::ErrorCode::kInvalidArgument,
                             fmt::format("PNG image of {} x {} pixels", width, height));
  }
  return shell::Icon{shell::Bytes(png.begin(), png.end())};
}

shell::Result<shell::Icon> load_default_window_icon() {
  return icon_from_png({kDefaultWindowIconPng, kDefaultWindowIconPngSize});
}

}  // namespace tarnwick
