// The send time of the packet messages the gateway creates.
#pragma once

#include <cstdint>

namespace zantor {

struct RunState;

// The send time of a message the gateway creates now: reads today's date
// and the time of day into rs.datep and rs.timep and converts them, as
// local time, to seconds since 1970.
int32_t DateSentNow(RunState& rs);

}  // namespace zantor
