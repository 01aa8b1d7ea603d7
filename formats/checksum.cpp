#include "formats/checksum.h"

#include <array>

namespace zantor {

namespace {

constexpr size_t kSlices = 16;
using Tables = std::array<std::array<uint32_t, 256>, kSlices>;

// Table k gives the checksum of a byte followed by k zero bytes, so sixteen
// bytes are folded in at once ("slicing by sixteen"); the tables are built
// by the compiler.
constexpr Tables MakeTables() {
  Tables t{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    t[0][i] = c;
  }
  for (size_t k = 1; k < kSlices; ++k) {
    for (uint32_t i = 0; i < 256; ++i) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
  }
  return t;
}

constexpr Tables kTables = MakeTables();

uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// The four bytes of `w`, lowest first, through tables `first` down to
// `first` - 3: the lowest byte is the one with the most bytes after it.
uint32_t Fold(uint32_t w, size_t first) {
  return kTables[first][w & 0xFF] ^ kTables[first - 1][(w >> 8) & 0xFF] ^
         kTables[first - 2][(w >> 16) & 0xFF] ^ kTables[first - 3][w >> 24];
}

}  // namespace

uint32_t Crc32(const void* data, size_t n, uint32_t crc) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  crc = ~crc;
  for (; n >= kSlices; n -= kSlices, p += kSlices) {
    crc = Fold(Le32(p) ^ crc, 15) ^ Fold(Le32(p + 4), 11) ^ Fold(Le32(p + 8), 7) ^
          Fold(Le32(p + 12), 3);
  }
  for (; n > 0; --n, ++p) crc = kTables[0][(crc ^ *p) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

}  // namespace zantor
