// The ten inbound packet names P1.NET..P10.NET the import, the return mail
// and the weekly report take: which is free, and the one message for none.
#pragma once

#include <string>

namespace zantor {

struct RunState;

// The smallest n from `from` to 10 for which P<n>.NET does not exist in the data path; 0
// when there is none.
int FirstFreePacket(RunState& rs, int from = 1);
// The message for "no packet name free"; the run goes on and ends with 255.
void ReportNoPacketName(RunState& rs);

}  // namespace zantor
