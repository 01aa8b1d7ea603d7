// The console listing both passes print for every area with traffic:
//
//   Mail:  or  Sub <sub type>:
//   Date       Time     Size  <col>         <col>
//   ~~~~ (78 tildes)
//   one line per message
//   ~~~~
//   <n> Messages, <n> Bytes
//   (empty line)
#pragma once

#include <cstdint>

namespace zantor {

class Platform;

// The heading of an area (sub type 0 is the mail area); `second` and
// `third` name the columns after Size ("To", "From" on import; "From", "To"
// on export).
void PrintAreaHeading(Platform& sys, uint16_t sub_type, const char* second, const char* third);
// The closing tilde line and the area's totals.
void PrintAreaTotals(Platform& sys, int32_t messages, int32_t bytes);

}  // namespace zantor
