// The mailer's inbound as the import reads it: the FidoNet packets
// (*.pkt) and ARCmail bundles in INBOUND, each read whole and checked
// (addressed to the gateway, from the uplink, with its password), their
// messages handed to the import pass in the order read. Nothing there is
// ever deleted here: a file the pass takes messages from is removed (or,
// when it broke after them, renamed aside) only once the WWIV packet that
// carries them is delivered (import/packet_commit.h); a file that cannot be
// read as a packet from the uplink is renamed aside at once, with a line
// saying why, and a bundle that cannot be unpacked stays as it is.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "formats/address.h"
#include "formats/fido_packet.h"

namespace zantor {

class Platform;

// A file of INBOUND whose messages the pass takes.
struct InboundFile {
  std::string name;  // as in the directory
  std::string path;  // absolute
  int64_t size = 0;
  uint32_t crc = 0;   // of the whole file as read
  std::string aside;  // a packet that broke after messages that are taken:
                      // where it goes instead of being removed ("" for none)
};

// One message, with the file it came from.
struct InboundMessage {
  uint32_t file = 0;  // index into InboundRead::files
  PackedMessage message;
  std::string tag;  // its AREA: tag as written; empty for netmail
};

struct InboundRead {
  std::vector<InboundFile> files;
  std::vector<InboundMessage> messages;  // in the order read
  PacketHeader first_header;             // of the first packet read
  // One line for each file set aside, left as it is, or left for a later
  // run, and why.
  std::vector<std::string> lines;
};

// What a packet must be to be read, and where.
struct InboundRules {
  std::string dir;  // INBOUND, absolute
  FidoAddress uplink;
  std::string password;              // "" when none is configured
  std::vector<FidoAddress> gateway;  // the addresses a packet may be for
  int64_t now = 0;
  // A file changed less than this many seconds ago may still be being
  // written by a mailer that receives under the final name.
  int64_t settle_seconds = 0;
};

// A packet's name in the inbound: "*.pkt" of any stem, in any letter case, not
// a dot-file.
bool IsInboundPacketName(std::string_view name);

// The names of the packets and bundles in `dir`, in byte order: regular
// files only, never the names a mailer gives a file it is still receiving
// (binkd's *.hr and *.dt, anything in a directory of its own).
std::vector<std::string> ScanInbound(Platform& sys, const std::string& dir);

// Whether packet header `h` is one the gateway takes; "" when it is, else
// why not, in one line.
std::string RefusedHeader(const PacketHeader& h, const InboundRules& rules);

// Reads every packet and bundle of INBOUND. Throws FatalError when a file
// found cannot be read, or a bad one cannot be renamed aside.
InboundRead ReadInbound(Platform& sys, const InboundRules& rules);
// The same for the files `names` of it (from ScanInbound).
InboundRead ReadInbound(Platform& sys, const InboundRules& rules,
                        const std::vector<std::string>& names);

// The names a file set aside may take, the first free of them: "<name>.bad",
// then "<name>.bad1" to "<name>.bad9".
std::vector<std::string> AsideNames(const std::string& path, std::string_view suffix);

}  // namespace zantor
