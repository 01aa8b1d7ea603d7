// DateTime texts in local time.
#include "formats/date_text.h"

#include <gtest/gtest.h>

#include "tests/doubles/memory_platform.h"

namespace zantor {
namespace {

// Converts between seconds, calendar fields and date texts. DateTimeText and TzutcText read the
// zone from the platform, so SetTimeZone has to come before the call, while ParseDateTime works on
// the text alone and knows no zone. The same two instants, one in winter and one in summer, serve
// both zone-dependent functions.
TEST(DateTimeTextTest, LocalTimeWithTwoDigitYear) {
  const struct {
    int64_t seconds;
    // One instant can fall on different days: 1000000000 is 21:46:40 on 8 September in the default
    // zone, four hours behind the 01:46:40 of 9 September under UTC0.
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

// Both forms tossers write; anything else is refused rather than guessed.
TEST(ParseDateTimeTest, FtsAndSeadogForms) {
  const struct {
    const char* text;
    bool ok;
    // Two-digit years turn over between 79 and 80: 80 is 1980 and 79 is 2079, while a four-digit
    // year is taken as it stands. A leading weekday is skipped, missing seconds count as 0 and the
    // month name may be in lower case.
    int year, month, day, hour, minute, second;
  } cases[] = {
      {"04 Mar 90  05:06:07", true, 1990, 3, 4, 5, 6, 7},
      {"26 Dec 26  09:55:22", true, 2026, 12, 26, 9, 55, 22},
      {"01 Jan 80  00:00:00", true, 1980, 1, 1, 0, 0, 0},
      {"31 dec 79  23:59:59", true, 2079, 12, 31, 23, 59, 59},
      {"Sun  4 Mar 90 05:06", true, 1990, 3, 4, 5, 6, 0},
      {" 4 Mar 1990 05:06:07", true, 1990, 3, 4, 5, 6, 7},
      {"", false, 0, 0, 0, 0, 0, 0},
      {"04 Mar 90", false, 0, 0, 0, 0, 0, 0},
      {"04 Mrz 90  05:06:07", false, 0, 0, 0, 0, 0, 0},
      {"32 Mar 90  05:06:07", false, 0, 0, 0, 0, 0, 0},
      {"04 Mar 90  24:00:00", false, 0, 0, 0, 0, 0, 0},
      {"04 Mar 90  05:60:00", false, 0, 0, 0, 0, 0, 0},
      {"04 Mar 9x  05:06:07", false, 0, 0, 0, 0, 0, 0},
      {"04 Mar 90  05-06-07", false, 0, 0, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    CalendarTime t;
    // A wrong verdict ends the test here, so the fields below are compared only after a successful
    // parse.
    ASSERT_EQ(ParseDateTime(c.text, t), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(t.year, c.year);
    EXPECT_EQ(t.month, c.month);
    EXPECT_EQ(t.day, c.day);
    EXPECT_EQ(t.hour, c.hour);
    EXPECT_EQ(t.minute, c.minute);
    EXPECT_EQ(t.second, c.second);
  }
}

TEST(TzutcTextTest, OffsetOfTheLocalZoneAtThatTime) {
  const struct {
    int64_t seconds;
    // POSIX zone texts count hours west of Greenwich, so the sign turns round in the result:
    // IST-5:30 gives 0530 and NST3:30 gives -0330. An eastern offset is written without a plus
    // sign. With the CET rule the March instant gives 0100 and the September one 0200.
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
