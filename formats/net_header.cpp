// The 24-byte WWIV packet header, field by field as in net_header.h.
#include "formats/net_header.h"

#include <cstring>

#include "formats/checksum.h"
#include "formats/coding.h"

namespace zantor {

// Each field is placed by its own offset because the stored form is packed: date_sent sits at 14,
// where a compiler would normally align a 32-bit member to 16, so the struct cannot be copied out
// whole.
void EncodeNetHeader(const NetHeader& h, uint8_t out[kNetHeaderSize]) {
  EncodeI16(out + 0, h.to_system);
  EncodeI16(out + 2, h.to_user);
  EncodeI16(out + 4, h.from_system);
  EncodeI16(out + 6, h.from_user);
  EncodeU16(out + 8, h.main_type);
  EncodeU16(out + 10, h.minor_type);
  EncodeU16(out + 12, h.list_length);
  EncodeI32(out + 14, h.date_sent);
  EncodeI32(out + 18, h.length);
  EncodeU16(out + 22, h.compression);
}

NetHeader DecodeNetHeader(const uint8_t in[kNetHeaderSize]) {
  NetHeader h;
  h.to_system = DecodeI16(in + 0);
  h.to_user = DecodeI16(in + 2);
  h.from_system = DecodeI16(in + 4);
  h.from_user = DecodeI16(in + 6);
  h.main_type = DecodeU16(in + 8);
  h.minor_type = DecodeU16(in + 10);
  h.list_length = DecodeU16(in + 12);
  h.date_sent = DecodeI32(in + 14);
  h.length = DecodeI32(in + 18);
  h.compression = DecodeU16(in + 22);
  return h;
}

// Fills just the two mark bytes; the caller puts them at kMainTypeOffset, and the other 22 header
// bytes stay as they were.
void EncodeTakenMark(uint8_t out[kMainTypeSize]) {
  EncodeU16(out, kMainTaken);
}

uint32_t MarkedHeaderCrc(const uint8_t header[kNetHeaderSize]) {
  // The zeroing happens in a local copy, so the caller's header keeps its main_type.
  uint8_t h[kNetHeaderSize];
  std::memcpy(h, header, sizeof h);
  EncodeU16(h + kMainTypeOffset, 0);
  return Crc32(h, sizeof h);
}

bool IsTaken(const uint8_t header[kNetHeaderSize]) {
  return DecodeU16(header + kMainTypeOffset) == kMainTaken;
}

}  // namespace zantor
