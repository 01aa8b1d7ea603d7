// FidoNet address text zone:net/node.point.
#pragma once

#include <cstdint>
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

}  // namespace zantor
