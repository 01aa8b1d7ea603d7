// FidoNet address text zone:net/node.point, parsed in place.
#pragma once

#include <string>

namespace zantor {

struct RunState;

// Sets rs.Zone, rs.FNet, rs.FNode and rs.Point from the text; parts left out
// take the gateway's own zone, net and node (FidoZone, FidoNet, FidoNode) or
// 0 for the point. Each piece is read by the number rule (Number16). The text
// ends at its first NUL, as a C string would. Every ':', '/' and '.' of it is
// cut, so afterwards it holds only its first piece: the std::string is
// truncated there ("2:250/101.5" becomes "2", ".5" becomes "").
void Faddress(RunState& rs, std::string& text);

}  // namespace zantor
