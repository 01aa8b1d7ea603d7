// The WWIV node list BBSDATA.NET: 68-byte records, of which the gateway keeps
// the first 56.
//
//   offset width field
//        0     2 node        WWIV node number
//        2    13 phone       NUL-terminated
//       15    40 node_name   NUL-terminated
//       55     1 (kept, not interpreted)
//       56    12 (not kept)
#pragma once

#include <cstdint>
#include <string>

namespace zantor {

inline constexpr int kNodeRecordSize = 68;
inline constexpr int kNodeEntrySize = 56;

struct NodeEntry {
  int16_t node = 0;
  std::string phone;      // at most 12 characters
  std::string node_name;  // at most 39 characters
  uint8_t extra = 0;      // byte 55
};

NodeEntry DecodeNodeEntry(const uint8_t in[kNodeEntrySize]);

}  // namespace zantor
