// Byte layouts of the packet header, the stored message header, the node
// list record and the control lines.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "formats/checksum.h"
#include "formats/control_lines.h"
#include "formats/msg_header.h"
#include "formats/net_header.h"
#include "formats/node_list.h"
#include "tests/support/support.h"

namespace zantor {
namespace {

using test::Bytes;

// Holds each codec to bytes spelled out with test::Bytes, so that a field moved, swapped or given
// another width shows as a difference. Encoders write into a buffer whose content is compared with
// such an image, and decoders read an image whose fields are then checked one by one. Data only
// recasts a string's pointer: no length goes with it, so the image must be as long as the record
// and outlive the call. The control lines are compared as whole strings, and the checksum with
// known values and with a slow reference written here.
const uint8_t* Data(const std::string& s) {
  return reinterpret_cast<const uint8_t*>(s.data());
}

TEST(NetHeaderTest, EveryFieldAtItsOffset) {
  const std::string image = Bytes()
                                .u16(1)
                                .u16(0xFFFE)
                                .u16(0x1234)
                                .u16(3)
                                .u16(0xFFFF)
                                .u16(6969)
                                .u16(0x0102)
                                .u32(0x80000001)
                                .u32(196)
                                .u16(0x0A0B);
  ASSERT_EQ(image.size(), 24u);

  NetHeader h;
  h.to_system = 1;
  h.to_user = -2;
  h.from_system = 0x1234;
  h.from_user = 3;
  h.main_type = 0xFFFF;
  h.minor_type = 6969;
  h.list_length = 0x0102;
  h.date_sent = INT32_MIN + 1;
  h.length = 196;
  h.compression = 0x0A0B;
  // Filled with x and not zeros, so a byte the encoder leaves unwritten shows up in the
  // comparison.
  std::string out(24, 'x');
  EncodeNetHeader(h, reinterpret_cast<uint8_t*>(out.data()));
  EXPECT_EQ(out, image);

  const NetHeader d = DecodeNetHeader(Data(image));
  EXPECT_EQ(d.to_system, 1);
  EXPECT_EQ(d.to_user, -2);
  EXPECT_EQ(d.from_system, 0x1234);
  EXPECT_EQ(d.from_user, 3);
  EXPECT_EQ(d.main_type, 0xFFFF);
  EXPECT_EQ(d.minor_type, 6969);
  EXPECT_EQ(d.list_length, 0x0102);
  EXPECT_EQ(d.date_sent, INT32_MIN + 1);
  EXPECT_EQ(d.length, 196);
  EXPECT_EQ(d.compression, 0x0A0B);
}

TEST(MsgHeaderTest, WrittenZeroFilledWithEveryFieldAtItsOffset) {
  MsgHeader h;
  h.fromUserName = "N1 U2";
  // Five characters too many, to show that the cut leaves byte 36 of the field as NUL and does not
  // run into the subject.
  h.toUserName = std::string(40, 'T');  // cut to 35 and its NUL
  h.subject = "Hello";
  h.DateTime = "04 Mar 90  05:06:07";
  h.timesRead = 1;
  h.destNode = 2;
  h.origNode = 3;
  h.cost = 4;
  h.origNet = 5;
  h.destNet = -6;
  h.dateWritten = {0x1464, 0x28C3};
  h.dateArrived = {0x5D9A, 0x4EEB};
  h.replyTo = 7;
  h.Attribute = 0x0081;
  h.nextReply = 9;
  const std::string expected = Bytes()
                                   .text("N1 U2", 36)
                                   .text(std::string(35, 'T'), 36)
                                   .text("Hello", 72)
                                   .text("04 Mar 90  05:06:07", 20)
                                   .u16(1)
                                   .u16(2)
                                   .u16(3)
                                   .u16(4)
                                   .u16(5)
                                   .u16(0xFFFA)
                                   .u16(0x1464)
                                   .u16(0x28C3)
                                   .u16(0x5D9A)
                                   .u16(0x4EEB)
                                   .u16(7)
                                   .u16(0x0081)
                                   .u16(9);
  std::string out(kMsgHeaderSize, 'x');
  EncodeMsgHeader(h, reinterpret_cast<uint8_t*>(out.data()));
  EXPECT_EQ(out, expected);
}

// The Opus dates as smapi writes them: the sample high-water mark of
// 26 Dec 2026 09:55:22 holds 9A 5D EB 4E.
TEST(MsgHeaderTest, OpusStamps) {
  struct Case {
    CalendarTime time;
    OpusStamp stamp;
  };
  // The first word is the date, the second the time. For 4 March 1990 the date is 10 years after
  // 1980 shifted by 9, plus 3 shifted by 5, plus 4: 0x1464. For 05:06:07 the time is 5 shifted by
  // 11, plus 6 shifted by 5, plus 7 / 2 = 3: 0x28C3. The year has seven bits, so 2107 is the last
  // that fits.
  const Case cases[] = {
      {{2026, 12, 26, 9, 55, 22}, {0x5D9A, 0x4EEB}},
      {{1990, 3, 4, 5, 6, 7}, {0x1464, 0x28C3}},  // odd seconds: two-second units
      {{1980, 1, 1, 0, 0, 0}, {0x0021, 0x0000}},
      {{2107, 12, 31, 23, 59, 59}, {0xFF9F, 0xBF7D}},
      {{1979, 12, 31, 23, 59, 59}, {0, 0}},  // before the form's first year: none
      {{2108, 1, 1, 0, 0, 0}, {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.time.year);
    EXPECT_EQ(OpusStampOf(c.time), c.stamp);
    // The zero stamp stands for no date and has nothing to convert back. No real date gives it, as
    // month and day start at 1: even 1 January 1980 is 0x0021.
    if (c.stamp == OpusStamp{}) continue;
    const CalendarTime back = CalendarOf(c.stamp);
    EXPECT_EQ(back.year, c.time.year);
    EXPECT_EQ(back.month, c.time.month);
    EXPECT_EQ(back.day, c.time.day);
    EXPECT_EQ(back.hour, c.time.hour);
    EXPECT_EQ(back.minute, c.time.minute);
    // The halved seconds lose their lowest bit: 7 comes back as 6, and 59 as 58.
    EXPECT_EQ(back.second, c.time.second / 2 * 2);
  }
}

TEST(MsgHeaderTest, KnownImageDecodedWithFullWidthTextNotOverRead) {
  // From, subject and date fill their fields to the last byte with no NUL, so the decoder has to
  // stop at the width; otherwise From would run on into "Joe".
  const std::string image = Bytes()
                                .raw(std::string(36, 'F'))
                                .text("Joe", 36)
                                .raw(std::string(72, 'S'))
                                .raw("01 Jan 00  00:00:00X")
                                .u16(0x0102)
                                .u16(101)
                                .u16(7)
                                .u16(0xFFFF)
                                .u16(250)
                                .u16(100)
                                .raw("abcdefgh")
                                .u16(11)
                                .u16(0x8001)
                                .u16(13);
  ASSERT_EQ(image.size(), 190u);
  const MsgHeader h = DecodeMsgHeader(Data(image));
  EXPECT_EQ(h.fromUserName, std::string(36, 'F'));
  EXPECT_EQ(h.toUserName, "Joe");
  EXPECT_EQ(h.subject, std::string(72, 'S'));
  EXPECT_EQ(h.DateTime, "01 Jan 00  00:00:00X");
  EXPECT_EQ(h.timesRead, 0x0102);
  EXPECT_EQ(h.destNode, 101);
  EXPECT_EQ(h.origNode, 7);
  EXPECT_EQ(h.cost, -1);
  EXPECT_EQ(h.origNet, 250);
  EXPECT_EQ(h.destNet, 100);
  EXPECT_EQ(h.dateWritten, (OpusStamp{0x6261, 0x6463}));  // "abcd"
  EXPECT_EQ(h.dateArrived, (OpusStamp{0x6665, 0x6867}));  // "efgh"
  EXPECT_EQ(h.replyTo, 11);
  EXPECT_EQ(h.Attribute, 0x8001);
  EXPECT_EQ(h.nextReply, 13);
}

TEST(NodeEntryTest, KnownRecordDecoded) {
  std::string record = test::NodeRecord(0xFFFF, "1234567890123", "Some BBS");
  // Offset 55 is set by hand to show that extra is read from that very byte.
  record[55] = 'x';
  const NodeEntry e = DecodeNodeEntry(Data(record));
  EXPECT_EQ(e.node, -1);
  EXPECT_EQ(e.phone, "1234567890123");  // full width, no NUL: not into the name
  EXPECT_EQ(e.node_name, "Some BBS");
  EXPECT_EQ(e.extra, 'x');
}

TEST(ControlLinesTest, ExactTexts) {
  // The texts are compared to the byte, the leading \x01 and the closing CR LF included. Negative
  // numbers keep their sign, down to -32768, and an empty network name still leaves both blanks
  // around it.
  const struct {
    std::string line;
    std::string expected;
  } cases[] = {
      {ToptLine(5), "\x01TOPT 5\r\n"},
      {IntlLine(2, 250, 101, 1, 100, 5), "\x01INTL 2:250/101 1:100/5\r\n"},
      {IntlLine(1, -2, 3, 4, 5, INT16_MIN), "\x01INTL 1:-2/3 4:5/-32768\r\n"},
      {WwivgateLongLine(1, "WWIVnet", 7, 12), "\x01WWIVGATE: 1 WWIVnet N7 U12\r\n"},
      {WwivgateLongLine(1, "", -7, 0), "\x01WWIVGATE: 1  N-7 U0\r\n"},
      {WwivgateStampLine(-5), "\x01WWIVGATE: -5\r\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.line, c.expected);
}

// The check values of CRC-32 as zip has it, and a checksum continued over
// pieces equals the one over the whole.
TEST(ChecksumTest, Crc32KnownValues) {
  EXPECT_EQ(Crc32("", 0), 0u);
  EXPECT_EQ(Crc32("123456789", 9), 0xCBF43926u);
  // The third argument is the result for the bytes before, so "12345" and then "6789" give the
  // value of all nine digits.
  EXPECT_EQ(Crc32("6789", 4, Crc32("12345", 5)), 0xCBF43926u);
  // Sixteen bytes at a time and the rest one by one, split anywhere.
  const std::string fox = "The quick brown fox jumps over the lazy dog";
  EXPECT_EQ(Crc32(fox.data(), fox.size()), 0x414FA339u);
  // The cut runs from 0 up to the full length, so an empty first piece and an empty second piece
  // are covered too.
  for (size_t cut = 0; cut <= fox.size(); ++cut) {
    EXPECT_EQ(Crc32(fox.data() + cut, fox.size() - cut, Crc32(fox.data(), cut)), 0x414FA339u)
        << cut;
  }
}

// The checksum a bit at a time, as the polynomial defines it.
uint32_t BitwiseCrc32(const uint8_t* p, size_t n, uint32_t crc) {
  crc = ~crc;
  for (size_t i = 0; i < n; ++i) {
    crc ^= p[i];
    for (int k = 0; k < 8; ++k) crc = (crc & 1) ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
  }
  return ~crc;
}

// Many bytes at a time give what one at a time gives, at every length and
// start (aligned or not) and continued from any value.
TEST(ChecksumTest, Crc32EqualsBitwiseOnRandomPieces) {
  // The fixed seed gives the same bytes, lengths and starts on each run, so a failure can be
  // repeated.
  std::mt19937 rng(20270104);
  // The 64 extra bytes make room for the start: at most 63 + 4095 = 4158 of the 4160 bytes are
  // reached.
  std::string bytes(4096 + 64, '\0');
  for (char& c : bytes) c = static_cast<char>(rng() & 0xFF);
  for (int i = 0; i < 2000; ++i) {
    const size_t start = rng() % 64;
    // The first 200 rounds take each length from 0 to 199 once, where the short remainders lie;
    // later ones are random.
    const size_t n = i < 200 ? static_cast<size_t>(i) : rng() % 4096;
    const uint32_t seed = i % 3 == 0 ? 0u : static_cast<uint32_t>(rng());
    const uint8_t* p = Data(bytes) + start;
    ASSERT_EQ(Crc32(p, n, seed), BitwiseCrc32(p, n, seed)) << start << " " << n << " " << seed;
  }
}

}  // namespace
}  // namespace zantor
