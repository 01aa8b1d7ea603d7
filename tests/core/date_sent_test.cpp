// The send time of new messages: the local clock to the second.
#include "core/date_sent.h"

#include <gtest/gtest.h>

#include "tests/doubles/memory_platform.h"

namespace zantor {
namespace {

TEST(DateSentNowTest, GivesTheClockThroughLocalTime) {
  MemoryPlatform sys;
  sys.SetNow(636545167);  // 4 March 1990 05:06:07 EST
  EXPECT_EQ(DateSentNow(sys), 636545167);
  const CalendarTime local = sys.LocalTime(DateSentNow(sys));
  EXPECT_EQ(local.year, 1990);
  EXPECT_EQ(local.month, 3);
  EXPECT_EQ(local.day, 4);
  EXPECT_EQ(local.hour, 5);
  EXPECT_EQ(local.minute, 6);
  EXPECT_EQ(local.second, 7);
}

}  // namespace
}  // namespace zantor
