// Message conversion: one WWIV packet message into a FidoNet stored message
// header and body.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "formats/address.h"
#include "formats/msg_header.h"

namespace zantor {

class ByteReader;
struct Area;
struct NetHeader;
struct RunState;

// One packet message as a stored message.
struct ConvertedMessage {
  MsgHeader stored;
  // Where it goes. In the mail area an addressee "NAME OF zone:net/node.point"
  // (in the name or in a FIDONET mail's "To:" line) names it, and then
  // `addressed` is set; otherwise it is the gateway's own zone with net,
  // node and point 0.
  FidoAddress destination;
  bool addressed = false;
  // An address after " OF " that is none (ParseFidoAddress), as written;
  // such mail is returned to its sender as mail without one is, never
  // sent to an address made up from it.
  std::string bad_address;
  std::string sender;  // the sender line up to its last '#' ("SYSOP " of "SYSOP #1")
  // The converted body, in the buffer given to Fidoize; a NUL follows it.
  std::span<const uint8_t> body;
};

// Reads the text of the message `header` heads from `in` (positioned at its
// first text byte), converts it for `area` with its body into `buffer`
// (which keeps its size from message to message) and prints the console
// line.
ConvertedMessage Fidoize(RunState& rs, const Area& area, const NetHeader& header, ByteReader& in,
                         std::vector<uint8_t>& buffer);

}  // namespace zantor
