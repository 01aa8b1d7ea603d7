// Local time in the zone of TZ, the system's zone when it is unset.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "platform/calendar.h"
#include "platform/posix_platform.h"
#include "tests/doubles/memory_platform.h"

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
  const char* tz;
  CalendarTime local;
  int64_t utc;
};

// Seconds worked out by hand from the UTC offsets of each date.
const ClockCase kClockCases[] = {
    {kDefaultTimeZone, {1990, 3, 4, 5, 6, 7, 0}, 636545167},      // EST, UTC-5
    {kDefaultTimeZone, {1990, 7, 4, 12, 0, 0, 3}, 647107200},     // EDT, UTC-4
    {kDefaultTimeZone, {2021, 3, 14, 1, 59, 59, 0}, 1615705199},  // last second of EST
    {kDefaultTimeZone, {2021, 3, 14, 3, 30, 0, 0}, 1615707000},   // first hour of EDT
    {"EST5EDT", {2021, 11, 7, 0, 0, 0, 0}, 1636257600},
    {"UTC0", {1990, 3, 4, 5, 6, 7, 0}, 636527167},
    {"JST-9", {1990, 3, 4, 14, 6, 7, 0}, 636527167},  // east of UTC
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
    SCOPED_TRACE(c.tz);
    setenv("TZ", c.tz, 1);
    PosixPlatform sys;
    EXPECT_STREQ(getenv("TZ"), c.tz);
    EXPECT_EQ(sys.MakeTime(c.local), c.utc);
    ExpectCalendar(sys.LocalTime(c.utc), c.local);
  }
}

// Without TZ the platform takes the system's zone: TZ then names the
// system's zone file, and every instant converts as the C library's own
// local time did before, with TZ unset.
TEST_F(ClockTest, PosixWithoutZoneIsTheSystemZone) {
  unsetenv("TZ");
  tzset();
  struct Instant {
    int64_t t;
    CalendarTime local;
  };
  std::vector<Instant> want;
  for (int64_t t : {int64_t{0}, int64_t{636527167}, int64_t{1615707000}, int64_t{1636264800},
                    int64_t{1798000000}}) {
    time_t tt = static_cast<time_t>(t);
    struct tm tm {};
    ASSERT_NE(localtime_r(&tt, &tm), nullptr);
    want.push_back({t,
                    {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                     tm.tm_wday}});
  }
  PosixPlatform sys;
  EXPECT_STREQ(getenv("TZ"), kSystemTimeZone);
  for (const Instant& i : want) {
    SCOPED_TRACE(i.t);
    ExpectCalendar(sys.LocalTime(i.t), i.local);
    EXPECT_EQ(sys.MakeTime(i.local), i.t);
  }
}

// Under a zone with daylight saving time, read from a zone file through TZ
// as the system's zone is: the same conversions as the rule written out.
TEST_F(ClockTest, PosixZoneFileAgreesWithItsRule) {
  const char* file = "/usr/share/zoneinfo/America/New_York";
  if (access(file, R_OK) != 0) GTEST_SKIP() << "no " << file;
  const std::string tz = std::string(":") + file;
  for (const ClockCase& c : kClockCases) {
    if (c.tz != kDefaultTimeZone) continue;
    SCOPED_TRACE(c.utc);
    setenv("TZ", tz.c_str(), 1);
    PosixPlatform sys;
    EXPECT_EQ(getenv("TZ"), tz);
    EXPECT_EQ(sys.MakeTime(c.local), c.utc);
    ExpectCalendar(sys.LocalTime(c.utc), c.local);
  }
}

TEST_F(ClockTest, MemoryZoneLeavesEnvironmentAlone) {
  setenv("TZ", "JST-9", 1);
  tzset();
  for (const ClockCase& c : kClockCases) {
    SCOPED_TRACE(c.tz);
    MemoryPlatform mem;
    if (c.tz != kDefaultTimeZone) mem.SetTimeZone(c.tz);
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
