/*
 * Validates and repairs UTF-8 by walking the text one sequence at a time. A shared classifier
 * reports whether the bytes at an offset are well formed and how many to step over, at least one,
 * so both loops advance. Validation stops at the first bad sequence, while the lossy conversion
 * writes U+FFFD for it and carries on.
 */
#include "shell/utf8.h"

namespace shell {

namespace {

struct Sequence {
  std::size_t length;  // the whole sequence, or the ill-formed maximal prefix
  bool well_formed;
};

Sequence next_sequence(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) return {1, true};
  std::size_t length;
  unsigned char low = 0x80, high = 0xBF;  // the allowed range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // overlong
    if (lead == 0xED) high = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;   // overlong
    if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
  } else {
    return {1, false};
  }
  for (std::size_t k = 1; k < length; ++k) {
    if (at + k >= text.size()) return {k, false};
    const unsigned char b = byte(at + k);
    const bool fits = k == 1 ? (b >= low && b <= high) : (b & 0xC0) == 0x80;
    // The misfit byte is not counted, so it is examined next as a lead: E7 followed by "x" returns
    // length 1 and the "x" survives.
    if (!fits) return {k, false};
  }
  return {length, true};
}

}  // namespace

// Judges only the first sequence and ignores what follows; 0 means it is ill-formed.
std::size_t utf8_sequence_length(std::string_view text) {
  const Sequence sequence = next_sequence(text, 0);
  return sequence.well_formed ? sequence.length : 0;
}

std::optional<std::size_t> find_invalid_utf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const Sequence sequence = next_sequence(text, i);
    if (!sequence.well_formed) return i;
    i += sequence.length;
  }
  return std::nullopt;
}

std::string lossy_utf8(std::string_view text) {
  std::string out;
  // Only a first guess: a single bad byte grows to three.
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const Sequence sequence = next_sequence(text, i);
    if (sequence.well_formed) {
      out.append(text.substr(i, sequence.length));
    } else {
      out += "\xEF\xBF\xBD";
    }
    i += sequence.length;
  }
  return out;
}

}  // namespace shell
