// DateTime texts in local time.
#include "formats/date_text.h"

#include <gtest/gtest.h>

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

TEST(TzutcTextTest, OffsetOfTheLocalZoneAtThatTime) {
  const struct {
    int64_t seconds;
    const char* tz;
    const char* expected;
  } cases[] = {
      {636545167, kDefaultTimeZone, "-0500"},
      {1000000000, kDefaultTimeZone, "-0400"},  // daylight saving time
      {1000000000, "UTC0", "0000"},
      {1000000000, "CET-1CEST,M3.5.0,M10.5.0/3", "0200"},
      {636545167, "CET-1CEST,M3.5.0,M10.5.0/3", "0100"},
      {636545167, "IST-5:30", "0530"},
      {636545167, "NST3:30", "-0330"},
      {0, "JST-9", "0900"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.tz) + " " + std::to_string(c.seconds));
    MemoryPlatform sys;
    sys.SetTimeZone(c.tz);
    EXPECT_EQ(TzutcText(sys, c.seconds), c.expected);
  }
}

}  // namespace
}  // namespace zantor
