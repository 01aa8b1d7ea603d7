// What DEAD.NET holds of an append or a cut that ZANTOR.DNT records
// (formats/dead_record.h), as the next run's recovery (export/
// dead_letters.h) and zantor-dump examine it. A byte is the gateway's only
// when a checksum of what it wrote proves it: its copies whole under their
// own checksums, then a prefix of the next copy equal to that message as
// the packet still holds it, where whatever follows is nothing or whole
// WWIV messages of another program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "formats/dead_record.h"

namespace zantor {

class Platform;

// What an append's record finds in DEAD.NET's bytes from the
// record's `at` on (`after`), the packet proving the copy a stop cut off.
struct AppendFound {
  enum Kind {
    kNothing,  // none of it: the messages are kept again after what is there
    kWhole,    // the append whole: its messages are marked
    kOwnPart,  // `own` bytes of it, removed; the rest of `after` stays
    kNotOurs,  // bytes neither proven the gateway's nor whole messages: left
  } kind = kNothing;
  size_t own = 0;
};
AppendFound ExamineAppend(Platform& sys, const DeadRecord& record, std::string_view after);

// What the record of an interrupted cut finds, DEAD.NET being `size`
// bytes long with `after` from the cut's `at` on.
enum class CutFound {
  kToMove,   // not cut back yet: the move is made again (with what came since)
  kDone,     // the moved bytes in place, cut back
  kChanged,  // neither: DEAD.NET was changed by something else; the run stops
};
CutFound ExamineCut(const DeadCut& cut, int64_t size, std::string_view after);

}  // namespace zantor
