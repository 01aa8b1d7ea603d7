// The send time of the packet messages the gateway creates.
#pragma once

#include <cstdint>

namespace zantor {

class Platform;

// The send time of a message the gateway creates now: the local date and
// time of day to the second, as DOS's getdate and gettime gave them,
// converted back to seconds since 1970 as local time.
int32_t DateSentNow(Platform& sys);

}  // namespace zantor
