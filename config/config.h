// FIDO.NET, read once a run into a plan: the file is opened and read
// once, and each pass's walk over it is made then, in full. Each pass reads
// the file from its first line, applying setting lines as it meets them;
// each area it must process is taken with every setting in force at its
// line, so a setting governs the areas listed after it. A walk ends at the
// end of the file, at an error line (the areas before it are kept) or
// where the file could not be read on. The run, the configuration check
// and zantor-dump all read the same plan.
//
// Lines are read whole and matched in their upper-case copy; a line of more
// than 158 characters is an error line unless it is a comment:
//
//   keyword         compared  value at  sets
//   "SUB: "             5     fields    an area: sub type (or name), host, path, name, flag
//   "IN_ALIAS: "        7     10        alias table (import pass)
//   "OUT_ALIAS: "       8     11        alias table (export pass)
//   "BANNER: "          8      8        banner, as written, cut at 80 counted bytes
//   "NODE: "            6      6        gateway_node
//   "FNODE: "           7      7        fido_node
//   "FNET: "            6      6        fido_net
//   "FZONE: "           7      7        fido_zone
//   "LOCAL: "           7      7        local_node
//   "MAIL: "            6      6        the mail area (its path upper case)
//   "COORDINATOR: "    13     13        coordinator_node
//   "NETWORK: "         9      9        network_name, as written
//   "POSTS: "           7      7        posts: NAME or NUMBER (any case)
//   "CHARSET: "         9      9        wwiv_charset: the set of WWIV's text
//   "FCHARSET: "       10     10        fido_charset: FidoNet text without CHRS
//   "TOSSER_LOCK: "    13     13        the tosser's busy file, as written
//   "TOSSER_WAIT: "    13     13        seconds to wait for it, 0 to 3600 (default 60)
//   "SETTLE_TIME: "    13     13        seconds, 0 to 3600 (default 10), a message
//                                        file must be left unchanged before it
//                                        is imported or stamped while the busy
//                                        file is not held
//   "INBOUND: "         9      9        the mailer's secure inbound, as written
//   "OUTBOUND: "       10     10        the mailer's BSO outbound, as written
//   "UPLINK: "          8      8        zone:net/node[.point] [password]
//   "DUPE_DAYS: "      11     11        days a dupe key is kept, 1 to 3650 (default 30)
//   "PACKET_SIZE: "    13     13        KiB an outbound packet grows to, 16 to 65536
//                                        (default 512)
//   "MAILER_WAIT: "    13     13        seconds to wait for the mailer's .bsy,
//                                        0 to 3600 (default 60)
//
// "SUB: type host directory name flag": fields separated by runs of blanks
// (only the blank; a tab belongs to its field); the flag is "Y" (the area
// is exported) or "N", in either case, and ends the line. Under "POSTS: NAME" the type field is the
// sub's name as written (one to seven characters, the first a letter) and the area's posts travel
// as main type 26; under "POSTS: NUMBER", where every walk starts, it is the sub type number.
// A directory of "-" (on a SUB: or MAIL: line) makes the area one that
// travels in FidoNet packets through INBOUND: and OUTBOUND: rather than
// as stored messages: echomail under the area name as its tag, netmail
// for the mail area.
//
// A character set is named in any case by its CHRS identifier (CP437,
// LATIN-1, UTF-8, ...; core/charset.h); an unknown name is an error line.
// Both sets start each walk as CP437.
//
// A number (NODE:, FNET:, the sub type and host of a SUB: line, ...) is
// blanks, an optional sign and digits only, within its field's range (node
// numbers and FidoNet numbers 0 to 32767, sub types 0 to 65535); any other
// value is an error line, never a different number. Blanks and tabs after
// any value (a number, a directory, a file, a name) are not part of it;
// the banner and the aliases keep theirs.
//
// Comments start with ";" in the first column; an empty line is passed
// over; anything else is an error line, which ends the walk.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/area.h"
#include "core/error.h"
#include "core/run_state.h"
#include "formats/address.h"
#include "platform/platform.h"

namespace zantor {

struct RunState;

inline constexpr size_t kPathMax = 80;
inline constexpr size_t kAreaMax = 39;
inline constexpr size_t kNetStringMax = 10;
inline constexpr size_t kBannerCounted = 80;

// The SUB: areas an export walk passed over, unexported: their posts are
// dropped with the packet, the sysop's choice, not kept in DEAD.NET. By
// sub type, or by sub name for those under POSTS: NAME.
struct PassedOver {
  std::vector<uint16_t> sub_types;
  std::vector<std::string> sub_names;
};

// The tosser's busy file, how long a run waits for it to go, and how long a
// message file must have been left unchanged while the busy file is not
// held (core/run_state.h): the last TOSSER_LOCK:, TOSSER_WAIT: and
// SETTLE_TIME: lines of FIDO.NET wherever they stand, for they govern the
// whole run, not the areas after them. An empty path when there is none,
// or FIDO.NET cannot be read (the walk then says why). A value that is none
// (no file named, a wait that is not a whole number of seconds from 0 to
// kTosserWaitMax) is a bad line: its number and why, and the run then does
// nothing, since it cannot tell how to keep out of the tosser's way.
inline constexpr int64_t kTosserWaitMax = 3600;
struct TosserSettings {
  std::string busy_file;
  int64_t wait_seconds = 60;
  int64_t settle_seconds = kDefaultSettleSeconds;  // SETTLE_TIME:
  int bad_line = 0;                                // 0: none
  std::string bad_text;                            // the line, without its newline
  std::string bad_reason;
};

// The packets exchanged with the uplink through the mailer's directories:
// the last INBOUND:, OUTBOUND:, UPLINK:, DUPE_DAYS:, PACKET_SIZE: and
// MAILER_WAIT: lines wherever they stand, for the whole run, as
// TosserSettings are. A value that is none (an address that does not
// parse, a password of more than eight characters, a number out of its
// range) is a bad line: the run then does nothing. The password is never
// printed nor logged: the plan's copy of the UPLINK: line holds it masked.
inline constexpr int64_t kDupeDaysMax = 3650;
inline constexpr int64_t kPacketKibMin = 16;
inline constexpr int64_t kPacketKibMax = 65536;
inline constexpr int64_t kMailerWaitMax = 3600;
struct PacketSettings {
  std::string inbound;   // INBOUND: as written, "" for none
  std::string outbound;  // OUTBOUND: as written, "" for none
  bool has_uplink = false;
  FidoAddress uplink;                // UPLINK: its zone, net, node and point
  std::string password;              // UPLINK:'s packet password, at most 8; "" for none
  int64_t dupe_days = 30;            // DUPE_DAYS:
  int64_t packet_kib = 512;          // PACKET_SIZE:
  int64_t mailer_wait_seconds = 60;  // MAILER_WAIT:
  int bad_line = 0;                  // 0: none
  std::string bad_text;              // the line, without its newline (password masked)
  std::string bad_reason;
  // Everything packets need to travel: the two directories and the uplink.
  bool complete() const { return !inbound.empty() && !outbound.empty() && has_uplink; }
};
inline constexpr size_t kPasswordMax = 8;

// How a pass's walk ended.
enum class WalkEnd : uint8_t {
  kEndOfFile,
  kErrorLine,   // at stop_line, for stop_reason
  kReadFailed,  // the file could not be read on at stop_line
  kFatal,       // an alias line without "=" ends the run there (fatal)
  kNoFile,      // FIDO.NET could not be opened (fatal)
};

// One pass's walk over FIDO.NET, whole.
struct PassPlan {
  Pass pass = Pass::kImport;
  // The areas the pass processes, in file order: every area for the
  // import, the exported ones and the mail area for the export.
  std::vector<Area> areas;
  PassedOver passed_over;  // the export's SUB: areas not exported
  WalkEnd end = WalkEnd::kEndOfFile;
  int stop_line = 0;                // the line the walk stopped at, 0 at the end of the file
  std::string stop_text;            // that line as read, without its newline
  std::string stop_reason;          // why it is an error line
  std::optional<FatalError> fatal;  // kFatal, kNoFile: what ends the run
  int lines_read = 0;               // the lines the walk read, the one it stopped at too
  Settings at_start;                // the settings the walk begins with
  Settings at_end;                  // the settings as the walk leaves them
  // An error line or a failed read ended the walk: the run fails.
  bool stopped() const { return end == WalkEnd::kErrorLine || end == WalkEnd::kReadFailed; }
};

// FIDO.NET as one run reads it. A run makes at most two walks, and the
// second starts with what the first leaves of the gateway's settings
// (Settings), so each pass has two walks: as the run's first, and after
// the other pass's.
class Plan {
 public:
  const PassPlan& Walk(Pass pass, bool after_other) const {
    return walks_[PassIndex(pass)][after_other ? 1 : 0];
  }
  // The walks a run without a switch makes: the import pass, then the export.
  const PassPlan& ImportFirst() const { return Walk(Pass::kImport, false); }
  const PassPlan& ExportSecond() const { return Walk(Pass::kExport, true); }
  bool found() const { return found_; }  // FIDO.NET could be opened
  const TosserSettings& tosser() const { return tosser_; }
  const PacketSettings& packets() const { return packets_; }
  // Each line as read, without its newline (the first 4096 characters of a
  // longer one); line n at n - 1.
  const std::vector<std::string>& lines() const { return lines_; }

 private:
  friend Plan ReadPlan(Platform& sys, const std::string& datapath);
  bool found_ = false;
  TosserSettings tosser_;
  PacketSettings packets_;
  std::vector<std::string> lines_;
  PassPlan walks_[2][2];
};

// A line of FIDO.NET as it may be shown: an UPLINK: line's password
// written as "********".
std::string MaskedLine(const std::string& line);

// Reads "<datapath>/FIDO.NET" once and makes every walk of it. Never
// throws for what the file holds: the walks say where they ended.
Plan ReadPlan(Platform& sys, const std::string& datapath);

// Where a pass's walk begins: FIDO.NET not there ends the run ("Can't Find
// <datapath>/FIDO.NET").
void BeginWalk(const PassPlan& walk);
// Where the pass's walk ended, once its areas are done: an error line or a
// failed read is reported (the run fails, and goes on); an alias line
// without "=" ends the run.
void EndWalk(RunState& rs, const PassPlan& walk);

}  // namespace zantor
