// FidoNet address text zone:net/node.point.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace zantor {

struct FidoAddress {
  int16_t zone = 0;
  int16_t net = 0;
  int16_t node = 0;
  int16_t point = 0;
};

// The address the text names; parts left out keep their value in
// `defaults` (the gateway's own zone, net and node, point 0), except the
// node, which is the number read from the last piece even when that is
// empty. Each piece is read by the number rule (Number16). The text ends
// at its first NUL, as a C string would.
FidoAddress Faddress(std::string_view text, const FidoAddress& defaults);

// The highest zone, net, node or point number: the header's fields and the
// control lines hold signed 16-bit numbers.
inline constexpr int32_t kFidoNumberMax = 32767;

// An address a WWIV user writes to send mail into FidoNet,
// [zone:][net/]node[.point], blanks around it aside: every part written is
// decimal digits, zone and net 1 to 32767, node and point 0 to 32767; a
// part left out takes its value from `defaults` (the point 0). None for
// anything else (an empty part, a sign, a stray character, a number out of
// range): such an address is never guessed at.
std::optional<FidoAddress> ParseFidoAddress(std::string_view text, const FidoAddress& defaults);

}  // namespace zantor
