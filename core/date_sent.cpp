/*
 * Breaks the current time into local calendar fields and turns date and time of day back into
 * epoch seconds.
 */
#include "core/date_sent.h"

#include "platform/platform.h"

namespace zantor {

int32_t DateSentNow(Platform& sys) {
  const CalendarTime now = sys.LocalTime(sys.Now());
  CalendarTime c;
  c.year = now.year;
  c.month = now.month;
  c.day = now.day;
  c.hour = now.hour;
  c.minute = now.minute;
  c.second = now.second;
  return static_cast<int32_t>(sys.MakeTime(c));
}

}  // namespace zantor
