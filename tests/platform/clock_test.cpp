// Local time in the zone of TZ, EST5EDT when it is unset.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "tests/doubles/memory_platform.h"
#include "platform/posix_platform.h"

namespace zantor {
namespace {

// Puts the test process's TZ back after each test.
class ClockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* tz = getenv("TZ")) saved_ = tz;
  }
  void TearDown() override {
    if (saved_) {
      setenv("TZ", saved_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  std::optional<std::string> saved_;
};

struct ClockCase {
  const char* tz;  // nullptr: unset
  CalendarTime local;
  int64_t utc;
};

// Seconds worked out by hand from the UTC offsets of each date.
const ClockCase kClockCases[] = {
    {nullptr, {1990, 3, 4, 5, 6, 7, 0}, 636545167},      // EST, UTC-5
    {nullptr, {1990, 7, 4, 12, 0, 0, 3}, 647107200},     // EDT, UTC-4
    {nullptr, {2021, 3, 14, 1, 59, 59, 0}, 1615705199},  // last second of EST
    {nullptr, {2021, 3, 14, 3, 30, 0, 0}, 1615707000},   // first hour of EDT
    {"UTC0", {1990, 3, 4, 5, 6, 7, 0}, 636527167},
    {"EST5EDT,M3.2.0,M11.1.0", {2021, 11, 7, 0, 0, 0, 0}, 1636257600},
};

void ExpectCalendar(const CalendarTime& got, const CalendarTime& want) {
  EXPECT_EQ(got.year, want.year);
  EXPECT_EQ(got.month, want.month);
  EXPECT_EQ(got.day, want.day);
  EXPECT_EQ(got.hour, want.hour);
  EXPECT_EQ(got.minute, want.minute);
  EXPECT_EQ(got.second, want.second);
  EXPECT_EQ(got.weekday, want.weekday);
}

TEST_F(ClockTest, PosixZoneFromEnvironment) {
  for (const ClockCase& c : kClockCases) {
    SCOPED_TRACE(c.tz ? c.tz : "unset");
    if (c.tz) {
      setenv("TZ", c.tz, 1);
    } else {
      unsetenv("TZ");
    }
    PosixPlatform sys;
    ASSERT_NE(getenv("TZ"), nullptr);
    EXPECT_STREQ(getenv("TZ"), c.tz ? c.tz : kDefaultTimeZone);
    EXPECT_EQ(sys.MakeTime(c.local), c.utc);
    ExpectCalendar(sys.LocalTime(c.utc), c.local);
  }
}

TEST_F(ClockTest, MemoryZoneLeavesEnvironmentAlone) {
  setenv("TZ", "JST-9", 1);
  tzset();
  for (const ClockCase& c : kClockCases) {
    SCOPED_TRACE(c.tz ? c.tz : "default");
    MemoryPlatform mem;
    if (c.tz) mem.SetTimeZone(c.tz);
    EXPECT_EQ(mem.MakeTime(c.local), c.utc);
    ExpectCalendar(mem.LocalTime(c.utc), c.local);
    EXPECT_STREQ(getenv("TZ"), "JST-9");
  }
  unsetenv("TZ");
  MemoryPlatform mem;
  mem.LocalTime(0);
  EXPECT_EQ(getenv("TZ"), nullptr);
}

}  // namespace
}  // namespace zantor
