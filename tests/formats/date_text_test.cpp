// DateTime texts in local time and the send time of new messages.
#include "formats/date_text.h"

#include <gtest/gtest.h>

#include "driver/run_state.h"
#include "tests/doubles/memory_platform.h"

namespace zantor {
namespace {

TEST(DateTimeTextTest, LocalTimeWithTwoDigitYear) {
  const struct {
    int64_t seconds;
    const char* tz;
    const char* expected;
  } cases[] = {
      {636545167, kDefaultTimeZone, "04 Mar 90  05:06:07"},
      {946702800, kDefaultTimeZone, "01 Jan 00  00:00:00"},
      {1000000000, kDefaultTimeZone, "08 Sep 01  21:46:40"},  // daylight saving time
      {1000000000, "UTC0", "09 Sep 01  01:46:40"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seconds);
    MemoryPlatform sys;
    sys.SetTimeZone(c.tz);
    EXPECT_EQ(DateTimeText(sys, c.seconds), c.expected);
  }
}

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
