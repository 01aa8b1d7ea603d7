// New stored messages of the export pass, written and named in batches. A
// file is laid out whole in memory; a batch of them is written under
// temporary names "<name>.ZANTOR.EX$" in the area directory, flushed to disk
// together with the intent record that names them (formats/intent_record.h),
// and only then given their numbers, with renames that never replace: a
// mail reader or tosser never sees a part of a message, not even after a
// power cut, and no message already there is ever overwritten. Each rename
// is atomic, so after a stop a temporary still there was never named and
// one gone was, even when a tosser has since sent and deleted the file.
//
// File layout after the 190-byte header (formats/msg_header.h):
//   "\x01TOPT %d\r\n"                          when the addressee has a point
//   "\x01INTL %d:%d/%d %d:%d/%d\r\n"           when its zone is another one
//   "\x01MSGID: %d:%d/%d %08x\r\n"             always: the gateway's address
//   "\x01PID: Zantor 1.00\r\n"                 always
//   "\x01CHRS: %s %d\r\n"                      always: WWIV's character set
//   "\x01TZUTC: %s\r\n"                        always: the zone of date_sent
//   "\x01WWIVGATE: %d %s N%d U%d\r\n"          always
//   "%s: %s [%s] - Node %d\r\n\r\n"            mail: the sending WWIV system
//   body
//   "\r" when the body does not end a line   posts:
//   "--- Zantor 1.00\r"                       the tear line
//   " * Origin: %s (%d:%d/%d)"                 the sending system, the gateway
//   CR LF NUL
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/error.h"
#include "formats/file_names.h"
#include "formats/intent_record.h"
#include "platform/platform.h"

namespace zantor {

struct Area;
struct ConvertedMessage;
struct NetHeader;
struct RunState;

// The whole file for the packet message `header` converted into `m` for
// `area`: its
// header, control lines, body and, for a post, tear and origin lines, with
// `serial` in its MSGID. `image` keeps its capacity between messages.
void BuildMsgFile(const RunState& rs, const Area& area, const NetHeader& header,
                  const ConvertedMessage& m, uint32_t serial, std::string& image);

// One file of a batch, and the packet message it carries.
struct OutFile {
  uint32_t entry = 0;       // in the packet index
  int64_t offset = 0;       // of the message's header in the packet
  uint32_t header_crc = 0;  // MarkedHeaderCrc of that header
  std::string image;
};

// The files of one directory that a batch left out, because one of them
// could not be written (a full disk, a write error, a directory made
// unwritable): their messages stay unmarked in the packet.
struct LeftOut {
  std::string path;               // the file that failed, as it is on disk
  std::string reason;             // the system's reason
  std::vector<uint32_t> entries;  // the packet messages of the files left out
};

class MsgFileWriter {
 public:
  // `names`: the case of the intent record's name in the data path.
  MsgFileWriter(Platform& sys, NameCase names) : sys_(sys), names_(names) {}

  // True when files of the batch go to `dir` (an area's Path) already: the
  // batch is written before another area over that directory begins, so
  // that its numbering sees them.
  bool Holds(const std::string& dir);
  // Starts numbering in `dir` (the area's Path) after the highest number
  // found there, with the letter case of that file's extension (Unix
  // FidoNet tools see only "<n>.msg" beside their own lower-case files),
  // and removes a temporary file an earlier version may have left there.
  // The directory is resolved once: every file of the area is made from
  // that name, so only its last part is ever looked up. Says why, when the
  // area can take no file at all: its directory cannot be written, or its
  // numbers have run out (FullReason).
  std::optional<std::string> BeginArea(const std::string& dir);
  std::string FullReason() const;
  // Adds `file` to the batch as the area's next number; false, and nothing
  // added, when the area can take no more (StopReason).
  bool Add(OutFile file);
  // Why Add refused: the area's numbers have run out, or one of its files
  // could not be written earlier in the run.
  std::string StopReason() const;
  // The current area's directory, as it is on disk.
  const std::string& AreaDir() const { return dir_; }
  bool empty() const { return files_.empty(); }
  size_t size() const { return files_.size(); }
  size_t bytes() const { return bytes_; }

  // Writes the batch, of any number of areas, and names it durably:
  //  1. the intent record, ZANTOR.OUT in `datapath`, naming each file's
  //     temporary name, final name, size and checksum and its message in
  //     `packet`;
  //  2. each file, under its temporary name;
  //  3. one flush of the file systems: record, files and their entries,
  //     then the record's NAMING line, flushed;
  //  4. each file renamed to its number (a number taken meanwhile: the rest
  //     of its area are numbered after it, the record written again first);
  //  5. the directories flushed (one flush of the file systems for several).
  // A file that cannot be written in step 2 leaves its directory out: the
  // directory's files of the batch are removed, the record is written again
  // without them before anything is flushed, the rest of the batch goes on,
  // and the directory takes no more files this run. Returns what was left
  // out; batch() then holds the files written.
  // Throws FatalError ("Can't write to %s\n") when another step fails;
  // until step 4 the batch's files are removed then, after it they stay
  // with the record for the next run's recovery (RecoverExport).
  std::vector<LeftOut> WriteBatch(const std::string& datapath, const std::string& packet);
  const std::vector<OutFile>& batch() const { return files_; }
  // Once the batch's marks are on disk: the record goes, the batch empties.
  void DropBatch(const std::string& datapath);

 private:
  struct Dir {
    std::string resolved;
    bool lower_case;
  };
  struct Slot {
    size_t dir;  // in dirs_
    uint32_t number;
  };
  std::string NameFor(size_t dir, uint32_t number) const;
  bool WriteFile(size_t k, int& code);
  std::vector<LeftOut> WriteFiles();
  void LeaveOut(const std::vector<LeftOut>& left_out, const std::string& datapath);
  void DropFilesOf(const std::vector<bool>& failed);
  bool WriteIntent(const std::string& path);
  bool FlushBatch(const std::string& datapath);
  void NameFiles(const std::string& datapath);
  void FlushNames();
  void Renumber(size_t from, const std::string& datapath);
  [[noreturn]] void Abandon(const FatalError& error);

  Platform& sys_;
  NameCase names_;
  // The current area.
  std::string dir_;      // its directory, resolved
  uint32_t number_ = 1;  // the highest number taken
  bool lower_case_ = false;
  std::optional<size_t> area_dir_;  // its place in dirs_, once it has files there
  // Why a file of its directory could not be written, when one could not.
  std::optional<std::string> area_failure_;
  // The directories (resolved) a file of which could not be written this
  // run, and why.
  std::vector<std::pair<std::string, std::string>> failed_dirs_;
  // The batch.
  std::vector<Dir> dirs_;
  std::vector<OutFile> files_;
  std::vector<Slot> slots_;
  size_t bytes_ = 0;
  IntentRecord intent_;
  std::string record_;  // the batch's intent record, ZANTOR.OUT
};

}  // namespace zantor
