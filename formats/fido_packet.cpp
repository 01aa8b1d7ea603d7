// FidoNet packets, field by field at the offsets of fido_packet.h.
#include "formats/fido_packet.h"

#include <initializer_list>
#include <utility>

#include "formats/coding.h"
#include "formats/text.h"

namespace zantor {

namespace {

constexpr int kSubVersionOffset = 16;
constexpr int kVersionOffset = 18;
constexpr int kCapValidOffset = 40;
constexpr int kCapWordOffset = 44;
constexpr uint16_t kSubVersion22 = 2;
// This is -1 as an unsigned word, so it can be compared directly with what DecodeU16 returns.
constexpr uint16_t kPointNetFsc0048 = 0xFFFF;

// The left shift is done in int, and the cast is what drops the bits above 16: 0x1234 gives
// 0x123412 before the cast and 0x3412 after it.
uint16_t Swapped(uint16_t v) {
  return static_cast<uint16_t>((v >> 8) | (v << 8));
}

// Type 2.2 is tested first because its domains fill bytes 38 to 53, where a type 2+ header has its
// capability words; domain text must not be read as those. The packet type at 18 is not looked at
// here, so it has to be checked beforehand.
PacketKind KindOf(const uint8_t* in) {
  if (DecodeU16(in + kSubVersionOffset) == kSubVersion22) return PacketKind::kType22;
  const uint16_t cap = DecodeU16(in + kCapWordOffset);
  // The bit test is needed beside the comparison: a type 2 header with zero fill has 0 in both
  // words, and 0 equals its own swap. With 0x0001 at 44, the word at 40 must be 0x0100.
  if ((cap & kCapabilityType2Plus) == 0 || DecodeU16(in + kCapValidOffset) != Swapped(cap)) {
    return PacketKind::kType2;
  }
  // The point/aux-net rule: a point's packet may give its net as -1.
  const bool point_net = DecodeU16(in + 20) == kPointNetFsc0048 && DecodeU16(in + 50) != 0;
  // A net of -1 with point 0 stays kType2Plus, and DecodePlus then leaves the net at -1.
  return point_net ? PacketKind::kFsc0048 : PacketKind::kType2Plus;
}

// A field of `width` bytes whose text may fill it whole (passwords and
// domains need no NUL), written zero-filled; read with DecodeText.
void EncodeFull(uint8_t* p, size_t width, std::string_view text) {
  // With no NUL in the text, find gives npos and substr keeps all of it.
  text = text.substr(0, text.find('\0'));
  // An 8-byte password fills its field with no NUL after it, a 6-byte one is followed by two
  // zeros, and a longer one is cut by the loop's bound.
  for (size_t i = 0; i < width; ++i) p[i] = i < text.size() ? static_cast<uint8_t>(text[i]) : 0;
}

// Not for type 2.2, whose points lie at 4 and 6 and would come out as year and month. The values
// are taken as written, with no range check.
void DecodeDate(const uint8_t* in, PacketHeader& h) {
  h.year = DecodeU16(in + 4);
  h.month = DecodeU16(in + 6);
  h.day = DecodeU16(in + 8);
  h.hour = DecodeU16(in + 10);
  h.minute = DecodeU16(in + 12);
  h.second = DecodeU16(in + 14);
}

void EncodeDate(const PacketHeader& h, uint8_t* out) {
  EncodeU16(out + 4, h.year);
  EncodeU16(out + 6, h.month);
  EncodeU16(out + 8, h.day);
  EncodeU16(out + 10, h.hour);
  EncodeU16(out + 12, h.minute);
  EncodeU16(out + 14, h.second);
}

// Zones of a type 2+ header: the words at 46 and 48, or QMail's at 34 and
// 36 where those are 0.
int16_t ZoneOf(const uint8_t* in, int at, int qmail_at) {
  // A zone of 0 counts as not given, so the result is 0 when both places hold 0.
  const int16_t zone = DecodeI16(in + at);
  return zone != 0 ? zone : DecodeI16(in + qmail_at);
}

// Runs after DecodePacketHeader has read the common fields and replaces some of them: the product
// code gains its high byte, and nonzero zones at 46 and 48 win over those at 34 and 36.
void DecodePlus(const uint8_t* in, PacketHeader& h) {
  // The two halves lie apart: 0x34 at 24 and 0x12 at 42 make 0x1234.
  h.product_code = static_cast<uint16_t>(in[24] | (in[42] << 8));
  h.revision_minor = in[43];
  h.aux_net = DecodeU16(in + 38);
  h.capability = DecodeU16(in + kCapWordOffset);
  h.orig.zone = ZoneOf(in, 46, 34);
  h.dest.zone = ZoneOf(in, 48, 36);
  h.orig.point = DecodeI16(in + 50);
  h.dest.point = DecodeI16(in + 52);
  // Replaces the -1 read from offset 20, so callers find the real net in orig whichever type 2+
  // form was used. aux_net must have been read by now.
  if (h.kind == PacketKind::kFsc0048) h.orig.net = static_cast<int16_t>(h.aux_net);
  for (size_t i = 0; i < h.product_data.size(); ++i) h.product_data[i] = in[54 + i];
}

void EncodePlus(const PacketHeader& h, uint8_t* out) {
  const bool point_net = h.kind == PacketKind::kFsc0048;
  // Overwrites the origin net that EncodePacketHeader has already put at 20. The real net goes to
  // 38 instead, and h.aux_net is ignored for this kind. KindOf recognises the result only with a
  // nonzero origin point at 50.
  if (point_net) EncodeU16(out + 20, kPointNetFsc0048);
  EncodeU16(out + 38, point_net ? static_cast<uint16_t>(h.orig.net) : h.aux_net);
  // Bit 0 is forced on and the swapped copy is made from this same value, so the pair passes
  // KindOf's test whatever h.capability holds: 0 is written as 0x0001 with 0x0100.
  const uint16_t cap = h.capability | kCapabilityType2Plus;
  EncodeU16(out + kCapValidOffset, Swapped(cap));
  out[42] = static_cast<uint8_t>(h.product_code >> 8);
  out[43] = h.revision_minor;
  EncodeU16(out + kCapWordOffset, cap);
  EncodeI16(out + 46, h.orig.zone);
  EncodeI16(out + 48, h.dest.zone);
  EncodeI16(out + 50, h.orig.point);
  EncodeI16(out + 52, h.dest.point);
  for (size_t i = 0; i < h.product_data.size(); ++i) out[54 + i] = h.product_data[i];
}

// The points sit where the other kinds keep year and month, so the date fields stay at their
// default of 0.
void Decode22(const uint8_t* in, PacketHeader& h) {
  h.orig.point = DecodeI16(in + 4);
  h.dest.point = DecodeI16(in + 6);
  h.orig_domain = DecodeText(in + 38, kPacketDomainWidth);
  h.dest_domain = DecodeText(in + 46, kPacketDomainWidth);
  for (size_t i = 0; i < h.product_data.size(); ++i) h.product_data[i] = in[54 + i];
}

void Encode22(const PacketHeader& h, uint8_t* out) {
  EncodeI16(out + 4, h.orig.point);
  EncodeI16(out + 6, h.dest.point);
  // Written whatever h.baud holds, since this word is what makes the header type 2.2.
  EncodeU16(out + kSubVersionOffset, kSubVersion22);
  EncodeFull(out + 38, kPacketDomainWidth, h.orig_domain);
  EncodeFull(out + 46, kPacketDomainWidth, h.dest_domain);
  for (size_t i = 0; i < h.product_data.size(); ++i) out[54 + i] = h.product_data[i];
}

bool SameAddress(const FidoAddress& a, const FidoAddress& b) {
  return a.zone == b.zone && a.net == b.net && a.node == b.node && a.point == b.point;
}

// Writes the words side by side, so `p` needs room for two bytes per word.
void EncodeWords(uint8_t* p, std::initializer_list<int16_t> words) {
  for (const int16_t w : words) {
    EncodeI16(p, w);
    p += 2;
  }
}

}  // namespace

const char* PacketKindName(PacketKind kind) {
  switch (kind) {
    case PacketKind::kType2:
      return "2 (FTS-0001)";
    case PacketKind::kType2Plus:
      return "2+ (FSC-0039)";
    case PacketKind::kFsc0048:
      return "2+ (FSC-0048)";
    case PacketKind::kType22:
      return "2.2 (FSC-0045)";
  }
  // Reached when `kind` holds a value outside the enumerators, as a cast can produce.
  return "?";
}

bool PacketHeader::operator==(const PacketHeader& o) const {
  // aux_net takes part too: an FSC-0048 header built with a nonzero net and aux_net left at 0
  // differs from its own decoded copy, where aux_net holds that net.
  return kind == o.kind && SameAddress(orig, o.orig) && SameAddress(dest, o.dest) &&
         year == o.year && month == o.month && day == o.day && hour == o.hour &&
         minute == o.minute && second == o.second && baud == o.baud &&
         product_code == o.product_code && revision_major == o.revision_major &&
         revision_minor == o.revision_minor && password == o.password &&
         capability == o.capability && aux_net == o.aux_net && product_data == o.product_data &&
         orig_domain == o.orig_domain && dest_domain == o.dest_domain;
}

// The word has the same offset in all four layouts, so it can be read before the kind is known.
uint16_t PacketVersionOf(const uint8_t in[kPacketHeaderSize]) {
  return DecodeU16(in + kVersionOffset);
}

PacketHeader DecodePacketHeader(const uint8_t in[kPacketHeaderSize]) {
  PacketHeader h;
  h.kind = KindOf(in);
  h.orig.node = DecodeI16(in + 0);
  h.dest.node = DecodeI16(in + 2);
  h.baud = DecodeU16(in + kSubVersionOffset);
  h.orig.net = DecodeI16(in + 20);
  h.dest.net = DecodeI16(in + 22);
  h.product_code = in[24];
  h.revision_major = in[25];
  h.password = DecodeText(in + 26, kPacketPasswordWidth);
  // Provisional for type 2+, where DecodePlus sets the zones again and uses these two words as its
  // fallback.
  h.orig.zone = DecodeI16(in + 34);
  h.dest.zone = DecodeI16(in + 36);
  if (h.kind == PacketKind::kType22) {
    Decode22(in, h);
  } else {
    DecodeDate(in, h);
  }
  if (h.kind == PacketKind::kType2Plus || h.kind == PacketKind::kFsc0048) DecodePlus(in, h);
  return h;
}

void EncodePacketHeader(const PacketHeader& h, uint8_t out[kPacketHeaderSize]) {
  // Needed because the caller's array may be uninitialised, as in AppendPacketHeader, and the
  // steps below skip the bytes their kind does not use.
  for (int i = 0; i < kPacketHeaderSize; ++i) out[i] = 0;
  EncodeI16(out + 0, h.orig.node);
  EncodeI16(out + 2, h.dest.node);
  EncodeU16(out + kVersionOffset, kPacketVersion);
  EncodeI16(out + 20, h.orig.net);
  EncodeI16(out + 22, h.dest.net);
  // The low byte only. EncodePlus adds the high one at 42, so in the other kinds 0x1234 is kept as
  // 0x34.
  out[24] = static_cast<uint8_t>(h.product_code);
  out[25] = h.revision_major;
  EncodeFull(out + 26, kPacketPasswordWidth, h.password);
  EncodeI16(out + 34, h.orig.zone);
  EncodeI16(out + 36, h.dest.zone);
  // Returns before the date and baud are written, as they would overwrite the points at 4 and 6
  // and the subVersion at 16.
  if (h.kind == PacketKind::kType22) {
    Encode22(h, out);
    return;
  }
  EncodeDate(h, out);
  // A baud of 2 would read as type 2.2's subVersion.
  EncodeU16(out + kSubVersionOffset, h.baud == kSubVersion22 ? 0 : h.baud);
  // Has to follow the common fields, because for FSC-0048 it replaces the net at 20.
  if (h.kind != PacketKind::kType2) EncodePlus(h, out);
}

PacketHeader Type2PlusHeader(const FidoAddress& orig, const FidoAddress& dest,
                             std::string_view password, uint16_t product_code,
                             const CalendarTime& created) {
  PacketHeader h;
  h.kind = PacketKind::kType2Plus;
  h.orig = orig;
  h.dest = dest;
  h.year = static_cast<uint16_t>(created.year);
  // The packet counts months from 0, so July, 7 in the calendar, is stored as 6.
  h.month = static_cast<uint16_t>(created.month - 1);
  h.day = static_cast<uint16_t>(created.day);
  h.hour = static_cast<uint16_t>(created.hour);
  h.minute = static_cast<uint16_t>(created.minute);
  h.second = static_cast<uint16_t>(created.second);
  h.product_code = product_code;
  h.password = std::string(password.substr(0, kPacketPasswordWidth));
  // EncodePlus would set this bit anyway; setting it here makes the field match what decoding the
  // written header gives.
  h.capability = kCapabilityType2Plus;
  return h;
}

void AppendPacketHeader(std::string& out, const PacketHeader& h) {
  uint8_t raw[kPacketHeaderSize];
  EncodePacketHeader(h, raw);
  // Appended by length, since the zero bytes in a header would end a C string early.
  out.append(reinterpret_cast<const char*>(raw), sizeof raw);
}

void AppendPackedMessage(std::string& out, const PackedMessage& m) {
  // Type 2, addresses 8, attribute 2, cost 2 and DateTime 20 make up the 34 bytes.
  uint8_t fixed[kPackedFixedSize];
  EncodeU16(fixed, kPackedMessageType);
  EncodeWords(fixed + 2, {m.orig_node, m.dest_node, m.orig_net, m.dest_net});
  EncodeU16(fixed + 10, m.attribute);
  EncodeI16(fixed + 12, m.cost);
  EncodeText(fixed + 14, kPackedDateWidth, m.date_time.substr(0, m.date_time.find('\0')));
  out.append(reinterpret_cast<const char*>(fixed), sizeof fixed);
  // `width` counts the NUL, so a name field of 36 keeps at most 35 bytes. Stopping at the first
  // NUL matters because an embedded one would shift every later field for a reader.
  auto field = [&out](std::string_view text, size_t width) {
    text = text.substr(0, text.find('\0'));
    out.append(text.substr(0, width - 1));
    out += '\0';
  };
  field(m.to, kPackedToWidth);
  field(m.from, kPackedFromWidth);
  field(m.subject, kPackedSubjectWidth);
  // npos less one is still larger than any text, so the body is not cut.
  field(m.body, std::string_view::npos);
}

void AppendPacketEnd(std::string& out) {
  // A zero word where the next message's type would stand, which Next takes as the end; append it
  // once, after the last message.
  out.append(2, '\0');
}

// Records the break and hands back kBreak, so that Next can return the call itself. The fault
// stays set, and Next then refuses to go on.
PacketReader::Step PacketReader::Break(PacketFault fault, uint64_t offset, std::string reason) {
  error_.fault = fault;
  error_.offset = offset;
  error_.reason = std::move(reason);
  return Step::kBreak;
}

// Call this before Next: pos_ starts at 0, and only success here moves it past the header. On
// failure `h` is left untouched.
bool PacketReader::ReadHeader(PacketHeader& h) {
  if (bytes_.size() < static_cast<size_t>(kPacketHeaderSize)) {
    Break(PacketFault::kCutShort, bytes_.size(),
          Sprintf("cut short: a packet header needs %d bytes, the packet has %zu",
                  kPacketHeaderSize, bytes_.size()));
    return false;
  }
  const auto* in = reinterpret_cast<const uint8_t*>(bytes_.data());
  const uint16_t version = PacketVersionOf(in);
  if (version != kPacketVersion) {
    Break(PacketFault::kOtherType, kVersionOffset,
          Sprintf("a header of another type: packet type %u, not 2", version));
    return false;
  }
  h = DecodePacketHeader(in);
  pos_ = kPacketHeaderSize;
  return true;
}

// Reads one NUL-terminated field at pos_ and moves past its NUL. On failure pos_ stays at the
// field's start; `start` is the message's offset, used for the error text.
bool PacketReader::ReadField(std::string& out, size_t width, const char* name, uint64_t start) {
  const std::string_view rest = bytes_.substr(pos_);
  const size_t nul = rest.substr(0, width).find('\0');
  if (nul != std::string_view::npos) {
    out.assign(rest.data(), nul);
    pos_ += nul + 1;
    return true;
  }
  // Tells two failures apart: with 10 bytes left and no NUL in a 36-byte field the packet was cut
  // short, while 36 bytes present without a NUL make the field itself bad.
  if (rest.size() < width) {
    Break(PacketFault::kCutShort, bytes_.size(),
          Sprintf("cut short inside the %s of the message at byte %llu", name,
                  static_cast<unsigned long long>(start)));
  } else {
    Break(PacketFault::kUnterminatedField, pos_,
          Sprintf("the %s field has no NUL within its %zu bytes", name, width));
  }
  return false;
}

PacketReader::Step PacketReader::Next(PackedMessage& m) {
  // A break or an end is final, so further calls repeat the same answer without reading. After
  // kBreak `m` may be partly filled and should not be used.
  if (error_.fault != PacketFault::kNone) return Step::kBreak;
  if (ended_) return Step::kEnd;
  const uint64_t start = pos_;
  const std::string_view rest = bytes_.substr(pos_);
  if (rest.size() < 2) {
    return Break(PacketFault::kCutShort, bytes_.size(),
                 "cut short: the packet ends without its two zero bytes");
  }
  const auto* in = reinterpret_cast<const uint8_t*>(rest.data());
  const uint16_t type = DecodeU16(in);
  // Tested before the 34-byte check, which the two closing bytes would fail. Moving past them lets
  // TrailingBytes count from the end mark.
  if (type == 0) {
    pos_ += 2;
    ended_ = true;
    return Step::kEnd;
  }
  if (type != kPackedMessageType) {
    return Break(PacketFault::kOtherMessageType, start,
                 Sprintf("a message of type %u, not 2", type));
  }
  if (rest.size() < static_cast<size_t>(kPackedFixedSize)) {
    return Break(PacketFault::kCutShort, bytes_.size(),
                 Sprintf("cut short inside the header of the message at byte %llu",
                         static_cast<unsigned long long>(start)));
  }
  m.offset = start;
  m.orig_node = DecodeI16(in + 2);
  m.dest_node = DecodeI16(in + 4);
  m.orig_net = DecodeI16(in + 6);
  m.dest_net = DecodeI16(in + 8);
  m.attribute = DecodeU16(in + 10);
  m.cost = DecodeI16(in + 12);
  // The 14 bytes before DateTime: seven words.
  pos_ += 14;
  if (!ReadField(m.date_time, kPackedDateWidth, "DateTime", start)) return Step::kBreak;
  // ReadField stops just after the NUL, but DateTime takes 20 bytes however short its text is. A
  // 10-character date leaves pos_ at start + 25, and the next field begins at start + 34.
  pos_ = start + kPackedFixedSize;
  if (!ReadField(m.to, kPackedToWidth, "to", start) ||
      !ReadField(m.from, kPackedFromWidth, "from", start) ||
      !ReadField(m.subject, kPackedSubjectWidth, "subject", start)) {
    return Step::kBreak;
  }
  // The body has no width limit, so the search runs to the end of the packet. A NUL right at pos_
  // is an empty body.
  const size_t nul = bytes_.find('\0', pos_);
  if (nul == std::string_view::npos) {
    return Break(PacketFault::kLongerThanPacket, start,
                 Sprintf("the message at byte %llu is longer than the packet: its text has no "
                         "NUL before the end",
                         static_cast<unsigned long long>(start)));
  }
  m.body.assign(bytes_.data() + pos_, nul - pos_);
  pos_ = nul + 1;
  return Step::kMessage;
}

}  // namespace zantor
