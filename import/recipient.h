// Mail recipient resolution: a FidoNet addressee name into a WWIV address.
#pragma once

#include <cstdint>
#include <string>

namespace zantor {

struct NetHeader;
struct Area;

// Rewrites `name` (upper case, alias, the three forms) and fills the
// addressing fields of `header`; returns 1 when the name is to be written
// into the message text (its length added to header.length), 2 when the
// message is addressed by node and user number.
int16_t ParseName(const Area& area, std::string& name, NetHeader& header);

}  // namespace zantor
