// The record of one append to DEAD.NET, ZANTOR.DNT in the data path. It is
// on disk before the append begins and goes once the appended messages are
// marked in their packet, so that a stop anywhere in between leaves every
// kept message in DEAD.NET exactly once: the next run finds the bytes at
// `at` whole (their checksum matches) and marks the messages, or finds them
// cut short and cuts DEAD.NET back to `at`.
//
//   ZANTOR DEAD.NET APPEND 1\n
//   PACKET <length> <path>\n
//   DEAD <length> <path>\n
//   AT <size before> <byte count> <crc32>\n
//   MARK <packet offset> <header crc>\n     one per message appended
//   END <count of MARK lines> <crc>\n     CRC-32 of every byte before it
//
// The record takes its name whole (written under a temporary and renamed),
// so one that does not decode was never one of ours. The framing is
// record_framing.h's.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zantor {

struct DeadMark {
  int64_t offset = 0;       // the message's header in the packet
  uint32_t header_crc = 0;  // its header's checksum, mark left out
  bool operator==(const DeadMark&) const = default;
};

struct DeadRecord {
  std::string packet;  // the packet the messages came from
  std::string dead;    // DEAD.NET, as it was opened
  int64_t at = 0;      // DEAD.NET's size before the append
  int64_t size = 0;    // the byte count appended
  uint32_t crc = 0;    // their CRC-32
  std::vector<DeadMark> marks;
  bool operator==(const DeadRecord&) const = default;
};

std::string EncodeDeadRecord(const DeadRecord& record);
// False (and `record` cleared) unless `bytes` are exactly one whole record.
bool DecodeDeadRecord(std::string_view bytes, DeadRecord& record);

}  // namespace zantor
