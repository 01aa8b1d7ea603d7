// The records of DEAD.NET's appends, ZANTOR.DNT in the data path. The one
// of an append is on disk before the append begins and goes once the
// appended messages are marked in their packet, so that a stop anywhere in
// between leaves every kept message in DEAD.NET exactly once: the next run
// finds the bytes at `at` whole (their checksum matches) and marks the
// messages, or finds a part of them there and removes it, keeping whatever
// another program appended after it.
//
//   ZANTOR DEAD.NET APPEND 2\n
//   PACKET <length> <path>\n
//   DEAD <length> <path>\n
//   AT <size before> <byte count> <crc32>\n
//   COPY <packet offset> <header crc> <size> <crc32>\n   one per message, in order
//   END <count of COPY lines> <crc>\n
//
// Each COPY line gives the checksum of one message's copy, so the copies
// of a part of the append are proven the gateway's one by one; the packet,
// which still holds the messages, proves the bytes of the copy a stop cut
// off.
//
// Removing a part of an append that another program's bytes follow moves
// those bytes down in place; the record of that move replaces the record of
// the append before the first byte moves:
//
//   ZANTOR DEAD.NET CUT 1\n
//   DEAD <length> <path>\n
//   AT <offset> <size then> <crc32>\n   where the part began; DEAD.NET's size
//                                       then; the checksum of the bytes the
//                                       move leaves past the moved ones
//   TAIL <length> <bytes>\n             the bytes moved down to <offset>
//   END 1 <crc>\n
//
// A record takes its name whole (written under a temporary and renamed), so
// one that does not decode was cut or changed by something else, and is
// never read as absent. The framing is record_framing.h's. The append
// record of earlier versions ("APPEND 1", a "MARK <packet offset> <header
// crc>" line per message, the END line with or without its checksum) is
// still read: its copies' sizes are not known.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zantor {

struct DeadCopy {
  int64_t offset = 0;       // the message's header in the packet
  uint32_t header_crc = 0;  // its header's checksum, mark left out
  int64_t size = -1;        // its copy's byte count; -1 when not known
  uint32_t crc = 0;         // the copy's CRC-32
  bool operator==(const DeadCopy&) const = default;
};

struct DeadRecord {
  std::string packet;  // the packet the messages came from
  std::string dead;    // DEAD.NET, as it was opened
  int64_t at = 0;      // DEAD.NET's size before the append
  int64_t size = 0;    // the byte count appended
  uint32_t crc = 0;    // their CRC-32
  std::vector<DeadCopy> copies;
  bool operator==(const DeadRecord&) const = default;
};

struct DeadCut {
  std::string dead;           // DEAD.NET
  int64_t at = 0;             // where the removed part began
  int64_t size_then = 0;      // DEAD.NET's size when the cut began
  uint32_t leftover_crc = 0;  // of the bytes from at + tail size to size_then then
  std::string tail;           // the bytes moved down to `at`
  bool operator==(const DeadCut&) const = default;
};

std::string EncodeDeadRecord(const DeadRecord& record);
std::string EncodeDeadCut(const DeadCut& cut);
// False (and the output cleared) unless `bytes` are exactly one whole
// record of that kind.
bool DecodeDeadRecord(std::string_view bytes, DeadRecord& record);
bool DecodeDeadCut(std::string_view bytes, DeadCut& cut);

}  // namespace zantor
