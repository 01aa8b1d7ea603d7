// Packets as the uplink 1:100/1 sends them to the gateway 1:100/5, for the
// tests of the import of packets.
#pragma once

#include <string>
#include <vector>

#include "formats/address.h"
#include "formats/fido_packet.h"

namespace zantor::test {

inline const FidoAddress kPacketGateway{1, 100, 5, 0};
inline const FidoAddress kPacketUplink{1, 100, 1, 0};

// A message from Ken Wood of 100/1 to All of 100/5, subject "Modems",
// dated 01 Jan 90; `body` is its text as the packet holds it.
PackedMessage UplinkMessage(const std::string& body);

// A type 2+ packet made in 2027 from `orig` to `dest` holding `messages`.
std::string UplinkPacket(const std::vector<PackedMessage>& messages,
                         const std::string& password = "pw",
                         const FidoAddress& orig = kPacketUplink,
                         const FidoAddress& dest = kPacketGateway);

}  // namespace zantor::test
