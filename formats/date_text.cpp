// The DateTime text of stored messages, in local time.
#include "formats/date_text.h"

#include "formats/text.h"
#include "platform/platform.h"

namespace zantor {

const char* const kMonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

std::string DateTimeText(Platform& sys, int64_t seconds) {
  const CalendarTime c = sys.LocalTime(seconds);
  const int month = c.month >= 1 && c.month <= 12 ? c.month - 1 : 0;
  // The year is the two last digits of the years since 1900, as the DOS
  // calendar gave it; kept non-negative for years before 1900.
  const int year = ((c.year - 1900) % 100 + 100) % 100;
  return Sprintf("%02d %s %02d  %02d:%02d:%02d", c.day, kMonthNames[month], year, c.hour, c.minute,
                 c.second);
}

namespace {

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
int64_t DaysFromCivil(int64_t y, int m, int d) {
  y -= m <= 2 ? 1 : 0;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

}  // namespace

int UtcOffsetMinutes(Platform& sys, int64_t seconds) {
  const CalendarTime c = sys.LocalTime(seconds);
  // The local calendar read as if it were UTC, less the true instant.
  const int64_t as_utc =
      DaysFromCivil(c.year, c.month, c.day) * 86400 + c.hour * 3600 + c.minute * 60 + c.second;
  return static_cast<int>((as_utc - seconds) / 60);
}

std::string TzutcText(Platform& sys, int64_t seconds) {
  const int offset = UtcOffsetMinutes(sys, seconds);
  const int magnitude = offset < 0 ? -offset : offset;
  return Sprintf("%s%02d%02d", offset < 0 ? "-" : "", magnitude / 60, magnitude % 60);
}

}  // namespace zantor
