// One area of FIDO.NET as the walk finds it (a SUB: or MAIL: line), with
// every setting in force at its line. The configuration's plan holds them
// (config/config.h); a pass works on one at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/charset.h"
#include "core/report.h"

namespace zantor {

// One line of the alias table (config/alias.h).
struct AliasEntry {
  std::string name;         // upper case, at most 36 characters
  std::string replacement;  // as written, at most 36 (35 for OUT_ALIAS:)
  bool operator==(const AliasEntry&) const = default;
};
using AliasTable = std::vector<AliasEntry>;

// The empty table every walk starts with, one for the whole program: each
// Settings and Area made takes a share of it rather than a new one.
inline const std::shared_ptr<const AliasTable>& NoAliases() {
  static const std::shared_ptr<const AliasTable> kNone = std::make_shared<const AliasTable>();
  return kNone;
}

// How a SUB: line names its sub and how its posts travel (POSTS: line):
// by sub type number, main types 5 and 3, or by sub name, main type 26, as
// WWIV 5 has them.
enum class PostsBy : uint8_t { kNumber, kName };

// What the lines of FIDO.NET above a place in it have set. A walk starts
// each pass from the first line: the gateway's addresses, the network's
// name, the coordinator, the host the MAIL: area takes and LOG: keep what
// the run's earlier walk left; the rest starts afresh with each walk.
struct Settings {
  int16_t gateway_node = 0;      // NODE: the gateway's WWIV node
  int16_t local_node = 0;        // LOCAL: the local WWIV system
  int16_t coordinator_node = 0;  // COORDINATOR: where the report goes; 0 for none
  // FZONE:, FNET:, FNODE: the gateway's own FidoNet address.
  int16_t fido_zone = 0;
  int16_t fido_net = 0;
  int16_t fido_node = 0;
  std::string network_name;  // NETWORK: at most 10 characters
  std::string banner;        // BANNER: at most 80 counted characters
  // CHARSET: the set WWIV keeps its text in; FCHARSET: the set of FidoNet
  // messages without a CHRS or CODEPAGE line. Each walk starts with CP437.
  const Charset* wwiv_charset = &DefaultCharset();
  const Charset* fido_charset = &DefaultCharset();
  // The pass's alias table (IN_ALIAS: for the import, OUT_ALIAS: for the
  // export) as the lines above have made it; shared by the areas it
  // governs, never null.
  std::shared_ptr<const AliasTable> aliases = NoAliases();
  PostsBy posts = PostsBy::kNumber;  // POSTS:
  // Set for the rest of the run by a POSTS: NAME line: the WWIV side is
  // WWIV 5, which reads the weekly report only as an e-mail.
  bool wwiv5 = false;
  // The host of the last SUB: line read in this run (whatever walk read
  // it), which the MAIL: area takes as its own: it is the host its
  // traffic statistics record.
  int16_t last_sub_host = 0;
  LogTarget log;  // LOG: where the run's log goes and how much of it
};

struct Area : Settings {
  // The SUB: line's area name (upper case) or "Mail"; at most 39. An area
  // in packets has it as its tag, matched in any case.
  std::string name;
  std::string path;  // its message directory, upper case; at most 80
  // The sub's type number, 0 for the mail area; under POSTS: NAME the sub's
  // name as written instead (type 0).
  uint16_t sub_type = 0;
  std::string sub_name;
  int16_t host = 0;       // the WWIV node that hosts the sub
  bool exported = false;  // the flag field's "Y": the export pass takes it
  // Its directory is "-": it travels in FidoNet packets (INBOUND:,
  // OUTBOUND:), under `name` as its area tag, never as stored messages.
  bool in_packets = false;
  int line = 0;  // its line in FIDO.NET
};

// The mail area: sub type 0 and no sub name.
inline bool MailArea(const Area& area) {
  return area.sub_type == 0 && area.sub_name.empty();
}

}  // namespace zantor
