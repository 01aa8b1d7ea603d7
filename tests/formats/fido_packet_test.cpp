// The FidoNet packet codec: the four header kinds of packets laid out by
// hand (tests/data/fido-packets), round trips through the writer, and every
// way a packet breaks.
#include "formats/fido_packet.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/support.h"

namespace zantor {
namespace {

// Feeds PacketReader with sample files, altered copies of them and packets built by the writer,
// and compares the results with values given here. ReadAll takes the header first, then calls Next
// until something other than a message comes back, and hands header, messages, last step and error
// over in one Read. Fixture returns a sample as plain bytes, so a test can overwrite an offset or
// cut the string before reading it. Header supplies one header per kind for the writer's tests.
std::string Fixture(const std::string& name) {
  return test::ReadFile(std::string(ZANTOR_SAMPLES_DIR) + "/fido-packets/" + name);
}

std::string Text(const FidoAddress& a) {
  return std::to_string(a.zone) + ":" + std::to_string(a.net) + "/" + std::to_string(a.node) + "." +
         std::to_string(a.point);
}

// Next is not called after a refused header, so last starts as kBreak and such a packet counts as
// broken.
struct Read {
  bool header_read = false;
  PacketHeader header;
  std::vector<PackedMessage> messages;
  PacketReader::Step last = PacketReader::Step::kBreak;
  PacketError error;
};

// Callers pass temporaries, as in ReadAll(Fixture(name)), and use the result afterwards, so Read
// must own its text. One PackedMessage serves all calls of Next, which must therefore leave
// nothing of the message before in it.
Read ReadAll(std::string_view bytes) {
  Read r;
  PacketReader reader(bytes);
  r.header_read = reader.ReadHeader(r.header);
  if (r.header_read) {
    PackedMessage m;
    while ((r.last = reader.Next(m)) == PacketReader::Step::kMessage) r.messages.push_back(m);
  }
  r.error = reader.error();
  return r;
}

TEST(FidoPacketTest, HeaderKindsAddressesAndPasswords) {
  // Months count from 0 in the packet: 2021, 11, 22 is 22 December, the day the first message of
  // that file is dated.
  const struct {
    const char* file;
    PacketKind kind;
    const char* orig;
    const char* dest;
    const char* password;
    uint16_t year, month, day;
    size_t messages;
  } cases[] = {
      {"two-plus.pkt", PacketKind::kType2Plus, "21:1/2.0", "21:1/1.0", "RUSHPKT", 2021, 11, 22, 2},
      {"fsc0048.pkt", PacketKind::kFsc0048, "1:100/9.3", "1:100/5.0", "SECRET", 2026, 0, 2, 1},
      // All eight bytes are the password; the zone after it is not.
      {"type2.pkt", PacketKind::kType2, "2:280/4.0", "1:100/5.0", "PASSWORD", 1995, 5, 7, 1},
      {"type22.pkt", PacketKind::kType22, "1:100/9.0", "1:100/5.7", "", 0, 0, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const Read r = ReadAll(Fixture(c.file));
    ASSERT_TRUE(r.header_read) << r.error.reason;
    EXPECT_EQ(r.header.kind, c.kind);
    EXPECT_EQ(Text(r.header.orig), c.orig);
    EXPECT_EQ(Text(r.header.dest), c.dest);
    EXPECT_EQ(r.header.password, c.password);
    EXPECT_EQ(r.header.year, c.year);
    EXPECT_EQ(r.header.month, c.month);
    EXPECT_EQ(r.header.day, c.day);
    EXPECT_EQ(r.messages.size(), c.messages);
    EXPECT_EQ(r.last, PacketReader::Step::kEnd) << r.error.reason;
  }
  const Read plus = ReadAll(Fixture("two-plus.pkt"));
  EXPECT_EQ(plus.header.product_code, 0x00FE);
  EXPECT_EQ(plus.header.revision_major, 1);
  EXPECT_EQ(plus.header.revision_minor, 3);
  EXPECT_EQ(plus.header.capability, kCapabilityType2Plus);
  EXPECT_EQ(ReadAll(Fixture("type22.pkt")).header.orig_domain, "fidonet");
  // A capability word whose copy does not match is no type 2+: the header
  // is read as type 2, its zone from QMail's place and no point.
  std::string bad_copy = Fixture("fsc0048.pkt");
  // Offset 40 is the low byte of the capability copy, which holds the word at 44 with its bytes
  // swapped: 0x0001 there needs 0x0100 here. This makes the copy 0x0101.
  bad_copy[40] = 0x01;
  const Read two = ReadAll(bad_copy);
  EXPECT_EQ(two.header.kind, PacketKind::kType2);
  EXPECT_EQ(Text(two.header.orig), "1:-1/9.0");
  // Net -1 without a point is no FSC-0048 header: the net stays as written.
  std::string no_point = Fixture("fsc0048.pkt");
  // Offset 50 is the low byte of the origin point, 3 in this file. With point 0 the reader no
  // longer takes net 100 from the auxiliary field.
  no_point[50] = 0;
  const Read plain = ReadAll(no_point);
  EXPECT_EQ(plain.header.kind, PacketKind::kType2Plus);
  EXPECT_EQ(Text(plain.header.orig), "1:-1/9.0");
  // A 2+ header with its zone only where QMail writes it.
  std::string qmail = Fixture("two-plus.pkt");
  // The origin zone stands at both 46 and 34. Clearing 46 alone still gives 21, from 34; with both
  // cleared the zone is 0 and the header is still read.
  qmail[46] = 0;
  EXPECT_EQ(Text(ReadAll(qmail).header.orig), "21:1/2.0");
  qmail[34] = 0;
  EXPECT_EQ(Text(ReadAll(qmail).header.orig), "0:1/2.0");
  EXPECT_EQ(ReadAll(Fixture("type2.pkt")).header.baud, 9600);
}

TEST(FidoPacketTest, MessagesFieldByField) {
  const Read r = ReadAll(Fixture("two-plus.pkt"));
  ASSERT_EQ(r.messages.size(), 2u);
  const PackedMessage& m = r.messages[0];
  EXPECT_EQ(m.offset, 58u);
  EXPECT_EQ(m.orig_node, 2);
  EXPECT_EQ(m.dest_node, 1);
  EXPECT_EQ(m.orig_net, 1);
  EXPECT_EQ(m.dest_net, 1);
  EXPECT_EQ(m.attribute, 0x0100);
  EXPECT_EQ(m.date_time, "22 Dec 21  15:50:22");
  EXPECT_EQ(m.to, "All");
  EXPECT_EQ(m.from, "rushfan");
  EXPECT_EQ(m.subject, "test 4");
  EXPECT_EQ(m.body.substr(0, 10), "AREA:TEST\r");
  EXPECT_EQ(m.body.substr(m.body.size() - 11), "\x01PATH: 1/2\r");
  EXPECT_EQ(r.messages[1].subject, "Re: test 4");
  // Offsets count from the start of the packet: 58 bytes of header, 34 of fixed part (seven words
  // and a 20-byte date), then "All", "rushfan" and "test 4" with their NULs as 4, 8 and 7, and
  // last the body with its NUL.
  EXPECT_EQ(r.messages[1].offset, 58 + 34 + 4 + 8 + 7 + m.body.size() + 1);
}

// The round trip compares whole headers, so a field the kind has no place for must keep its
// default, or it would be lost on the way and the comparison fail. Type 2, for one, gets no origin
// point.
PacketHeader Header(PacketKind kind) {
  PacketHeader h;
  h.kind = kind;
  h.orig = {2, 280, 4, kind == PacketKind::kType2 ? int16_t{0} : int16_t{7}};
  h.dest = {1, 100, 5, kind == PacketKind::kType22 ? int16_t{9} : int16_t{0}};
  if (kind != PacketKind::kType22) {
    h.year = 2027;
    h.month = 0;
    h.day = 4;
    h.hour = 13;
    h.minute = 14;
    h.second = 15;
  } else {
    h.baud = 2;
    h.orig_domain = "fidonet";
    h.dest_domain = "othernet";
  }
  h.password = "PASSWORD";
  h.revision_major = 3;
  if (kind == PacketKind::kType2Plus || kind == PacketKind::kFsc0048) {
    h.product_code = 0x1234;
    h.revision_minor = 9;
    h.capability = kCapabilityType2Plus;
    // With net -1 in the usual place, the real net is read from here, so it must equal the 280 of
    // orig. The point 7 matters too: with point 0 the header would read as type 2+.
    h.aux_net = kind == PacketKind::kFsc0048 ? 280 : 0;
    h.product_data = {1, 2, 3, 4};
  } else {
    h.product_code = 0x34;
  }
  if (kind == PacketKind::kType22) h.product_data = {5, 6, 7, 8};
  return h;
}

TEST(FidoPacketTest, WhatIsWrittenReadsTheSame) {
  PackedMessage m;
  m.orig_node = 4;
  m.dest_node = 5;
  m.orig_net = 280;
  m.dest_net = 100;
  m.attribute = 0x0101;
  m.cost = -3;
  m.date_time = "04 Jan 27  13:14:15";
  // 35 characters here and 71 in the subject are the most that fit beside a NUL in 36 and 72
  // bytes, so nothing may be cut.
  m.to = std::string(35, 'T');
  m.from = "Jan Smit";
  m.subject = std::string(71, 'S');
  m.body = "AREA:X\rText \xE9\r\n";
  PackedMessage empty;
  for (const PacketKind kind :
       {PacketKind::kType2, PacketKind::kType2Plus, PacketKind::kFsc0048, PacketKind::kType22}) {
    SCOPED_TRACE(PacketKindName(kind));
    std::string bytes;
    AppendPacketHeader(bytes, Header(kind));
    AppendPackedMessage(bytes, m);
    // With all its strings empty this message is little more than zeros, yet it must not be taken
    // for the packet's end, which is a zero word where a message has its type.
    AppendPackedMessage(bytes, empty);
    AppendPacketEnd(bytes);
    const Read r = ReadAll(bytes);
    ASSERT_TRUE(r.header_read);
    EXPECT_TRUE(r.header == Header(kind));
    ASSERT_EQ(r.messages.size(), 2u);
    const PackedMessage& got = r.messages[0];
    EXPECT_EQ(got.cost, -3);
    EXPECT_EQ(got.attribute, 0x0101);
    EXPECT_EQ(got.date_time, m.date_time);
    EXPECT_EQ(got.to, m.to);
    EXPECT_EQ(got.subject, m.subject);
    EXPECT_EQ(got.body, m.body);
    EXPECT_EQ(r.messages[1].body, "");
    EXPECT_EQ(r.last, PacketReader::Step::kEnd);
  }
}

TEST(FidoPacketTest, WriterCutsFieldsToTheirWidths) {
  PackedMessage m;
  m.date_time = std::string(25, 'D');
  m.to = std::string(40, 'T');
  // The length is passed because the literal alone would stop at its NUL. Were all five bytes
  // written, the field would end after "Na" and "me" would be read as the start of the subject.
  m.from = std::string("Na\0me", 5);
  m.subject = std::string(80, 'S');
  m.body = std::string("Body\0after", 10);
  std::string bytes;
  AppendPacketHeader(bytes, Header(PacketKind::kType2Plus));
  AppendPackedMessage(bytes, m);
  AppendPacketEnd(bytes);
  const Read r = ReadAll(bytes);
  ASSERT_EQ(r.messages.size(), 1u) << r.error.reason;
  EXPECT_EQ(r.messages[0].date_time, std::string(19, 'D'));
  EXPECT_EQ(r.messages[0].to, std::string(35, 'T'));
  EXPECT_EQ(r.messages[0].from, "Na");
  EXPECT_EQ(r.messages[0].subject, std::string(71, 'S'));
  EXPECT_EQ(r.messages[0].body, "Body");
}

// The gateway's own header, at the offsets another tosser reads.
TEST(FidoPacketTest, TypeTwoPlusHeaderBytes) {
  CalendarTime when;
  when.year = 2027;
  // CalendarTime counts months from 1 and the packet from 0: January is 1 here and 0 in the
  // expected bytes.
  when.month = 1;
  when.day = 4;
  when.hour = 13;
  when.minute = 14;
  when.second = 15;
  uint8_t raw[kPacketHeaderSize];
  EncodePacketHeader(Type2PlusHeader({1, 100, 5, 0}, {1, 100, 1, 2}, "PW", 0x00FE, when), raw);
  const std::string bytes(reinterpret_cast<const char*>(raw), sizeof raw);
  // Words go low byte first. The product code 0x00FE is split, 0xFE at offset 24 and 0 at 42. The
  // zones stand at 34 and 36 and again at 46 and 48, and the points, 0 and 2, at 50 and 52.
  const std::string expected = test::Bytes()
                                   .u16(5)
                                   .u16(1)
                                   .u16(2027)
                                   .u16(0)
                                   .u16(4)
                                   .u16(13)
                                   .u16(14)
                                   .u16(15)
                                   .u16(0)
                                   .u16(2)
                                   .u16(100)
                                   .u16(100)
                                   .u8(0xFE)
                                   .u8(0)
                                   .text("PW", 8)
                                   .u16(1)
                                   .u16(1)
                                   .u16(0)
                                   .u16(0x0100)
                                   .u8(0)
                                   .u8(0)
                                   .u16(0x0001)
                                   .u16(1)
                                   .u16(1)
                                   .u16(0)
                                   .u16(2)
                                   .u32(0);
  EXPECT_EQ(bytes, expected);
}

TEST(FidoPacketTest, BreaksAreNamedAndEarlierMessagesKept) {
  const std::string good = Fixture("two-plus.pkt");
  const size_t second = 58 + 34 + 4 + 8 + 7 + ReadAll(good).messages[0].body.size() + 1;
  // Overwrites in place, so the length and the later offsets stay as they were. The new bytes must
  // not reach past the packet's end, or the second substr throws.
  auto with = [&](size_t at, const std::string& bytes) {
    return good.substr(0, at) + bytes + good.substr(at + bytes.size());
  };
  // A cut is reported where the bytes run out, a field without its NUL at the field's first byte:
  // To starts at second + 34, and 36 bytes of x fill its width. The last case loses the end word
  // and the body's NUL, three bytes, so the fault lies at the start of the second message and only
  // the first is kept.
  const struct {
    const char* what;
    std::string bytes;
    PacketFault fault;
    uint64_t offset;
    size_t messages;
  } cases[] = {
      {"header cut", good.substr(0, 57), PacketFault::kCutShort, 57, 0},
      {"type 1", with(18, std::string("\1\0", 2)), PacketFault::kOtherType, 18, 0},
      {"no end", good.substr(0, good.size() - 2), PacketFault::kCutShort, good.size() - 2, 2},
      {"one end byte", good.substr(0, good.size() - 1), PacketFault::kCutShort, good.size() - 1, 2},
      {"message type 3", with(second, std::string("\3\0", 2)), PacketFault::kOtherMessageType,
       second, 1},
      {"fixed part cut", good.substr(0, second + 20), PacketFault::kCutShort, second + 20, 1},
      {"to without NUL", with(second + 34, std::string(36, 'x')), PacketFault::kUnterminatedField,
       second + 34, 1},
      {"date without NUL", with(second + 14, std::string(20, '1')), PacketFault::kUnterminatedField,
       second + 14, 1},
      {"text to the end", good.substr(0, good.size() - 3), PacketFault::kLongerThanPacket, second,
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Read r = ReadAll(c.bytes);
    EXPECT_EQ(r.error.fault, c.fault) << r.error.reason;
    EXPECT_EQ(r.error.offset, c.offset) << r.error.reason;
    EXPECT_EQ(r.messages.size(), c.messages);
    EXPECT_FALSE(r.error.reason.empty());
  }
}

// Cut at any byte, the reader breaks, inside the bytes it has, and keeps
// exactly the messages wholly before the cut (ASan watches the reads: the
// copy holds only the bytes before the cut).
TEST(FidoPacketTest, CutAtEveryByte) {
  const std::string good = Fixture("two-plus.pkt");
  const Read whole = ReadAll(good);
  for (size_t cut = 0; cut < good.size(); ++cut) {
    SCOPED_TRACE(cut);
    const std::string bytes = good.substr(0, cut);
    const Read r = ReadAll(bytes);
    EXPECT_NE(r.last, PacketReader::Step::kEnd);
    EXPECT_LE(r.error.offset, cut);
    EXPECT_TRUE(r.error.fault == PacketFault::kCutShort ||
                r.error.fault == PacketFault::kLongerThanPacket)
        << r.error.reason;
    size_t whole_before = 0;
    for (size_t i = 0; i < whole.messages.size(); ++i) {
      // A message ends where the next one starts, the last one at the two-byte end word. A cut
      // exactly at that offset keeps the message; one byte less loses its final NUL and so the
      // message.
      const uint64_t end =
          i + 1 < whole.messages.size() ? whole.messages[i + 1].offset : good.size() - 2;
      whole_before += end <= cut;
    }
    EXPECT_EQ(r.messages.size(), whole_before);
  }
}

TEST(FidoPacketTest, BytesAfterTheEndAreCounted) {
  const std::string padded = Fixture("type2.pkt") + std::string(5, '\0');
  PacketReader reader(padded);
  PacketHeader h;
  PackedMessage m;
  ASSERT_TRUE(reader.ReadHeader(h));
  EXPECT_EQ(reader.Next(m), PacketReader::Step::kMessage);
  EXPECT_EQ(reader.Next(m), PacketReader::Step::kEnd);
  // Asking again after the end must move nothing. If this call took two of the padding zeros for
  // another end word, the count below would be 3 instead of 5.
  EXPECT_EQ(reader.Next(m), PacketReader::Step::kEnd);
  EXPECT_EQ(reader.TrailingBytes(), 5u);
}

}  // namespace
}  // namespace zantor
