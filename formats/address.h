// FidoNet address text zone:net/node.point, parsed in place.
#pragma once

#include <string>

namespace zantor {

struct RunState;

// Sets rs.Zone, rs.FNet, rs.FNode and rs.Point from the text; parts left out
// take the gateway's own zone and net (FidoZone, FidoNet, FidoNode) or 0 for
// the point. Every ':', '/' and '.' of the text is overwritten with NUL, so
// afterwards it reads as its first piece (the text is cut to it).
void Faddress(RunState& rs, std::string& text);

}  // namespace zantor
