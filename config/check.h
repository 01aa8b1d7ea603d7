// The configuration check: both passes' walks over FIDO.NET, read-only,
// and the warnings for what a run would quietly do that a sysop does not
// expect (an area directory that is not there, a packet under another node
// number, an address key missing, ...). Every run makes it before its
// passes and gives each warning once; `zantor-dump FIDO.NET` shows the same
// check, so the two never disagree.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "config/config.h"
#include "core/report.h"

namespace zantor {

class Platform;

// An area as a pass's walk finds it, with the settings in
// force at its line.
struct CheckedArea {
  int line = 0;  // its line in FIDO.NET
  std::string area;
  std::string path;          // as the walk holds it (upper case)
  std::string written_path;  // as the line has it
  uint16_t sub_type = 0;
  std::string sub_name;  // under POSTS: NAME
  bool posts_by_name = false;
  int16_t host_system = 0;
  bool exported = false;
  bool mail = false;
  bool in_packets = false;  // its directory is "-"
  int16_t local_node = 0;
  int16_t gateway_node = 0;
  int16_t fido_zone = 0;
  int16_t fido_net = 0;
  int16_t fido_node = 0;
  std::string network_name;
  std::string banner;
};

// A pass's walk to its end.
struct CheckedPass {
  bool ran = false;  // false when the walk before it ended the run
  std::vector<CheckedArea> areas;
  bool stopped = false;  // an error line (or a failed read) ended it
  bool fatal = false;    // the walk threw: a run ends there at once
  std::string fatal_text;
};

// One warning; `line` 0 when it concerns the file as a whole.
struct ConfigWarning {
  int line = 0;
  std::string text;
  // Only zantor-dump shows it: a setting a sysop may well mean (no
  // weekly report, no mail area), not worth a line in every run.
  bool check_only = false;
};

// A BANNER: line longer than the walk keeps: its counted characters.
struct LongBanner {
  int line = 0;
  size_t counted = 0;
};

struct ConfigCheck {
  bool readable = false;  // FIDO.NET could be opened
  CheckedPass passes[2];  // [0] import, [1] export
  // As the walks leave them.
  int16_t gateway_node = 0;
  int16_t coordinator_node = 0;
  LogTarget log;
  // TOSSER_LOCK: and TOSSER_WAIT:, for the whole run; a bad one ends a run
  // before it does anything.
  TosserSettings tosser;
  // INBOUND:, OUTBOUND:, UPLINK: and the rest of the packets' settings, for
  // the whole run; a bad one ends a run before it does anything.
  PacketSettings packets;
  std::vector<LongBanner> long_banners;
  // Keys the walks met at least once, by name ("FZONE", "NODE", ...).
  std::vector<std::string> keys_seen;
  std::vector<ConfigWarning> warnings;
};

// Walks "<datapath>/FIDO.NET" as a run without a switch would (the import
// pass, then the export pass, even when the first ends the run, since
// `/F` would still export), through a platform that refuses every change,
// and checks what it finds. `config_file`, when not empty, is read in place
// of FIDO.NET (zantor-dump shows a file of any name).
ConfigCheck CheckConfig(Platform& sys, const std::string& datapath,
                        const std::string& config_file = "");
// The same check of a plan already read.
ConfigCheck CheckConfig(const Plan& plan, Platform& sys, const std::string& datapath);

// The LOG: setting both walks leave, read on its own (no warnings, no
// directory looked at): for a run that ends before its check.
LogTarget ReadLogTarget(Platform& sys, const std::string& datapath);

// "FIDO.NET line 7: <text>", or the text alone for the whole file.
std::string WarningText(const ConfigWarning& w);

}  // namespace zantor
