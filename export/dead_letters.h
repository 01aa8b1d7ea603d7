// Messages of the outbound packet that the export pass cannot deliver are
// kept, not deleted with the packet unseen: they are appended whole (header,
// node list, text) to DEAD.NET in the data path, the file where WWIV itself
// keeps what it cannot deliver, for the sysop to look at. An existing
// DEAD.NET is appended to whatever its letter case; a new one is "dead.net"
// beside a lower-case "bbsdata.net" (as WWIV 5 writes its files), else
// "DEAD.NET". The copies go in with one write under WWIV's lock, flushed
// (and the data path's entries, for a new file) before the packet is
// marked, and a record (formats/dead_record.h) on disk from before the
// write to after the marks lets the next run finish or undo an append that
// a stop cut off: every kept message is in DEAD.NET once. A write that
// fails part way is cut back before the lock goes.
//
// Posts of a sub whose SUB: line does not export it are the sysop's choice
// and are dropped, only counted.
#pragma once

#include <cstdint>
#include <string>

namespace zantor {

class PacketIndex;
struct PassedOver;
struct RunState;

// At the end of the pass, before the packet is deleted: every message not
// taken, except the posts of the areas the export walk passed over
// (`passed_over`), into DEAD.NET, then marked
// as taken; prints "%ld Messages kept in %s, %ld dropped\n" when there
// was any. Throws FatalError when DEAD.NET cannot be written or a mark
// fails (the packet is then kept).
void KeepUntaken(RunState& rs, PacketIndex& packet, const PassedOver& passed_over);

// At the start of a run: settles an append to DEAD.NET that a stop left
// between its record and its marks. Appended whole: its messages are
// marked in the packet; a part of it there: that part is removed from
// DEAD.NET (under WWIV's lock), whatever another program appended after it
// kept, and the messages, still unmarked, are kept again by the pass. A
// cut that a stop interrupted is finished. A record that does not decode
// stops the run (FatalError, 255), kept. formats/dead_append.h examines
// DEAD.NET for it.
void RecoverDeadLetters(RunState& rs);

// Message `i`, whose text cannot be converted, into DEAD.NET before it is
// marked, when the packet holds it whole; prints the same line.
void KeepUnconvertible(RunState& rs, PacketIndex& packet, uint32_t i);

}  // namespace zantor
