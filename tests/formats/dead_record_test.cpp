// The record of an append to DEAD.NET: its bytes on disk, and that only a
// whole record decodes.
#include "formats/dead_record.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/support.h"

namespace zantor {
namespace {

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

const std::string kMarks =
    "ZANTOR DEAD.NET APPEND 1\n"
    "PACKET 16 /bbs/data/s1.NET\n"
    "DEAD 18 /bbs/data/dead.net\n"
    "AT 1234 96 4294967295\n"
    "MARK 0 17\n"
    "MARK 4000000000 1\n";
const std::string kTwoMarks = test::WithEnd(kMarks, 2);
const std::string kCrc = kTwoMarks.substr(kMarks.size() + 6);  // "<crc>\n"

TEST(DeadRecordTest, WholeRecordsRoundTrip) {
  EXPECT_EQ(EncodeDeadRecord(TwoMarks()), kTwoMarks);
  DeadRecord none = TwoMarks();
  none.marks.clear();
  // A path may hold spaces and end in one; its length frames it.
  none.dead = "/my bbs/DEAD.NET ";
  for (const DeadRecord& r : {TwoMarks(), none}) {
    DeadRecord back;
    ASSERT_TRUE(DecodeDeadRecord(EncodeDeadRecord(r), back)) << EncodeDeadRecord(r);
    EXPECT_EQ(back, r);
  }
}

TEST(DeadRecordTest, OnlyAWholeRecordDecodes) {
  // Every record cut short, at any byte, is not one.
  for (size_t n = 0; n < kTwoMarks.size(); ++n) {
    DeadRecord r = TwoMarks();
    EXPECT_FALSE(DecodeDeadRecord(kTwoMarks.substr(0, n), r)) << n;
    EXPECT_EQ(r, DeadRecord());
  }
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"another title", test::WithEnd("ZANTOR DEAD.NET APPEND 2\n" + kMarks.substr(25), 2)},
      {"count too high", kMarks + "END 3 " + kCrc},
      {"count too low", kMarks + "END 1 " + kCrc},
      {"no checksum", kMarks + "END 2\n"},
      {"checksum of other bytes", kMarks.substr(1) + "END 2 " + kCrc},
      {"bytes after END", kTwoMarks + "MARK 1 1\n"},
      {"path longer than said",
       test::WithEnd("ZANTOR DEAD.NET APPEND 1\nPACKET 15 /bbs/data/s1.NET\n" + kMarks.substr(52),
                     2)},
      {"empty path", test::WithEnd("ZANTOR DEAD.NET APPEND 1\nPACKET 0 \n" + kMarks.substr(52), 2)},
      {"crc beyond 32 bits",
       test::WithEnd(
           "ZANTOR DEAD.NET APPEND 1\nPACKET 16 /bbs/data/s1.NET\nDEAD 18 /bbs/data/dead.net\n"
           "AT 1234 96 4294967296\n",
           0)},
      {"negative size",
       test::WithEnd(
           "ZANTOR DEAD.NET APPEND 1\nPACKET 16 /bbs/data/s1.NET\nDEAD 18 /bbs/data/dead.net\n"
           "AT 1234 -96 1\n",
           0)},
      {"number too long",
       test::WithEnd(
           "ZANTOR DEAD.NET APPEND 1\nPACKET 16 /bbs/data/s1.NET\nDEAD 18 /bbs/data/dead.net\n"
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
