// The start value and extension case for new stored messages of an area.
#include "formats/numbering.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/doubles/memory_platform.h"

namespace zantor {
namespace {

TEST(NumberingTest, HighestNumberAndItsExtensionCase) {
  const struct {
    std::vector<std::string> files;
    int16_t start;
    bool lower_case;
  } cases[] = {
      {{"ABC.MSG", "1.MSG"}, 1, false},  // the first new file is 2.MSG
      {{"5.MSG", "12.MSG"}, 12, false},
      // No numbered file: lower case, the names smapi and crashmail open.
      {{}, 1, true},
      {{"ABC.MSG"}, 1, true},
      {{"0.MSG"}, 1, false},
      {{"1.msg", "5.msg"}, 5, true},
      {{"1.msg", "5.MSG"}, 5, false},
      {{"5.Msg"}, 5, false},
      {{"12ABC.MSG", "3.MSG"}, 12, false},
      {{"70000.MSG"}, 4464, false},  // compared in 32 bits, kept in 16
      {{"65536.MSG", "2.MSG"}, 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.files));
    MemoryPlatform sys;
    sys.AddDir("/area");
    for (const std::string& name : c.files) sys.AddFile("/area/" + name, "x");
    const AreaNumbering n = ScanAreaNumbering(sys, "/area");
    EXPECT_EQ(n.start, c.start);
    EXPECT_EQ(n.lower_case, c.lower_case);
    EXPECT_EQ(HighestMessageNumber(sys, "/area"), c.start);
  }
}

TEST(NumberingTest, FileNumberIsTheLeadingDigits) {
  EXPECT_EQ(MessageFileNumber("123.MSG"), 123);
  EXPECT_EQ(MessageFileNumber("ABC.MSG"), 0);
  EXPECT_EQ(MessageFileNumber("-5.MSG"), 0);
  EXPECT_EQ(MessageFileNumber("4294967297.MSG"), 1);  // wraps, no overflow
}

}  // namespace
}  // namespace zantor
