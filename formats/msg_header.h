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
//      176     8 fill           "ZANTOR", 0, 0 in files the gateway writes
//      184     2 replyTo
//      186     2 Attribute      bit 0 private, bit 7 kill after sending,
//                               bit 8 local (entered on this system)
//      188     2 nextReply
//      190       text, to the end of the file
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace zantor {

inline constexpr int kMsgHeaderSize = 190;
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
  std::array<uint8_t, 8> fill{};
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
