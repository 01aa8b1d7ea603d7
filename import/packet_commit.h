// The inbound packet of one import pass, and the commit that delivers it
// without losing or doubling a message whatever stops the run:
//
//  1. The messages are written to ZANTOR.PKT in the data path, a name the
//     WWIV side never picks up; at the end of the pass it is flushed to disk
//     and closed.
//  2. The journal (import/journal.h) names the packet's final name P<n>.NET
//     (n the smallest free of 1..10) and every file to stamp; it is made
//     durable before anything else happens.
//  3. ZANTOR.PKT takes its name with a rename that never replaces; a name
//     that appeared meanwhile makes it try the next one, with the journal
//     updated first. The directory is flushed.
//  4. The listed files are stamped (import/stamp.h: stamped copies written,
//     one flush for all of them, each renamed over its original); the area
//     directories are flushed; the journal is deleted.
//
// A run that finds a journal (RecoverImport) knows from ZANTOR.PKT where the
// last one stopped: gone (or the same file as P<n>.NET, when the platform
// renamed through a hard link) means step 3 happened and the stamps are
// finished (copies an interrupted step 4 left are removed, and every listed
// file not stamped yet is stamped); still there means it did not, and
// packet and journal are discarded, nothing having been delivered or
// stamped.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "import/journal.h"

namespace zantor {

class File;
struct RunState;

inline constexpr const char* kPacketTemp = "ZANTOR.PKT";
inline constexpr const char* kJournalName = "ZANTOR.JNL";
inline constexpr const char* kJournalTemp = "ZANTOR.JN$";
inline constexpr int kPacketNames = 10;  // P1.NET .. P10.NET

// "<datapath>/P<n>.NET".
std::string PacketName(const std::string& datapath, int n);
// The smallest n from `from` to 10 for which P<n>.NET does not exist; 0
// when there is none.
int FirstFreePacket(RunState& rs, const std::string& datapath, int from = 1);
// The message for "no packet name free"; the run ends with status 255.
void ReportNoPacketName(RunState& rs);

class InboundPacket {
 public:
  InboundPacket(RunState& rs, std::string datapath);
  ~InboundPacket();

  // Creates ZANTOR.PKT; throws FatalError when it cannot.
  void Create();
  // Adds bytes of the current message; EndMessage writes them out once
  // enough have gathered. A write error discards the packet and throws.
  void Append(const void* data, size_t size);
  void EndMessage();
  // Delivers the packet and stamps the files of `stamps` (steps 1 to 4
  // above). Does nothing when the packet was never created or was
  // discarded.
  void Commit(const StampList& stamps);

 private:
  void Flush();
  [[noreturn]] void Fail(const std::string& name);
  bool WriteJournal(int packet, const StampList& stamps);
  bool DropJournalThenPacket();

  RunState& rs_;
  std::string datapath_;
  std::string temp_;
  std::string journal_;
  std::unique_ptr<File> file_;
  std::vector<uint8_t> out_;
};

}  // namespace zantor
