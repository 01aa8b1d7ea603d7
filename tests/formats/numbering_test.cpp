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
    uint32_t start;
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
      // Above the last number: never wrapped to a lower or negative one.
      {{"40000.MSG"}, 40000, false},
      {{"70000.MSG"}, 70000, false},
      {{"65536.MSG", "2.MSG"}, 65536, false},
      {{"99999999999.MSG"}, UINT32_MAX, false},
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
    EXPECT_EQ(n.full(), c.start >= 32767);
  }
}

// The same number the scan sorts by: saturated, never wrapped.
TEST(NumberingTest, FileNumberIsTheLeadingDigits) {
  const std::vector<DirEntry> files = {{"123.MSG", 1}, {"ABC.MSG", 1}, {"-5.MSG", 1}};
  EXPECT_EQ(HighestFileNumber(files), 123u);
  EXPECT_EQ(HighestFileNumber({{"4294967297.MSG", 1}, {"7.MSG", 1}}), UINT32_MAX);
  EXPECT_EQ(HighestFileNumber({}), 0u);
}

}  // namespace
}  // namespace zantor
