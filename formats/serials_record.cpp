/*
 * Converts the reserved end between a number and its 4-byte form, checking the size before any
 * byte is read.
 */
#include "formats/serials_record.h"

#include "formats/coding.h"

namespace zantor {

std::optional<uint32_t> DecodeSerials(std::string_view bytes) {
  if (bytes.size() != kSerialsSize) return std::nullopt;
  return DecodeU32(reinterpret_cast<const uint8_t*>(bytes.data()));
}

std::string EncodeSerials(uint32_t end) {
  uint8_t bytes[kSerialsSize];
  EncodeU32(bytes, end);
  return {reinterpret_cast<const char*>(bytes), kSerialsSize};
}

}  // namespace zantor
