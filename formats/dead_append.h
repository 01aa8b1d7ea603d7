// What DEAD.NET holds of an append or a cut that ZANTOR.DNT records
// (formats/dead_record.h), as the next run's recovery (export/
// dead_letters.h) and zantor-dump examine it. A byte is the gateway's only
// when a checksum of what it wrote proves it: its copies whole under their
// own checksums, then a prefix of the next copy equal to that message as
// the packet still holds it (its own checksum proving it the one
// appended), where whatever follows is nothing or whole WWIV messages of
// another program. Every file is read in pieces, so memory stays bounded
// whatever their length.
#pragma once

#include <cstddef>
#include <cstdint>

#include "formats/dead_record.h"

namespace zantor {

class File;
class Platform;

// What an append's record finds in DEAD.NET, `size` bytes long.
struct AppendFound {
  enum Kind {
    kNothing,     // none of it: the messages are kept again after what is there
    kWhole,       // the append whole: its messages are marked
    kOwnPart,     // `own` bytes of it, removed; what follows them stays
    kNotOurs,     // bytes neither proven the gateway's nor whole messages: left
    kReadFailed,  // DEAD.NET could not be read
  } kind = kNothing;
  int64_t own = 0;
};
AppendFound ExamineAppend(Platform& sys, const DeadRecord& record, File& dead, int64_t size);

// What the record of an interrupted cut finds in DEAD.NET, `size` bytes
// long.
enum class CutFound {
  kToMove,      // not cut back yet: the move is made again (with what came since)
  kDone,        // the moved bytes in place, cut back
  kChanged,     // neither: DEAD.NET was changed by something else; the run stops
  kReadFailed,  // DEAD.NET could not be read
};
CutFound ExamineCut(const DeadCut& cut, File& dead, int64_t size);

// The CRC-32 of `n` bytes of `file` from `from`, read in pieces; false
// when they cannot all be read.
bool CrcOfBytes(File& file, int64_t from, int64_t n, uint32_t& crc);

}  // namespace zantor
