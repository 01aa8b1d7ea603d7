// FidoNet packets (*.pkt), as mailers exchange them: a 58-byte header, the
// packed messages one after another, and two zero bytes at the end. Every
// number is a little-endian 16-bit word.
//
// The header, in the four forms met in practice:
//
//   offset  type 2 (FTS-0001)  type 2+ (FSC-0039, FSC-0048)   type 2.2 (FSC-0045)
//        0  origNode           origNode                       origNode
//        2  destNode           destNode                       destNode
//        4  year               year                           origPoint
//        6  month (0-11)       month (0-11)                   destPoint
//        8  day                day                            reserved (8 bytes)
//       10  hour               hour
//       12  minute             minute
//       14  second             second
//       16  baud               baud                           subVersion = 2
//       18  packetType = 2     packetType = 2                 packetType = 2
//       20  origNet            origNet (-1: see auxNet)       origNet
//       22  destNet            destNet                        destNet
//       24  productCode (byte) productCode low byte           productCode (byte)
//       25  revision (byte)    revision major                 revision (byte)
//       26  password (8 bytes, NUL-padded: read up to its first NUL, never beyond)
//       34  origZone           origZone (as QMail writes it)  origZone
//       36  destZone           destZone (as QMail writes it)  destZone
//       38  fill (20 bytes)    auxNet                         origDomain (8 bytes)
//       40                     capValid: capWord byte-swapped
//       42                     productCode high byte
//       43                     revision minor
//       44                     capWord (bit 0: type 2+)       destDomain (8 bytes)
//       46                     origZone
//       48                     destZone
//       50                     origPoint
//       52                     destPoint
//       54                     productData (4 bytes)          productData (4 bytes)
//
// A header is type 2.2 when its subVersion word is 2, type 2+ when capValid
// is capWord byte-swapped and capWord has bit 0 set, type 2 otherwise.
// FSC-0048 is the type 2+ of a point that writes origNet as -1: its net is
// then auxNet.
//
// A packed message (FTS-0001):
//
//   offset  width  field
//        0      2  messageType = 2 (0 ends the packet)
//        2      2  origNode
//        4      2  destNode
//        6      2  origNet
//        8      2  destNet
//       10      2  attribute
//       12      2  cost
//       14     20  DateTime, NUL-terminated within its 20 bytes
//       34    <36  toUserName, NUL-terminated, at most 36 bytes with the NUL
//           <36  fromUserName, the same
//           <72  subject, at most 72 bytes with the NUL
//                text, NUL-terminated, of any length
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "formats/address.h"
#include "platform/platform.h"

namespace zantor {

inline constexpr int kPacketHeaderSize = 58;
inline constexpr int kPackedFixedSize = 34;  // messageType to DateTime
inline constexpr uint16_t kPacketVersion = 2;
inline constexpr uint16_t kPackedMessageType = 2;
inline constexpr size_t kPacketPasswordWidth = 8;
inline constexpr size_t kPacketDomainWidth = 8;
inline constexpr size_t kPackedDateWidth = 20;
inline constexpr size_t kPackedToWidth = 36;
inline constexpr size_t kPackedFromWidth = 36;
inline constexpr size_t kPackedSubjectWidth = 72;
// The capability word of a type 2+ packet that knows type 2+ only, and the
// byte-swapped copy that proves it.
inline constexpr uint16_t kCapabilityType2Plus = 0x0001;
inline constexpr uint16_t kCapabilityValidType2Plus = 0x0100;

enum class PacketKind { kType2, kType2Plus, kFsc0048, kType22 };

// "2 (FTS-0001)", "2+ (FSC-0039)", "2+ (FSC-0048)", "2.2 (FSC-0045)".
const char* PacketKindName(PacketKind kind);

struct PacketHeader {
  PacketKind kind = PacketKind::kType2Plus;
  // Points and zones as the kind holds them (type 2: point 0, zone 0 when
  // the writer left it out).
  FidoAddress orig;
  FidoAddress dest;
  // The time the packet was made, as written (month 0-11); 0 in type 2.2.
  uint16_t year = 0;
  uint16_t month = 0;
  uint16_t day = 0;
  uint16_t hour = 0;
  uint16_t minute = 0;
  uint16_t second = 0;
  uint16_t baud = 0;          // 2 in type 2.2, its subVersion
  uint16_t product_code = 0;  // type 2+: both bytes; else the one byte at 24
  uint8_t revision_major = 0;
  uint8_t revision_minor = 0;             // type 2+ only
  std::string password;                   // at most 8 bytes, no NUL
  uint16_t capability = 0;                // type 2+ only; bit 0 always set there
  uint16_t aux_net = 0;                   // type 2+ only; FSC-0048: the origin's net
  std::array<uint8_t, 4> product_data{};  // type 2+ and 2.2
  std::string orig_domain;                // type 2.2 only, at most 8 bytes
  std::string dest_domain;

  bool operator==(const PacketHeader& other) const;
};

// The header's kind from its bytes, and its fields. Only a header whose
// packetType is 2 is decoded (check PacketVersionOf first).
uint16_t PacketVersionOf(const uint8_t in[kPacketHeaderSize]);
PacketHeader DecodePacketHeader(const uint8_t in[kPacketHeaderSize]);
// Writes the header in its kind's layout; fields the kind has no room for
// are left out (zero-filled), text fields are cut to their width.
void EncodePacketHeader(const PacketHeader& h, uint8_t out[kPacketHeaderSize]);

// The type 2+ header of a packet from `orig` to `dest`, made at `created`
// (local time, month 1-12 as the calendar gives it).
PacketHeader Type2PlusHeader(const FidoAddress& orig, const FidoAddress& dest,
                             std::string_view password, uint16_t product_code,
                             const CalendarTime& created);

struct PackedMessage {
  uint64_t offset = 0;  // where the message begins in the packet (when read)
  int16_t orig_node = 0;
  int16_t dest_node = 0;
  int16_t orig_net = 0;
  int16_t dest_net = 0;
  uint16_t attribute = 0;
  int16_t cost = 0;
  std::string date_time;  // at most 19 bytes
  std::string to;         // at most 35
  std::string from;       // at most 35
  std::string subject;    // at most 71
  std::string body;       // no NUL
};

// Appends the header, a message, the end. Text fields end at their first
// NUL and are cut to their width less one; the body ends at its first NUL,
// so a writer gives one without.
void AppendPacketHeader(std::string& out, const PacketHeader& h);
void AppendPackedMessage(std::string& out, const PackedMessage& m);
void AppendPacketEnd(std::string& out);

enum class PacketFault {
  kNone,
  kCutShort,           // the bytes end inside the header or a message, or before the end
  kOtherType,          // the header's packetType is not 2
  kOtherMessageType,   // a message's type is neither 2 nor the end's 0
  kUnterminatedField,  // DateTime, to, from or subject without its NUL within its width
  kLongerThanPacket,   // a text without the NUL that ends it
};

struct PacketError {
  PacketFault fault = PacketFault::kNone;
  uint64_t offset = 0;  // the byte where the packet breaks
  std::string reason;   // one line, without the offset
};

// Reads a packet from bytes in memory, never past their end. The header
// first, then one message at a time until the end or a break; every message
// returned before a break is whole, so a caller may keep them.
class PacketReader {
 public:
  explicit PacketReader(std::string_view bytes) : bytes_(bytes) {}

  enum class Step { kMessage, kEnd, kBreak };

  // False on a break (error() says where and why).
  bool ReadHeader(PacketHeader& h);
  // The next message into `m` (whose strings keep their capacity); kEnd at
  // the two zero bytes, kBreak when the packet breaks.
  Step Next(PackedMessage& m);

  const PacketError& error() const { return error_; }
  // The bytes after the end, which some mailers pad a packet with.
  uint64_t TrailingBytes() const { return ended_ ? bytes_.size() - pos_ : 0; }

 private:
  Step Break(PacketFault fault, uint64_t offset, std::string reason);
  bool ReadField(std::string& out, size_t width, const char* name, uint64_t start);

  std::string_view bytes_;
  uint64_t pos_ = 0;
  bool ended_ = false;
  PacketError error_;
};

}  // namespace zantor
