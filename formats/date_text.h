// The FidoNet DateTime text "%02d %s %02d  %02d:%02d:%02d" (19 characters).
#pragma once

#include <cstdint>
#include <string>

namespace zantor {

class Platform;

extern const char* const kMonthNames[12];  // "Jan" .. "Dec"

// Seconds since 1970 in local time, e.g. "04 Mar 90  05:06:07".
std::string DateTimeText(Platform& sys, int64_t seconds);

}  // namespace zantor
