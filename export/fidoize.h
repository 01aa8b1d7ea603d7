// Message conversion: one WWIV packet message into a FidoNet stored message
// header and body.
#pragma once

#include <cstdint>

namespace zantor {

class ByteReader;
struct MsgHeader;
struct RunState;

// Reads the text of the message whose header is rs.header from `in`
// (positioned at its first text byte), fills `msg` and rs.MBuf, prints the
// console line and returns the body length N.
int32_t Fidoize(RunState& rs, ByteReader& in, MsgHeader& msg);
// The same; in the mail area `addressed` tells whether the addressee named
// a FidoNet address (" OF zone:net/node", in the name or in a FIDONET
// mail's "To:" line).
int32_t Fidoize(RunState& rs, ByteReader& in, MsgHeader& msg, bool& addressed);

}  // namespace zantor
