// The DateTime text of stored messages and the send time of new packet
// messages, both in the local time of the TZ environment.
#include "formats/date_text.h"

#include "driver/run_state.h"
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

int32_t DateSentNow(RunState& rs) {
  const CalendarTime now = rs.sys.LocalTime(rs.sys.Now());
  rs.datep.da_year = static_cast<int16_t>(now.year);
  rs.datep.da_day = static_cast<uint8_t>(now.day);
  rs.datep.da_mon = static_cast<uint8_t>(now.month);
  rs.timep.ti_min = static_cast<uint8_t>(now.minute);
  rs.timep.ti_hour = static_cast<uint8_t>(now.hour);
  rs.timep.ti_hund = 0;
  rs.timep.ti_sec = static_cast<uint8_t>(now.second);
  CalendarTime c;
  c.year = rs.datep.da_year;
  c.month = rs.datep.da_mon;
  c.day = rs.datep.da_day;
  c.hour = rs.timep.ti_hour;
  c.minute = rs.timep.ti_min;
  c.second = rs.timep.ti_sec;
  return static_cast<int32_t>(rs.sys.MakeTime(c));
}

}  // namespace zantor
