// The area walk over FIDO.NET: each pass reads the file from its first line;
// NextEnt applies setting lines as it meets them and stops at each area the
// pass must process, returning it with the settings in force at its line. A
// setting therefore governs the areas listed after it.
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
//
// "SUB: type host directory name flag": fields separated by runs of blanks
// (only the blank; a tab belongs to its field); the flag is "Y" (the area
// is exported) or "N", in either case, and ends the line. Under "POSTS: NAME" the type field is the
// sub's name as written (one to seven characters, the first a letter) and the area's posts travel
// as main type 26; under "POSTS: NUMBER", where every walk starts, it is the sub type number.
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
#include "core/run_state.h"

namespace zantor {

struct RunState;

inline constexpr size_t kPathMax = 80;
inline constexpr size_t kAreaMax = 39;
inline constexpr size_t kNetStringMax = 10;
inline constexpr size_t kBannerCounted = 80;

// Starts a walk for `pass`: resets the walk's state
// (local_node, banner, the alias table, line_number, posts back to
// NUMBER, both character sets back to CP437, config_error) and
// opens "<data_path>/FIDO.NET". Throws FatalError ("Can't Find %s\n", 255)
// when it cannot be opened. gateway_node, the FidoNet address,
// coordinator_node and network_name keep their values from an earlier walk.
void OpenNet(RunState& rs, Pass pass);

// The SUB: areas an export walk passed over, unexported: their posts are
// dropped with the packet, the sysop's choice, not kept in DEAD.NET. By
// sub type, or by sub name for those under POSTS: NAME.
struct PassedOver {
  std::vector<uint16_t> sub_types;
  std::vector<std::string> sub_names;
};

// The next area the pass must process; the export walk notes each SUB:
// area it passes over in `passed_over`, when not null. None when
// the walk is over: end of file, or an error line ("Error in FIDO.NET file
// Line %d\n") or a failed read ("Can't read %s\n") whose message has been
// printed, and then rs.config_error and rs.run_failed are set. Further
// calls after that return none. `watcher`, when not null, is told what
// the walk reads and rejects (WalkWatcher below).
class WalkWatcher;
std::optional<Area> NextEnt(RunState& rs, WalkWatcher* watcher = nullptr,
                            PassedOver* passed_over = nullptr);

// The tosser's busy file, how long a run waits for it to go, and how long a
// message file must have been left unchanged while the busy file is not
// held (core/run_state.h): the last TOSSER_LOCK:, TOSSER_WAIT: and
// SETTLE_TIME: lines of FIDO.NET wherever they stand, for
// they govern the whole run, not the areas after them. An empty path when
// there is none, or FIDO.NET cannot be read (the walk then says why). A
// value that is none (no file named, a wait that is not a whole number of
// seconds from 0 to kTosserWaitMax) is a bad line: its number and why,
// and the run then does nothing, since it cannot tell how to keep out of
// the tosser's way.
inline constexpr int64_t kTosserWaitMax = 3600;
struct TosserSettings {
  std::string busy_file;
  int64_t wait_seconds = 60;
  int64_t settle_seconds = kDefaultSettleSeconds;  // SETTLE_TIME:
  int bad_line = 0;                                // 0: none
  std::string bad_text;                            // the line, without its newline
  std::string bad_reason;
};
TosserSettings ReadTosserSettings(RunState& rs, const std::string& datapath);

// Sees a walk line by line: zantor-dump shows a configuration through it.
// The passes walk without one.
class WalkWatcher {
 public:
  virtual ~WalkWatcher() = default;
  // Each line as read (of a very long one its first 4096 characters), before a NUL cuts it and
  // before it is applied; `number` is its line number.
  virtual void LineRead(int16_t number, const std::string& piece) = 0;
  // The line just read ends the walk as an error line, for this reason.
  virtual void LineRejected(const std::string& reason) = 0;
};

// Ends the walk (closes FIDO.NET).
void CloseNet(RunState& rs);

// One pass's walk: FIDO.NET opened (OpenNet) when it is made and closed
// when it goes, however the pass ends; End closes it earlier. NextArea
// walks on (NextEnt), gathering the areas the walk passes over, which stay
// readable after End.
class NetWalk {
 public:
  NetWalk(RunState& rs, Pass pass) : rs_(rs) { OpenNet(rs, pass); }
  ~NetWalk() { End(); }
  NetWalk(const NetWalk&) = delete;
  NetWalk& operator=(const NetWalk&) = delete;
  std::optional<Area> NextArea(WalkWatcher* watcher = nullptr) {
    return NextEnt(rs_, watcher, &passed_over_);
  }
  const PassedOver& passed_over() const { return passed_over_; }
  void End() { CloseNet(rs_); }

 private:
  RunState& rs_;
  PassedOver passed_over_;
};

// The index of the first character of the next blank-separated field after
// position `pos` of `upper`, or -1 when the line has no more (the caller
// reports the error line).
int16_t Parse(RunState& rs, int pos, const std::string& upper);

}  // namespace zantor
