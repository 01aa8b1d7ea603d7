// Control lines written into stored messages. The int16_t arguments are
// promoted to int, so "%d" prints them as signed 16-bit values.
#include "formats/control_lines.h"

#include "formats/text.h"

namespace zantor {

std::string ToptLine(int16_t point) {
  return Sprintf("%cTOPT %d%c%c", 1, point, 13, 10);
}

std::string IntlLine(int16_t dz, int16_t dnet, int16_t dnode, int16_t oz, int16_t onet,
                     int16_t onode) {
  // All six numbers share one type, so swapped arguments would still compile. Destination 1:105/42
  // from origin 2:250/1 gives "INTL 1:105/42 2:250/1".
  return Sprintf("%cINTL %d:%d/%d %d:%d/%d%c%c", 1, dz, dnet, dnode, oz, onet, onode, 13, 10);
}

std::string WwivgateLongLine(int16_t local_node, const std::string& network, int16_t from_system,
                             int16_t from_user) {
  return Sprintf("%cWWIVGATE: %d %s N%d U%d%c%c", 1, local_node, network.c_str(), from_system,
                 from_user, 13, 10);
}

// Shares its keyword with the long form; only what follows the node number tells them apart.
std::string WwivgateStampLine(int16_t local_node) {
  return Sprintf("%cWWIVGATE: %d%c%c", 1, local_node, 13, 10);
}

std::string MsgidLine(int16_t zone, int16_t net, int16_t node, uint32_t serial) {
  // The serial is zero-padded to eight digits: 0x1A2B prints as 00001a2b.
  return Sprintf("%cMSGID: %d:%d/%d %08x%c%c", 1, zone, net, node, serial, 13, 10);
}

std::string PidLine(const std::string& program) {
  return Sprintf("%cPID: %s%c%c", 1, program.c_str(), 13, 10);
}

std::string TzutcLine(const std::string& offset) {
  // The offset is inserted as given; TzutcText makes -300 minutes "-0500" and 60 minutes "0100",
  // without a plus sign.
  return Sprintf("%cTZUTC: %s%c%c", 1, offset.c_str(), 13, 10);
}

}  // namespace zantor
