/*
 * Converts the end of the reserved serials to and from its small file, telling the two forms apart
 * by size.
 */
#include "formats/serials_record.h"

#include "formats/checksum.h"
#include "formats/coding.h"

namespace zantor {

std::optional<uint32_t> DecodeSerials(std::string_view bytes) {
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  if (bytes.size() == kSerialsEarlierSize) {
    if (bytes == kSerialsMark) return std::nullopt;
    return DecodeU32(p);
  }
  // The size test comes first, so the checksum at byte 8 is read only when it is there.
  if (bytes.size() != kSerialsSize || bytes.substr(0, kSerialsMark.size()) != kSerialsMark ||
      Crc32(p, 8) != DecodeU32(p + 8)) {
    return std::nullopt;
  }
  return DecodeU32(p + 4);
}

std::string EncodeSerials(uint32_t end) {
  uint8_t bytes[kSerialsSize];
  for (size_t i = 0; i < kSerialsMark.size(); ++i) bytes[i] = static_cast<uint8_t>(kSerialsMark[i]);
  EncodeU32(bytes + 4, end);
  EncodeU32(bytes + 8, Crc32(bytes, 8));
  // The length is given because the number's bytes may include a NUL.
  return {reinterpret_cast<const char*>(bytes), kSerialsSize};
}

}  // namespace zantor
