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

}  // namespace zantor
