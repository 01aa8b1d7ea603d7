// WWIV network packets: a packet file is a plain sequence of messages, each
// a 24-byte header followed by exactly `length` bytes of text.
//
//   offset width field
//        0     2 to_system     destination WWIV node
//        2     2 to_user       destination user, 0 when addressed by name
//        4     2 from_system   originating node
//        6     2 from_user     originating user
//        8     2 main_type     see MainType
//       10     2 minor_type    sub type for posts (0 by name), 0 for mail,
//                               6969 report
//       12     2 list_length   node numbers (2 bytes each) after the header
//       14     4 date_sent     seconds since 1970, UTC
//       18     4 length        text bytes after the header (and node list)
//       22     2 compression   0: plain text
#pragma once

#include <cstddef>
#include <cstdint>

namespace zantor {

inline constexpr int kNetHeaderSize = 24;
inline constexpr int kMainTypeOffset = 8;  // where the export pass marks a message taken
// A post by sub name begins its text with the name (at most this many
// characters) and a NUL.
inline constexpr size_t kSubNameMax = 7;

enum MainType : uint16_t {
  kMainEmail = 2,       // mail to a user by node and user number
  kMainPost = 3,        // a post leaving for another system's sub
  kMainPostHost = 5,    // a post to the host of a sub
  kMainStats = 6,       // the gateway's statistics report
  kMainEmailName = 7,   // mail to a user named in the text
  kMainPostName = 26,   // a post by sub name (WWIV 5): sub name NUL first
  kMainTaken = 0xFFFF,  // a message the export pass has taken
};

struct NetHeader {
  int16_t to_system = 0;
  int16_t to_user = 0;
  int16_t from_system = 0;
  int16_t from_user = 0;
  uint16_t main_type = 0;
  uint16_t minor_type = 0;
  uint16_t list_length = 0;
  int32_t date_sent = 0;
  int32_t length = 0;
  uint16_t compression = 0;
};

// The node list that follows a header: list_length node numbers of 2 bytes.
inline int64_t NodeListBytes(const NetHeader& h) {
  return 2 * static_cast<int64_t>(h.list_length);
}

void EncodeNetHeader(const NetHeader& h, uint8_t out[kNetHeaderSize]);
NetHeader DecodeNetHeader(const uint8_t in[kNetHeaderSize]);

// The mark the export pass writes over a taken message's main_type (at
// kMainTypeOffset of its header): kMainTaken in the field's two bytes.
inline constexpr int kMainTypeSize = 2;
void EncodeTakenMark(uint8_t out[kMainTypeSize]);
bool IsTaken(const uint8_t header[kNetHeaderSize]);
// The CRC-32 of a header with its main_type bytes taken as 0: the same
// before and after the mark, so a record can name a message it will mark.
uint32_t MarkedHeaderCrc(const uint8_t header[kNetHeaderSize]);

}  // namespace zantor
