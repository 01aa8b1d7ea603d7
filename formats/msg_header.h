// FidoNet stored messages (FTS-0001): one message per file <number>.MSG, a
// 190-byte header and the text after it.
//
//   offset width field
//        0    36 fromUserName   NUL-terminated
//       36    36 toUserName     NUL-terminated
//       72    72 subject        NUL-terminated
//      144    20 DateTime       "%02d %s %02d  %02d:%02d:%02d"
//      164     2 timesRead
//      166     2 destNode
//      168     2 origNode
//      170     2 cost
//      172     2 origNet
//      174     2 destNet
//      176     4 dateWritten    Opus date: DOS date, then DOS time
//      180     4 dateArrived    Opus date: DOS date, then DOS time
//      184     2 replyTo
//      186     2 Attribute      bit 0 private, bit 7 kill after sending,
//                               bit 8 local (entered on this system)
//      188     2 nextReply
//      190       text, to the end of the file
//
// The Opus dates are local time, each a little-endian DOS date (day in bits
// 0-4, month 5-8, years since 1980 9-15) and DOS time (seconds / 2 in bits
// 0-4, minutes 5-10, hours 11-15), as smapi-based tossers and readers (hpt,
// sqpack) read them and purge by them. Older software left the 8 bytes
// unused; some tossers keep zones and points there.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/platform.h"

namespace zantor {

struct OpusStamp {
  uint16_t date = 0;
  uint16_t time = 0;
  bool operator==(const OpusStamp&) const = default;
};

// The stamp of a local time; a year before 1980 or after 2107, which the
// form cannot hold, gives the empty stamp 0, 0.
OpusStamp OpusStampOf(const CalendarTime& c);
// The calendar time a stamp stands for (the weekday is not set).
CalendarTime CalendarOf(OpusStamp stamp);

inline constexpr int kMsgHeaderSize = 190;
// The largest stored message file the gateway reads or writes, header
// included: about forty WWIV messages' worth, far beyond any message a
// FidoNet tosser passes on. The import leaves a longer file as it is; the
// export keeps a WWIV message that would make one in DEAD.NET.
inline constexpr int64_t kLongestMessageFile = int64_t{1024} * 1024;
inline constexpr uint16_t kAttrPrivate = 0x0001;
inline constexpr uint16_t kAttrKillSent = 0x0080;
inline constexpr uint16_t kAttrLocal = 0x0100;

// The fields keep the names FidoNet's documents give them, so the code
// reads beside the published layout.
struct MsgHeader {
  // NOLINTBEGIN(readability-identifier-naming)
  std::string fromUserName;  // at most 35 characters are written
  std::string toUserName;    // at most 35
  std::string subject;       // at most 71
  std::string DateTime;      // at most 19
  int16_t timesRead = 0;
  int16_t destNode = 0;
  int16_t origNode = 0;
  int16_t cost = 0;
  int16_t origNet = 0;
  int16_t destNet = 0;
  OpusStamp dateWritten;
  OpusStamp dateArrived;
  int16_t replyTo = 0;
  uint16_t Attribute = 0;
  int16_t nextReply = 0;
  // NOLINTEND(readability-identifier-naming)
};

void EncodeMsgHeader(const MsgHeader& h, uint8_t out[kMsgHeaderSize]);
MsgHeader DecodeMsgHeader(const uint8_t in[kMsgHeaderSize]);
// The same into `h`, whose text fields keep their capacity (for a header
// decoded once per message).
void DecodeMsgHeaderInto(MsgHeader& h, const uint8_t in[kMsgHeaderSize]);

}  // namespace zantor
