#include "core/date_sent.h"

#include "core/run_state.h"

namespace zantor {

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
