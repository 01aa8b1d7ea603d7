/*
 * Finds a free inbound packet name, and reports when none is left.
 */
#include "core/packet_names.h"

#include "core/error.h"
#include "core/run_state.h"
#include "formats/file_names.h"

namespace zantor {

// Reserves nothing: until the file exists, another call gives the same number.
int FirstFreePacket(RunState& rs, int from) {
  for (int n = from; n <= kInboundPacketNames; ++n) {
    if (!rs.sys.Stat(InboundPacketPath(rs.data_path, n, rs.data_case)).exists) return n;
  }
  return 0;
}

void ReportNoPacketName(RunState& rs) {
  ReportError(rs, NoPacketName().message());
  rs.run_failed = true;
}

}  // namespace zantor
