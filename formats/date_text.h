// The FidoNet DateTime text "%02d %s %02d  %02d:%02d:%02d" (19 characters)
// and the zone offset of the TZUTC control line.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace zantor {

class Platform;

extern const char* const kMonthNames[12];  // "Jan" .. "Dec"

// Seconds since 1970 in local time, e.g. "04 Mar 90  05:06:07".
std::string DateTimeText(Platform& sys, int64_t seconds);

// The calendar time a stored message's DateTime names, in either form that
// tossers write: FTS-0001's "04 Mar 90  05:06:07" or SEAdog's
// "Sun  4 Mar 90 05:06" (no seconds). A two-digit year is 1980 to 2079.
// False for a text in neither form or with a value out of range.
bool ParseDateTime(std::string_view text, CalendarTime& out);

// Local time's distance from UTC at `seconds`, in minutes east of UTC.
int UtcOffsetMinutes(Platform& sys, int64_t seconds);
// The value of a TZUTC control line: that offset as "[-]hhmm", a '-' west of
// UTC and no sign east of it ("-0500", "0100", "0000").
std::string TzutcText(Platform& sys, int64_t seconds);

}  // namespace zantor
