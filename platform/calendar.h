// Local time conversions through the C library, in the zone of TZ.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/platform.h"

namespace zantor {

// Seconds since 1970 to local calendar time (1970-01-01 00:00:00 when the C
// library cannot represent the time).
CalendarTime LocalCalendar(int64_t t);
// Local calendar time to seconds since 1970; the library decides whether
// daylight saving time applies. -1 when it cannot convert.
int64_t LocalSeconds(const CalendarTime& c);

// TZ's value for the system's zone, set when TZ is unset.
inline constexpr const char* kSystemTimeZone = ":/etc/localtime";
// Loads the zone of TZ, or of the system when TZ is unset, for the whole
// run (TZ then names the system's zone file).
void LoadTimeZoneOnce();

// Sets TZ for the life of the object and puts the old value back after.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const std::string& tz);
  ~ScopedTimeZone();
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

 private:
  std::optional<std::string> old_;
};

}  // namespace zantor
