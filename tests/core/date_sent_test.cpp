// The send time of new messages, and the date and time it leaves in the run
// state.
#include "core/date_sent.h"

#include <gtest/gtest.h>

#include "core/run_state.h"
#include "tests/doubles/memory_platform.h"

namespace zantor {
namespace {

TEST(DateSentNowTest, FillsDateAndTimeAndGivesTheClock) {
  MemoryPlatform sys;
  sys.SetNow(636545167);  // 4 March 1990 05:06:07 EST
  RunState rs(sys);
  EXPECT_EQ(DateSentNow(rs), 636545167);
  EXPECT_EQ(rs.datep.da_year, 1990);
  EXPECT_EQ(rs.datep.da_mon, 3);
  EXPECT_EQ(rs.datep.da_day, 4);
  EXPECT_EQ(rs.timep.ti_hour, 5);
  EXPECT_EQ(rs.timep.ti_min, 6);
  EXPECT_EQ(rs.timep.ti_sec, 7);
  EXPECT_EQ(rs.timep.ti_hund, 0);
}

}  // namespace
}  // namespace zantor
