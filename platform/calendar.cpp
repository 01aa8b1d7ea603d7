#include "platform/calendar.h"

#include <cstdlib>
#include <ctime>

namespace zantor {

CalendarTime LocalCalendar(int64_t t) {
  time_t tt = static_cast<time_t>(t);
  struct tm tm {};
  CalendarTime c;
  if (localtime_r(&tt, &tm) == nullptr) return c;
  c.year = tm.tm_year + 1900;
  c.month = tm.tm_mon + 1;
  c.day = tm.tm_mday;
  c.hour = tm.tm_hour;
  c.minute = tm.tm_min;
  c.second = tm.tm_sec;
  c.weekday = tm.tm_wday;
  return c;
}

int64_t LocalSeconds(const CalendarTime& c) {
  struct tm tm {};
  tm.tm_year = c.year - 1900;
  tm.tm_mon = c.month - 1;
  tm.tm_mday = c.day;
  tm.tm_hour = c.hour;
  tm.tm_min = c.minute;
  tm.tm_sec = c.second;
  tm.tm_isdst = -1;
  return static_cast<int64_t>(mktime(&tm));
}

// Without TZ the C library takes the system's zone from /etc/localtime and
// checks that file again in every mktime (a status query per conversion).
// TZ naming the same file gives the very same conversions, with the file
// read once.
void LoadTimeZoneOnce() {
  if (getenv("TZ") == nullptr) setenv("TZ", kSystemTimeZone, 0);
  tzset();
}

ScopedTimeZone::ScopedTimeZone(const std::string& tz) {
  if (const char* old = getenv("TZ")) old_ = old;
  setenv("TZ", tz.c_str(), 1);
  tzset();
}

ScopedTimeZone::~ScopedTimeZone() {
  if (old_) {
    setenv("TZ", old_->c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

}  // namespace zantor
