// A message of an area that travels in packets, in its packed form for a
// packet to the uplink. The text is the stored message's, control lines,
// body, tear and origin lines as export/msg_writer.h lays them out, so
// that a message reads the same whichever way it leaves; then
//   echomail: "AREA:<tag>" as its first line, and after the origin line
//             "SEEN-BY:" lines holding the uplink and the gateway, and a
//             "^APATH:" line holding the gateway (FTS-0004);
//   netmail:  its INTL line (always) and TOPT (to a point) as in the file;
//             from the gateway to the addressee's net and node, for the
//             uplink to route (the gateway is a leaf).
// Lines end with CR alone, as packets carry them (the file's CR LF after
// each control line too). Of the attributes only
// Private stays: the others (kill/sent, local) are for the system that
// keeps the message, not for a packet.
#pragma once

#include <string_view>

#include "formats/address.h"
#include "formats/fido_packet.h"

namespace zantor {

struct Area;
struct ConvertedMessage;

inline constexpr uint16_t kPackedPrivate = 0x0001;

// `file_image` is BuildMsgFile's image of `m` (its 190-byte header, text,
// CR LF NUL); `out` keeps its strings' capacity.
void BuildPackedMessage(const Area& area, const ConvertedMessage& m, std::string_view file_image,
                        const FidoAddress& uplink, PackedMessage& out);

}  // namespace zantor
