// Building file images field by field, little-endian, with fixed-width text
// fields filled with zero bytes: the layout of a record is the order of the
// calls that write it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zantor_gen {

class Bytes {
 public:
  void U8(uint8_t v) { out_.push_back(static_cast<char>(v)); }
  void U16(uint16_t v) {
    U8(static_cast<uint8_t>(v));
    U8(static_cast<uint8_t>(v >> 8));
  }
  void U32(uint32_t v) {
    for (int i = 0; i < 4; ++i) U8(static_cast<uint8_t>(v >> (8 * i)));
  }
  // At most width-1 characters, then zero bytes to the full width.
  void Field(std::string_view text, size_t width) {
    const size_t n = text.size() < width ? text.size() : width - 1;
    out_.append(text.data(), n);
    out_.append(width - n, '\0');
  }
  void Text(std::string_view text) { out_.append(text); }
  // Overwrites a 32-bit field written earlier (a length known only later).
  void PatchU32(size_t at, uint32_t v) {
    for (size_t i = 0; i < 4; ++i) out_[at + i] = static_cast<char>(v >> (8 * i));
  }

  size_t size() const { return out_.size(); }
  const std::string& str() const { return out_; }
  void clear() { out_.clear(); }

 private:
  std::string out_;
};

}  // namespace zantor_gen
