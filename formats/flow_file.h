// Binkley-style outbound (BSO, FTS-5005): the names a mailer looks for in
// its outbound, and the lines of a flow file.
//
// A node's files are named by its net and node in four hex digits each,
// "<net><node>": "006400c8.flo" for 1:100/200. A point's go in the node's
// folder "<net><node>.pnt" as "0000<point>.flo". Nodes of the outbound's
// own zone are in the outbound itself, another zone's in a folder beside
// it named after it with the zone in three hex digits ("outbound.002").
//
// A flow file (.flo normal, .clo crash, .dlo direct, .hlo hold, .ilo
// immediate) holds one path a line; the line's first character may say
// what the mailer does with the file once it is sent: '^' (or '-') delete
// it, '#' cut it to length 0, '~' (or '!') pass it over (already sent).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/address.h"

namespace zantor {

// "<net><node>" in eight lower-case hex digits.
std::string BsoNodeStem(const FidoAddress& a);
// The name within the zone's outbound of `a`'s file with extension `ext`
// ("flo", "bsy", ...): "006400c8.flo", or "006400c8.pnt/00000003.flo".
std::string BsoFileName(const FidoAddress& a, std::string_view ext);
// The zone's outbound folder: `outbound` itself for `own_zone`, else
// "<outbound>.<zone in three hex digits>" (a trailing '/' of `outbound`
// left out).
std::string BsoZoneOutbound(std::string_view outbound, int zone, int own_zone);

// The flavour letter of a flow file's name ("006400c8.hlo" gives 'h'), in
// any letter case; none for a name that is not a flow file.
std::optional<char> FlowFlavourOf(std::string_view name);
// A packet's name: eight hex digits and ".pkt", in any letter case.
bool IsPacketFileName(std::string_view name);

enum class FlowAction { kSendOnly, kDelete, kTruncate, kSkip };

struct FlowLine {
  char prefix = 0;  // '^', '-', '#', '~', '!' or 0 for none
  FlowAction action = FlowAction::kSendOnly;
  std::string_view path;
};

// The lines of a flow file, each ended by LF or CR LF (a last line without
// one counts too); empty lines are passed over.
std::vector<FlowLine> ParseFlowFile(std::string_view bytes);
// "send only", "delete after sending", "truncate after sending", "skip".
const char* FlowActionName(FlowAction action);

}  // namespace zantor
