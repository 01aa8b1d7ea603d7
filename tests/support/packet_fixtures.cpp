/*
 * Builds packets for the import tests: one helper fills a message with fixed fields around a given
 * body, the other joins header, messages and end mark, in that order, into one string.
 */
#include "tests/support/packet_fixtures.h"

#include "platform/platform.h"

namespace zantor::test {

PackedMessage UplinkMessage(const std::string& body) {
  PackedMessage m;
  m.orig_net = 100;
  m.orig_node = 1;
  m.dest_net = 100;
  m.dest_node = 5;
  m.date_time = "01 Jan 90  00:00:00";
  m.from = "Ken Wood";
  m.to = "All";
  m.subject = "Modems";
  m.body = body;
  return m;
}

std::string UplinkPacket(const std::vector<PackedMessage>& messages, const std::string& password,
                         const FidoAddress& orig, const FidoAddress& dest) {
  CalendarTime made;
  // A fixed year keeps the header from depending on the clock.
  made.year = 2027;
  std::string out;
  AppendPacketHeader(out, Type2PlusHeader(orig, dest, password, 0xFE, made));
  for (const PackedMessage& m : messages) AppendPackedMessage(out, m);
  AppendPacketEnd(out);
  return out;
}

}  // namespace zantor::test
