// The records of DEAD.NET's appends and cuts: their bytes on disk, that
// only a whole record decodes, and that the earlier form is still read.
#include "formats/dead_record.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/support.h"

namespace zantor {
namespace {

// Holds the encoders and decoders of append and cut records against fixed texts. TwoCopies and
// ACut build the values, and kTwoCopies and kCut are the bytes they must encode to; test::WithEnd
// closes a text with its END line. The tests then damage those bytes by cutting, flipping bits or
// rewriting lines, and expect each decoder to refuse them. The constants are built from one
// another, so their order in the file matters.
DeadRecord TwoCopies() {
  DeadRecord r;
  r.packet = "/bbs/data/s1.NET";
  r.dead = "/bbs/data/dead.net";
  r.at = 1234;
  r.size = 96;
  r.crc = 4294967295u;
  r.copies = {{0, 17, 40, 5}, {4000000000, 1, 56, 4294967295u}};
  return r;
}

// Kept without its END line so that the cases below can add a wrong one. The number before a path
// is its length in bytes, and the copies' sizes, 40 and 56, add up to the 96 on the AT line.
const std::string kCopies =
    "ZANTOR DEAD.NET APPEND 2\n"
    "PACKET 16 /bbs/data/s1.NET\n"
    "DEAD 18 /bbs/data/dead.net\n"
    "AT 1234 96 4294967295\n"
    "COPY 0 17 40 5\n"
    "COPY 4000000000 1 56 4294967295\n";
const std::string kTwoCopies = test::WithEnd(kCopies, 2);
// Skips the six characters of "END 2 ", which holds only while the count has one digit.
const std::string kCrc = kTwoCopies.substr(kCopies.size() + 6);  // "<crc>\n"

DeadCut ACut() {
  DeadCut c;
  c.dead = "/bbs/data/DEAD.NET";
  c.at = 100;
  c.size_then = 180;
  c.leftover_crc = 7;
  // The length is given because the text holds a NUL, where a plain literal would end; the line
  // feed inside shows that TAIL is framed by its length, not by a line end.
  c.tail = std::string("WWIV\0\n letter", 13);
  return c;
}
const std::string kCut =
    test::WithEnd("ZANTOR DEAD.NET CUT 1\nDEAD 18 /bbs/data/DEAD.NET\nAT 100 180 7\nTAIL 13 " +
                      std::string("WWIV\0\n letter", 13) + "\n",
                  1);

TEST(DeadRecordTest, WholeRecordsRoundTrip) {
  // Compared with fixed bytes as well, since a round trip alone would still pass if encoder and
  // decoder changed together.
  EXPECT_EQ(EncodeDeadRecord(TwoCopies()), kTwoCopies);
  DeadRecord none = TwoCopies();
  none.copies.clear();
  // A path may hold spaces and end in one; its length frames it.
  none.dead = "/my bbs/DEAD.NET ";
  for (const DeadRecord& r : {TwoCopies(), none}) {
    DeadRecord back;
    ASSERT_TRUE(DecodeDeadRecord(EncodeDeadRecord(r), back)) << EncodeDeadRecord(r);
    EXPECT_EQ(back, r);
  }
  EXPECT_EQ(EncodeDeadCut(ACut()), kCut);
  DeadCut cut;
  ASSERT_TRUE(DecodeDeadCut(kCut, cut));
  EXPECT_EQ(cut, ACut());
  // Neither decodes as the other.
  DeadRecord r;
  EXPECT_FALSE(DecodeDeadRecord(kCut, r));
  EXPECT_FALSE(DecodeDeadCut(kTwoCopies, cut));
}

// Records of earlier versions: MARK lines, the END line with its checksum
// or without; the copies' sizes are not known.
TEST(DeadRecordTest, EarlierFormIsRead) {
  const std::string marks =
      "ZANTOR DEAD.NET APPEND 1\nPACKET 6 s1.NET\nDEAD 8 DEAD.NET\nAT 0 28 5\nMARK 0 9\n";
  // The field at keeps its default, which therefore has to equal the 0 of the AT line.
  DeadRecord want;
  want.packet = "s1.NET";
  want.dead = "DEAD.NET";
  want.size = 28;
  want.crc = 5;
  // A MARK line has only the first two numbers; -1 stands for the size that is not known.
  want.copies = {{0, 9, -1, 0}};
  for (const std::string& bytes : {test::WithEnd(marks, 1), marks + "END 1\n"}) {
    DeadRecord r;
    ASSERT_TRUE(DecodeDeadRecord(bytes, r)) << bytes;
    EXPECT_EQ(r, want);
  }
  DeadRecord r;
  // The checksum may be absent in this form, but the count must still fit, and a checksum that is
  // given must be right.
  EXPECT_FALSE(DecodeDeadRecord(marks + "END 2\n", r));
  EXPECT_FALSE(DecodeDeadRecord(marks + "END 1 5\n", r));
}

TEST(DeadRecordTest, OnlyAWholeRecordDecodes) {
  // Every record cut short, at any byte, and every one with a bit flipped,
  // is not one.
  for (size_t n = 0; n < kTwoCopies.size(); ++n) {
    // Starts out filled, so the comparison below proves that a failed decode leaves an empty
    // record, not old or half-read fields.
    DeadRecord r = TwoCopies();
    EXPECT_FALSE(DecodeDeadRecord(kTwoCopies.substr(0, n), r)) << n;
    EXPECT_EQ(r, DeadRecord());
  }
  for (size_t n = 0; n < kCut.size(); ++n) {
    DeadCut c;
    EXPECT_FALSE(DecodeDeadCut(kCut.substr(0, n), c)) << n;
  }
  for (size_t bit = 0; bit < 8 * kTwoCopies.size(); ++bit) {
    std::string flipped = kTwoCopies;
    // Bit 13, for example, is bit 5 of byte 1 and turns the A of ZANTOR into a small a.
    flipped[bit / 8] = static_cast<char>(flipped[bit / 8] ^ (1 << (bit % 8)));
    DeadRecord r;
    EXPECT_FALSE(DecodeDeadRecord(flipped, r)) << "bit " << bit;
  }
  for (size_t bit = 0; bit < 8 * kCut.size(); ++bit) {
    std::string flipped = kCut;
    flipped[bit / 8] = static_cast<char>(flipped[bit / 8] ^ (1 << (bit % 8)));
    DeadCut c;
    EXPECT_FALSE(DecodeDeadCut(flipped, c)) << "bit " << bit;
  }
  // Texts passed through test::WithEnd get a fitting END line, so the decoder has to find the
  // fault itself and cannot lean on the checksum. The offsets into kCopies are line starts: 25 is
  // past the title, 52 past the PACKET line. 4294967296 is one more than 32 bits hold, while the
  // 19-digit number would fit in 64 bits and is refused all the same.
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"another title", test::WithEnd("ZANTOR DEAD.NET APPEND 3\n" + kCopies.substr(25), 2)},
      {"count too high", kCopies + "END 3 " + kCrc},
      {"count too low", kCopies + "END 1 " + kCrc},
      {"no checksum", kCopies + "END 2\n"},
      {"checksum of other bytes", kCopies.substr(1) + "END 2 " + kCrc},
      {"bytes after END", kTwoCopies + "COPY 1 1 1 1\n"},
      {"a copy without its checksum",
       test::WithEnd(kCopies.substr(0, kCopies.rfind("COPY")) + "COPY 1 1 1\n", 2)},
      {"a mark in the new form", test::WithEnd(kCopies + "MARK 0 9\n", 3)},
      {"path longer than said",
       test::WithEnd("ZANTOR DEAD.NET APPEND 2\nPACKET 15 /bbs/data/s1.NET\n" + kCopies.substr(52),
                     2)},
      {"empty path",
       test::WithEnd("ZANTOR DEAD.NET APPEND 2\nPACKET 0 \n" + kCopies.substr(52), 2)},
      {"crc beyond 32 bits",
       test::WithEnd(
           "ZANTOR DEAD.NET APPEND 2\nPACKET 16 /bbs/data/s1.NET\nDEAD 18 /bbs/data/dead.net\n"
           "AT 1234 96 4294967296\n",
           0)},
      {"negative size",
       test::WithEnd(
           "ZANTOR DEAD.NET APPEND 2\nPACKET 16 /bbs/data/s1.NET\nDEAD 18 /bbs/data/dead.net\n"
           "AT 1234 -96 1\n",
           0)},
      {"number too long",
       test::WithEnd(
           "ZANTOR DEAD.NET APPEND 2\nPACKET 16 /bbs/data/s1.NET\nDEAD 18 /bbs/data/dead.net\n"
           "AT 1234567890123456789 96 1\n",
           0)},
      {"junk", std::string("\0\xFF junk\n", 8)},
  };
  for (const auto& c : cases) {
    DeadRecord r;
    EXPECT_FALSE(DecodeDeadRecord(c.bytes, r)) << c.what;
  }
}

}  // namespace
}  // namespace zantor
