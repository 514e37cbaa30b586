// Writes JSON values straight to text: a query answer can hold hundreds of
// thousands of rows, too many to build as a JSON tree first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick {

// A growing text buffer with JSON writers that write in place.
class JsonTextWriter {
 public:
  void raw(std::string_view text);
  void raw(char c);
  void integer(std::int64_t value);
  // The shortest text that reads back as `value`; null when it is not finite.
  void real(double value);
  // A quoted, escaped JSON string. Fails, returning the byte offset of the
  // first ill-formed sequence, when `text` is not UTF-8; the buffer then
  // holds part of the string.
  std::optional<std::size_t> string(std::string_view text);
  // [b0,b1,...] with each byte as a number 0..255.
  void bytes(const std::uint8_t* bytes, std::size_t size);

  std::string_view text() const { return std::string_view(buffer_.get(), length_); }
  std::string take() &&;

 private:
  // Room for `size` more bytes at the end; the pointer is valid until the
  // next call that writes.
  char* room(std::size_t size) {
    return capacity_ - length_ >= size ? buffer_.get() + length_ : grow(size);
  }
  char* grow(std::size_t size);
  void advance_to(const char* end) { length_ = static_cast<std::size_t>(end - buffer_.get()); }

  struct Free {
    void operator()(char* p) const noexcept { std::free(p); }
  };
  // Grown with realloc, which moves large blocks by remapping pages rather
  // than copying them, and leaves new space untouched.
  std::unique_ptr<char, Free> buffer_;
  std::size_t capacity_ = 0;
  std::size_t length_ = 0;
};

}  // namespace tarnwick
