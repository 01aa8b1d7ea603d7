// Debian's crashmail as the FidoNet peer of the gateway: a tosser system in
// a directory of its own (configuration, inbound, outbound, *.msg areas),
// crashwrite to make incoming mail, and readers of the stored messages it
// writes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/support.h"

namespace zantor::test {

// The full name of a program found on PATH, or "" when there is none.
std::string FindProgram(const std::string& name);

// One crashmail system at FidoNet address `aka`, its areas under `root`:
// NETMAIL in netmail/, echomail ECHO.ONE in echo1/ and ECHO.TWO in echo2/
// (both linked to `link`), BAD in bad/. `settings` are more configuration
// lines (routing, highwater marks), `netmail` lines of the NETMAIL area;
// `password` the packet password of the link, checked on TOSS and written
// into the packets made for it.
class CrashmailSystem {
 public:
  CrashmailSystem(std::filesystem::path root, const std::string& aka, const std::string& link,
                  const std::string& settings, const std::string& netmail = "",
                  const std::string& password = "");
  std::string Dir(const std::string& name) const { return (root_ / name).string(); }
  std::string Log() const;
  // TOSSDIR of `dir` without security checks, as for crashwrite's packets.
  void TossDir(const std::string& dir) const;
  // TOSS of the inbound directory, with the security checks of its nodes.
  void Toss() const;
  void Scan() const;
  // The packets a scan left for the link, by full name.
  std::vector<std::string> Packets() const;

 private:
  void Run(const std::vector<std::string>& args) const;

  std::filesystem::path root_;
};

// A message made by crashwrite into a packet in `dir`: netmail when `area`
// is empty. The text's lines end with LF.
struct CrashWrite {
  std::string from_name, from_addr, to_name, to_addr, subject, area, origin, text;
  // `password`: the packet's.
  void Into(const std::string& dir, const std::string& password = "") const;
};

// The fields of a stored message as a tosser wrote it (text fields up to
// their NUL).
struct StoredFields {
  std::string from, to, subject, date;
  uint16_t dest_node = 0, orig_node = 0, orig_net = 0, dest_net = 0;
  // Offsets 176 to 183, which crashmail fills with the destination zone,
  // origin zone, destination point and origin point.
  uint16_t dest_zone = 0, orig_zone = 0, dest_point = 0, orig_point = 0;
  uint16_t reply_to = 0, attribute = 0;
  std::string text;  // from offset 190 to the end of the file
};
StoredFields ReadStored(const std::string& path);

// The stored messages of an area directory, by file name.
std::vector<std::string> MsgFiles(const std::string& dir);

}  // namespace zantor::test
