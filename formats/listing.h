// The console listing both passes print for every area with traffic:
//
//   Mail:  or  Sub <sub type>:  or  Sub <sub name>:
//   Date       Time     Size  <col>         <col>
//   ~~~~ (78 tildes)
//   one line per message
//   ~~~~
//   <n> Messages, <n> Bytes
//   (empty line)
#pragma once

#include <cstdint>

namespace zantor {

struct RunState;

// The heading of the current area; `second` and `third` name the columns
// after Size ("To", "From" on import; "From", "To" on export).
void PrintAreaHeading(RunState& rs, const char* second, const char* third);
// The closing tilde line and the area's totals.
void PrintAreaTotals(RunState& rs, int32_t messages, int32_t bytes);

}  // namespace zantor
