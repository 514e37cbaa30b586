// Build-time tool: draws the application icon (a rounded square with a speech
// bubble holding lines of text) and writes it as a PNG file and as a C++
// source that embeds the same bytes.
//
//   make_icon <size> <output .png> <output .cc>
//
// Shapes are drawn as signed distances and sampled 4 x 4 per pixel, so the
// edges are smooth at every size.
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

struct Color {
  double r, g, b;
};

// Distance from (x, y) to a rounded rectangle (negative inside).
double rounded_rect(double x, double y, double left, double top, double right, double bottom,
                    double radius) {
  const double cx = (left + right) / 2, cy = (top + bottom) / 2;
  const double hx = (right - left) / 2 - radius, hy = (bottom - top) / 2 - radius;
  const double qx = std::abs(x - cx) - hx, qy = std::abs(y - cy) - hy;
  const double outside = std::hypot(std::max(qx, 0.0), std::max(qy, 0.0));
  return outside + std::min(std::max(qx, qy), 0.0) - radius;
}

// Distance from (x, y) to a segment with round caps of half-width `w`.
double capsule(double x, double y, double ax, double ay, double bx, double by, double w) {
  const double px = x - ax, py = y - ay, dx = bx - ax, dy = by - ay;
  const double t = std::clamp((px * dx + py * dy) / (dx * dx + dy * dy), 0.0, 1.0);
  return std::hypot(px - dx * t, py - dy * t) - w;
}

// Distance sign for a triangle: negative inside.
double triangle(double x, double y, const std::array<double, 6>& p) {
  auto edge = [&](int i, int j) {
    return (p[2 * j] - p[2 * i]) * (y - p[2 * i + 1]) - (p[2 * j + 1] - p[2 * i + 1]) * (x - p[2 * i]);
  };
  const double a = edge(0, 1), b = edge(1, 2), c = edge(2, 0);
  const bool inside = (a >= 0 && b >= 0 && c >= 0) || (a <= 0 && b <= 0 && c <= 0);
  return inside ? -1 : 1;
}

Color mix(Color a, Color b, double t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

// The design on a 256-unit canvas; returns the colour and coverage of a point.
struct Sample {
  Color color;
  double alpha;
};

Sample shade(double x, double y) {
  const Color top_left{0.31, 0.27, 0.90};      // indigo
  const Color bottom_right{0.49, 0.23, 0.93};  // violet
  const Color paper{1.0, 1.0, 1.0};
  const double t = std::clamp((x + y) / 512.0, 0.0, 1.0);
  const Color ground = mix(top_left, bottom_right, t);

  if (rounded_rect(x, y, 16, 16, 240, 240, 56) > 0) return {ground, 0};
  const bool in_bubble = rounded_rect(x, y, 56, 64, 200, 168, 30) <= 0 ||
                         triangle(x, y, {78, 150, 120, 160, 70, 200}) <= 0;
  if (!in_bubble) return {ground, 1};
  const bool in_line = capsule(x, y, 86, 96, 170, 96, 7) <= 0 || capsule(x, y, 86, 118, 152, 118, 7) <= 0 ||
                       capsule(x, y, 86, 140, 126, 140, 7) <= 0;
  return {in_line ? mix(ground, paper, 0.12) : paper, 1};
}

std::vector<std::uint8_t> render(int size) {
  constexpr int kGrid = 4;
  std::vector<std::uint8_t> rgba(static_cast<size_t>(size) * size * 4);
  const double scale = 256.0 / size;
  for (int py = 0; py < size; ++py) {
    for (int px = 0; px < size; ++px) {
      double r = 0, g = 0, b = 0, a = 0;
      for (int sy = 0; sy < kGrid; ++sy) {
        for (int sx = 0; sx < kGrid; ++sx) {
          const double x = (px + (sx + 0.5) / kGrid) * scale;
          const double y = (py + (sy + 0.5) / kGrid) * scale;
          const Sample s = shade(x, y);
          r += s.color.r * s.alpha;
          g += s.color.g * s.alpha;
          b += s.color.b * s.alpha;
          a += s.alpha;
        }
      }
      std::uint8_t* out = &rgba[(static_cast<size_t>(py) * size + px) * 4];
      // Straight (not premultiplied) alpha, as PNG stores it.
      const double n = kGrid * kGrid;
      out[3] = static_cast<std::uint8_t>(std::lround(a / n * 255));
      if (a > 0) {
        out[0] = static_cast<std::uint8_t>(std::lround(r / a * 255));
        out[1] = static_cast<std::uint8_t>(std::lround(g / a * 255));
        out[2] = static_cast<std::uint8_t>(std::lround(b / a * 255));
      }
    }
  }
  return rgba;
}

void put_u32(std::string& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

void put_chunk(std::string& png, const char* type, const std::string& data) {
  put_u32(png, static_cast<std::uint32_t>(data.size()));
  std::string body = std::string(type, 4) + data;
  png += body;
  put_u32(png, static_cast<std::uint32_t>(
                   crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
}

std::string encode_png(int size, const std::vector<std::uint8_t>& rgba) {
  std::string raw;
  raw.reserve(rgba.size() + size);
  for (int y = 0; y < size; ++y) {
    raw.push_back(0);  // no filter
    raw.append(reinterpret_cast<const char*>(&rgba[static_cast<size_t>(y) * size * 4]),
               static_cast<size_t>(size) * 4);
  }
  uLongf packed_size = compressBound(static_cast<uLong>(raw.size()));
  std::string packed(packed_size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packed_size,
                reinterpret_cast<const Bytef*>(raw.data()), static_cast<uLong>(raw.size()), 9) != Z_OK) {
    throw std::runtime_error("zlib compression failed");
  }
  packed.resize(packed_size);

  std::string png = "\x89PNG\r\n\x1a\n";
  std::string header;
  put_u32(header, static_cast<std::uint32_t>(size));
  put_u32(header, static_cast<std::uint32_t>(size));
  header += std::string("\x08\x06\x00\x00\x00", 5);  // 8 bits, RGBA, deflate, no filter set, no interlace
  put_chunk(png, "IHDR", header);
  put_chunk(png, "IDAT", packed);
  put_chunk(png, "IEND", "");
  return png;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: make_icon <size> <output .png> <output .cc>\n";
    return 2;
  }
  const int size = std::atoi(argv[1]);
  if (size < 16 || size > 1024) {
    std::cerr << "make_icon: size must be between 16 and 1024\n";
    return 2;
  }
  const std::string png = encode_png(size, render(size));
  std::ofstream(argv[2], std::ios::binary) << png;

  std::ofstream cc(argv[3]);
  cc << "// Generated by make_icon: the default window icon as PNG bytes.\n"
        "#include <cstddef>\n\n"
        "namespace tarnwick {\n\n"
        "extern const unsigned char kDefaultWindowIconPng[];\n"
        "extern const std::size_t kDefaultWindowIconPngSize;\n\n"
        "const unsigned char kDefaultWindowIconPng[] = {";
  for (size_t i = 0; i < png.size(); ++i) {
    if (i % 16 == 0) cc << "\n   ";
    cc << ' ' << static_cast<unsigned>(static_cast<unsigned char>(png[i])) << ',';
  }
  cc << "\n};\nconst std::size_t kDefaultWindowIconPngSize = " << png.size() << ";\n\n}  // namespace tarnwick\n";
  return cc ? 0 : 1;
}
