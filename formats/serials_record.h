// ZANTOR.MID in the data path: the end of the MSGID serials reserved so far
// (export/msgid_serials.h says how a run reserves them). Every serial below
// it may have been handed out. The file, little-endian:
//
//   offset  width  field
//   0       4      "ZMI2"
//   4       4      the end of the serials reserved
//   8       4      CRC-32 of bytes 0 to 7
//
// The file takes its name whole (written under a temporary and renamed), so
// one that does not decode was changed or cut by something else. Earlier
// versions wrote the number alone, the file's only 4 bytes, whole by the
// same rename: that form is still read, except for the 4 bytes of the mark,
// which are what a cut of the form above leaves.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zantor {

inline constexpr std::string_view kSerialsMark = "ZMI2";
inline constexpr size_t kSerialsSize = 12;
inline constexpr size_t kSerialsEarlierSize = 4;

// The number; none unless `bytes` are one whole file of either form.
std::optional<uint32_t> DecodeSerials(std::string_view bytes);
std::string EncodeSerials(uint32_t end);

}  // namespace zantor
