// Little-endian fixed-width integers and fixed-width text fields: every
// record of the gateway is read and written through these, field by field at
// its offset, never by copying a struct.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zantor {

inline void EncodeU16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void EncodeU32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline uint16_t DecodeU16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
inline uint32_t DecodeU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline void EncodeU64(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline uint64_t DecodeU64(const uint8_t* p) {
  return static_cast<uint64_t>(DecodeU32(p)) | static_cast<uint64_t>(DecodeU32(p + 4)) << 32;
}
inline void EncodeI16(uint8_t* p, int16_t v) {
  EncodeU16(p, static_cast<uint16_t>(v));
}
inline void EncodeI32(uint8_t* p, int32_t v) {
  EncodeU32(p, static_cast<uint32_t>(v));
}
inline void EncodeI64(uint8_t* p, int64_t v) {
  EncodeU64(p, static_cast<uint64_t>(v));
}
inline int64_t DecodeI64(const uint8_t* p) {
  return static_cast<int64_t>(DecodeU64(p));
}
inline int16_t DecodeI16(const uint8_t* p) {
  return static_cast<int16_t>(DecodeU16(p));
}
inline int32_t DecodeI32(const uint8_t* p) {
  return static_cast<int32_t>(DecodeU32(p));
}

// A text field: the bytes up to the first NUL, never beyond `width`.
// DecodeTextInto keeps `out`'s capacity, for fields read once per message.
inline void DecodeTextInto(std::string& out, const uint8_t* p, size_t width) {
  size_t n = 0;
  while (n < width && p[n] != 0) ++n;
  out.assign(reinterpret_cast<const char*>(p), n);
}
inline std::string DecodeText(const uint8_t* p, size_t width) {
  std::string out;
  DecodeTextInto(out, p, width);
  return out;
}

// Writes `text` into a field of `width` bytes, zero-filled after it. At most
// width - 1 bytes of text are kept, so the field always holds its NUL.
inline void EncodeText(uint8_t* p, size_t width, std::string_view text) {
  size_t n = text.size() < width ? text.size() : width - 1;
  for (size_t i = 0; i < n; ++i) p[i] = static_cast<uint8_t>(text[i]);
  for (size_t i = n; i < width; ++i) p[i] = 0;
}

}  // namespace zantor
