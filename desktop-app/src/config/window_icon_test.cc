/*
 * Checks the built-in icon's header fields and its end, then feeds damaged variants of it to the
 * parser.
 */
#include "config/window_icon.h"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

// The offsets used below follow the PNG layout: width at 16, height at 20.
std::uint32_t read_u32(const shell::Bytes& bytes, size_t at) {
  return (std::uint32_t{bytes[at]} << 24) | (std::uint32_t{bytes[at + 1]} << 16) |
         (std::uint32_t{bytes[at + 2]} << 8) | std::uint32_t{bytes[at + 3]};
}

TEST(WindowIcon, EmbeddedImageIsA256PixelRgbaPng) {
  auto icon = load_default_window_icon();
  ASSERT_TRUE(icon.ok()) << icon.error().message;
  const auto& png = icon->png;
  EXPECT_EQ(read_u32(png, 16), 256u);
  EXPECT_EQ(read_u32(png, 20), 256u);
  EXPECT_EQ(png[24], 8);  // bits per channel
  EXPECT_EQ(png[25], 6);  // RGBA
  // An IEND chunk carries no data, so a PNG ends with its type and a four-byte checksum.
  const std::string tail(png.end() - 8, png.end() - 4);
  EXPECT_EQ(tail, "IEND");
}

TEST(WindowIcon, RefusesBytesThatAreNoPng) {
  auto good = load_default_window_icon();
  ASSERT_TRUE(good.ok());
  shell::Bytes wrong_signature = good->png;
  wrong_signature[1] = 'X';
  shell::Bytes zero_width = good->png;
  zero_width[16] = zero_width[17] = zero_width[18] = zero_width[19] = 0;
  // The 20-byte prefix has a good signature but stops short of the 29 bytes required.
  const shell::Bytes cases[] = {
      {},
      shell::Bytes(good->png.begin(), good->png.begin() + 20),
      wrong_signature,
      zero_width,
  };
  for (const auto& bytes : cases) EXPECT_FALSE(icon_from_png(bytes).ok()) << bytes.size();
}

}  // namespace
}  // namespace tarnwick
