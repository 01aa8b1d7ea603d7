// The uplink's place in a Binkley-style outbound (FTS-5005), as the packet
// export writes to it: the folder its flow file and the gateway's packets
// go to, the flow file, and the busy file that keeps the gateway and the
// mailer apart.
//
// The flow file is the normal flavour, "<net><node>.flo": the mailer sends
// it at its next session with the uplink, whoever calls. Crash (.clo)
// would have it call out at once, at every run, hold (.hlo) would wait for
// the uplink to call; echomail and routed netmail are neither, and a sysop
// who wants another poll schedule sets it in the mailer.
//
// A flow file is another program's: the gateway only ever appends whole
// lines to it, and only while it holds the uplink's ".bsy", made
// exclusively (a mailer in a session with the uplink holds it, and rewrites
// the flow file as it sends). A line cut short by a stop of the gateway
// is known by its bytes, a prefix of a line still owed, and cut off
// before the line is written again.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/tosser_lock.h"
#include "formats/address.h"
#include "platform/platform.h"

namespace zantor {

struct UplinkOutbound {
  std::string dir;        // where the flow file is; the packets go there too
  std::string flow_file;  // "<dir>/<net><node>.flo", or "<dir>/0000<point>.flo"
  std::string busy_file;  // the same with ".bsy"
};

// For `uplink`, in the outbound `outbound` (absolute) of the zone
// `own_zone`: another zone's outbound is "<outbound>.<zone in 3 hex>", a
// point's files are in its node's "<net><node>.pnt".
UplinkOutbound OutboundOf(const std::string& outbound, const FidoAddress& uplink, int own_zone);

// True when the flow file text `bytes` lists `line` already: the line
// exactly, or with its first byte written over by a mailer's mark of a
// file sent ('~', '!').
bool FlowFileLists(std::string_view bytes, std::string_view line);

// Appends to `flow_file` each of `lines` it does not list yet, one write and
// a flush (its directory flushed too when the file is new). A last line
// without its end that is the start of one of `lines` is the gateway's own
// append cut short: it is cut off first; any other is ended before the new
// lines. The caller holds the busy file. False when a step fails, the
// reason in the platform's LastError; `added` counts the lines written.
bool AppendFlowLines(Platform& sys, const std::string& flow_file,
                     const std::vector<std::string>& lines, int& added);

// The busy file of the uplink, held while the flow file is changed:
// nullptr when the mailer still holds it after `wait_seconds`. One the
// gateway left behind (a killed run) is removed first.
std::unique_ptr<TosserLock> TakeBusyFile(Platform& sys, const UplinkOutbound& out,
                                         const std::string& datapath, int64_t wait_seconds,
                                         Report* report);

}  // namespace zantor
