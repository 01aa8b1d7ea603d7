// The record of an append to DEAD.NET: its bytes on disk, and that only a
// whole record decodes.
#include "formats/dead_record.h"

#include <gtest/gtest.h>

#include <string>

namespace zantor {
namespace {

// Checks the text form of a DeadRecord in both directions. TwoMarks and kTwoMarks are the same
// record as a value and as bytes, so a change to one needs the same change to the other. The
// refusal test makes its damaged records by cutting and splicing kTwoMarks at fixed offsets, which
// depend on the lengths of its first two lines.
DeadRecord TwoMarks() {
  DeadRecord r;
  r.packet = "/bbs/data/s1.NET";
  r.dead = "/bbs/data/dead.net";
  r.at = 1234;
  r.size = 96;
  r.crc = 4294967295u;
  r.marks = {{0, 17}, {4000000000, 1}};
  return r;
}

// The number before each path is its length in bytes, 16 and 18 here, and the one after END is the
// count of MARK lines.
const std::string kTwoMarks =
    "ZANTOR DEAD.NET APPEND 1\n"
    "PACKET 16 /bbs/data/s1.NET\n"
    "DEAD 18 /bbs/data/dead.net\n"
    "AT 1234 96 4294967295\n"
    "MARK 0 17\n"
    "MARK 4000000000 1\n"
    "END 2\n";

TEST(DeadRecordTest, WholeRecordsRoundTrip) {
  EXPECT_EQ(EncodeDeadRecord(TwoMarks()), kTwoMarks);
  DeadRecord none = TwoMarks();
  none.marks.clear();
  // A path may hold spaces and end in one; its length frames it.
  none.dead = "/my bbs/DEAD.NET ";
  // The second record has no marks, so it ends in END 0 straight after the AT line.
  for (const DeadRecord& r : {TwoMarks(), none}) {
    DeadRecord back;
    ASSERT_TRUE(DecodeDeadRecord(EncodeDeadRecord(r), back)) << EncodeDeadRecord(r);
    EXPECT_EQ(back, r);
  }
}

TEST(DeadRecordTest, OnlyAWholeRecordDecodes) {
  // Every record cut short, at any byte, is not one.
  for (size_t n = 0; n < kTwoMarks.size(); ++n) {
    // The output starts out filled, so the comparison below shows that a failed decode resets it
    // instead of leaving old or half-read fields.
    DeadRecord r = TwoMarks();
    // The longest piece lacks only the final newline and is still refused.
    EXPECT_FALSE(DecodeDeadRecord(kTwoMarks.substr(0, n), r)) << n;
    EXPECT_EQ(r, DeadRecord());
  }
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"another title", "ZANTOR DEAD.NET APPEND 2\n" + kTwoMarks.substr(25)},
      {"count too high", kTwoMarks.substr(0, kTwoMarks.size() - 2) + "3\n"},
      {"count too low", kTwoMarks.substr(0, kTwoMarks.size() - 2) + "1\n"},
      {"bytes after END", kTwoMarks + "MARK 1 1\n"},
      {"path longer than said",
       "ZANTOR DEAD.NET APPEND 1\nPACKET 15 /bbs/data/s1.NET\n" + kTwoMarks.substr(52)},
      {"empty path", "ZANTOR DEAD.NET APPEND 1\nPACKET 0 \n" + kTwoMarks.substr(52)},
      {"crc beyond 32 bits",
       "ZANTOR DEAD.NET APPEND 1\nPACKET 16 /bbs/data/s1.NET\nDEAD 18 /bbs/data/dead.net\n"
       "AT 1234 96 4294967296\nEND 0\n"},
      {"negative size",
       "ZANTOR DEAD.NET APPEND 1\nPACKET 16 /bbs/data/s1.NET\nDEAD 18 /bbs/data/dead.net\n"
       "AT 1234 -96 1\nEND 0\n"},
      {"number too long",
       "ZANTOR DEAD.NET APPEND 1\nPACKET 16 /bbs/data/s1.NET\nDEAD 18 /bbs/data/dead.net\n"
       "AT 1234567890123456789 96 1\nEND 0\n"},
      {"junk", std::string("\0\xFF junk\n", 8)},
  };
  for (const auto& c : cases) {
    DeadRecord r;
    EXPECT_FALSE(DecodeDeadRecord(c.bytes, r)) << c.what;
  }
}

}  // namespace
}  // namespace zantor
