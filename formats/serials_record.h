// ZANTOR.MID in the data path: the end of the MSGID serials reserved so far
// (export/msgid_serials.h says how a run reserves them), one little-endian
// 32-bit number, the file's only 4 bytes. Every serial below it may have
// been handed out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zantor {

inline constexpr size_t kSerialsSize = 4;

// The number; none unless the file is exactly 4 bytes long.
std::optional<uint32_t> DecodeSerials(std::string_view bytes);
std::string EncodeSerials(uint32_t end);

}  // namespace zantor
