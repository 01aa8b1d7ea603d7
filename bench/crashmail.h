// crashmail, the FidoNet tosser the gateway runs beside, on the same
// messages as the gateway's passes: its TOSS of a packet holding the
// messages the export wrote, and its SCAN of copies of the stored messages
// the import reads. Its system is a directory of its own, at FidoNet
// 1:100/9 with the gateway (1:100/5) as its only link; one *.msg area per
// area of the gateway's data path, named after its directory.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "harness.h"

namespace zantor_bench {

// The full name of crashmail on PATH, or "" when it is not installed.
std::string CrashmailProgram();

class CrashmailSystem {
 public:
  // Creates the system under `root` (which must not exist yet) with an
  // area for each of the gateway's area directories `dirs`.
  CrashmailSystem(std::string root, const std::vector<std::string>& dirs);
  // The gateway's stand-in on its packets: at 1:100/5, the uplink 1:100/1
  // its link with the packet password, an area for each of the gateway's
  // area directories (`tags`: directory to echo tag, "" for the mail area)
  // under that tag. TOSS takes the packets in its inbound, "in".
  CrashmailSystem(std::string root, const std::map<std::string, std::string>& tags);
  std::string Inbound() const { return root_ + "/in"; }

  // The toss's input: one packet from the gateway in the inbound directory,
  // holding each *.MSG of `dirs` in turn, its text and header fields as
  // they stand, the posts with their area's AREA line. Mail is addressed to
  // crashmail's own address, so that it is stored and not routed on: its
  // INTL and TOPT lines are left out.
  void PackForToss(const std::vector<std::string>& dirs) const;
  // The scan's input: a copy of each *.MSG of `dirs` in its area, named
  // "<n+1>.msg" (crashmail passes over 1.msg, its highwater mark's place)
  // and marked Local and not Sent, as a tosser wants a message to send.
  void CopyForScan(const std::vector<std::string>& dirs) const;

  // Runs "crashmail SETTINGS <prefs> <command>"; the console output goes
  // to `output`.
  ChildRun Run(const std::string& command, const std::string& output) const;

  // Stored messages the toss left in the areas; -1 when any went to BAD.
  long Tossed() const;
  // Messages in the packets the scan made for the gateway.
  long Scanned() const;

 private:
  std::string AreaDir(const std::string& gateway_dir) const;
  // Its directories and the configuration up to the areas.
  std::string Prefs(const std::string& aka, const std::string& link,
                    const std::string& password) const;

  std::string root_;
  std::vector<std::string> areas_;  // crashmail's area directories
};

}  // namespace zantor_bench
