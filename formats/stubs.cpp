// STUB: replaced by the record implementations.
#include "driver/run_state.h"
#include "formats/address.h"
#include "formats/control_lines.h"
#include "formats/date_text.h"
#include "formats/msg_header.h"
#include "formats/net_header.h"
#include "formats/node_list.h"
#include "formats/numbering.h"

namespace zantor {
// January is at index 0, so a month counted from 1 needs 1 subtracted before the lookup.
const char* const kMonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
// The output buffer is left untouched, so its bytes are whatever the caller had there.
void EncodeNetHeader(const NetHeader&, uint8_t*) {}
// The result is a default NetHeader with every field 0, whatever the input holds.
NetHeader DecodeNetHeader(const uint8_t*) { return {}; }
NodeEntry DecodeNodeEntry(const uint8_t*) { return {}; }
void LoadNodes(RunState&, const std::string&) {}
// Gives -1 for every node number, without looking at the run state.
int FindNode(const RunState&, int16_t) { return -1; }
void EncodeMsgHeader(const MsgHeader&, uint8_t*) {}
MsgHeader DecodeMsgHeader(const uint8_t*) { return {}; }
void Faddress(RunState&, std::string&) {}
std::string DateTimeText(Platform&, int64_t) { return {}; }
std::string ToptLine(int16_t) { return {}; }
std::string IntlLine(int16_t, int16_t, int16_t, int16_t, int16_t, int16_t) { return {}; }
std::string WwivgateLongLine(int16_t, const std::string&, int16_t, int16_t) { return {}; }
std::string WwivgateStampLine(int16_t) { return {}; }
int32_t MessageFileNumber(const std::string&) { return 0; }
// The same 1 that AreaNumbering has as its default start.
int16_t HighestMessageNumber(Platform&, const std::string&) { return 1; }
// A default AreaNumbering has start 1 and lower_case false, so full() is false.
AreaNumbering ScanAreaNumbering(Platform&, const std::string&) { return {}; }
int32_t DateSentNow(RunState&) { return 0; }
}  // namespace zantor
