// New stored messages of the export pass. A file is laid out whole in
// memory, written under the temporary name ZANTOR.EX$ in the area
// directory, and only then given its number, with a rename that never
// replaces: a mail reader or tosser never sees a part of a message, and no
// message already there is ever overwritten.
//
// File layout after the 190-byte header (formats/msg_header.h):
//   "\x01TOPT %d\r\n"                          when the addressee has a point
//   "\x01INTL %d:%d/%d %d:%d/%d\r\n"           when its zone is another one
//   "\x01WWIVGATE: %d %s N%d U%d\r\n"          always
//   "%s: "                                     network name, before an origin
//   "%s [%s] - Node %d\r\n\r\n"                origin: the sending WWIV system
//   body, then CR LF NUL
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zantor {

class Platform;
struct MsgHeader;
struct RunState;

// The whole file for the message just converted: `msg`, the first `n`
// bytes of rs.MBuf and the lines that rs (Zone, Point, FNet, FNode, header,
// the node list) calls for. `image` keeps its capacity between messages.
void BuildMsgFile(RunState& rs, const MsgHeader& msg, int32_t n, std::string& image);

class MsgFileWriter {
 public:
  explicit MsgFileWriter(Platform& sys) : sys_(sys) {}

  // Starts numbering in `dir` (the area's Path) after the highest number
  // found there, with the letter case of that file's extension (Unix
  // FidoNet tools see only "<n>.msg" beside their own lower-case files),
  // and removes a temporary file an interrupted run may have left there.
  // The directory is resolved once: every file of the area is made from
  // that name, so only its last part is ever looked up.
  void BeginArea(const std::string& dir);

  // Writes `image` as the next free number of the area. Throws FatalError
  // ("Can't write to %s\n", the name built from the area's Path) when the
  // file cannot be created, written or named.
  void Write(const std::string& image);

  // Flushes the entries of every directory written to; the name (as
  // configured) of the first that fails, or "" when all are on disk.
  std::string SyncDirs();

 private:
  std::string NameFor(int16_t number) const;
  std::string ShownName(int16_t number) const;
  [[noreturn]] void AreaFull();
  [[noreturn]] void CantWrite(int16_t number);

  Platform& sys_;
  std::string path_;  // the area's directory as configured, for messages
  std::string dir_;   // the same, resolved
  std::string temp_;
  int16_t number_ = 1;
  bool lower_case_ = false;
  struct WrittenDir {
    std::string resolved;
    std::string shown;
  };
  std::vector<WrittenDir> written_dirs_;
};

}  // namespace zantor
