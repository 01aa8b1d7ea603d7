// New stored messages of the export pass, written and named in batches. A
// file is laid out whole in memory and written at once under its temporary
// name "<name>.ZANTOR.EX$" in the area directory; the batch keeps only what
// naming it and marking its message need. At the end of a batch the intent
// record that names every file (formats/intent_record.h) is written as
// ZANTOR.OU$, record and files go to disk together with one flush, the
// record takes its name ZANTOR.OUT, and only then do the files
// take their numbers, with renames that never replace: a mail reader or
// tosser never sees a part of a message, not even after a power cut, and no
// message already there is ever overwritten. Each rename is atomic, so
// after a stop a temporary still there was never named and one gone was,
// even when a tosser has since sent and deleted the file. A temporary no
// record names (a stop before the record was written) was never named
// either; the next batch to begin in its directory removes it.
//
// File layout after the 190-byte header (formats/msg_header.h):
//   "\x01TOPT %d\r\n"                          when the addressee has a point
//   "\x01INTL %d:%d/%d %d:%d/%d\r\n"           mail, always: destination, origin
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
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.h"
#include "formats/file_names.h"
#include "formats/intent_record.h"
#include "platform/platform.h"

namespace zantor {

class StagedFile;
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

// One file for the batch as the pass hands it over: the packet message it
// carries and its bytes (BuildMsgFile's image).
struct OutFile {
  uint32_t entry = 0;       // in the packet index
  int64_t offset = 0;       // of the message's header in the packet
  uint32_t header_crc = 0;  // MarkedHeaderCrc of that header
  uint32_t text_crc = 0;    // CRC-32 of its text (TextCrcAt)
  std::string_view image;
};

// A file of the batch, written under its temporary name: what its entry in
// the intent record, its names and its mark need, and no more, so a batch
// of many thousand files stays small. The two numbers differ only when its
// own was taken meanwhile.
struct BatchFile {
  int64_t offset = 0;
  int64_t size = 0;
  uint32_t entry = 0;
  uint32_t header_crc = 0;
  uint32_t text_crc = 0;
  uint32_t crc = 0;     // of the file's bytes
  uint16_t dir = 0;     // in the batch's directories
  uint16_t number = 0;  // the number it takes
  uint16_t temp = 0;    // the number of its temporary name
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
  // Files a batch holds at most (written or left out): the batch is written
  // once full. One flush of the file systems and one of the names per batch
  // whatever its size, so the larger the fewer; a file costs the batch some
  // 40 bytes.
  static constexpr size_t kBatchFiles = 16384;

  // `names`: the case of the intent record's name in the data path;
  // `working_dir`: the run's, in which relative directories are taken, so
  // that the record names every file by an absolute path.
  MsgFileWriter(Platform& sys, NameCase names, std::string working_dir = "")
      : sys_(sys), names_(names), working_dir_(std::move(working_dir)) {}

  // True when files of the batch go to `dir` (an area's Path) already: the
  // batch is written before another area over that directory begins, so
  // that its numbering sees them.
  bool Holds(const std::string& dir);
  // Starts numbering in `dir` (the area's Path) after the highest number
  // found there, with the letter case of that file's extension (Unix
  // FidoNet tools see only "<n>.msg" beside their own lower-case files),
  // and removes every temporary file of the gateway's there: none belongs
  // to a batch (the directory is not in the batch, and the recovery has
  // settled every record), so each was never named. The directory is
  // resolved once: every file of the area is made from that name, so only
  // its last part is ever looked up. Says why, when the area can take no
  // file at all: its directory cannot be written, or its numbers have run
  // out (FullReason).
  std::optional<std::string> BeginArea(const std::string& dir);
  std::string FullReason() const;
  // Writes `file` under its temporary name as the area's next number; false,
  // and nothing done, when the area can take no more (StopReason). A file
  // that cannot be written leaves its directory out of the batch: the
  // directory's temporaries of the batch are removed, and its files, this
  // one and those added after it, are only listed, to be reported by
  // WriteBatch; it takes no more files this run.
  bool Add(const OutFile& file);
  // Why Add refused: the area's numbers have run out, or one of its files
  // could not be written earlier in the run.
  std::string StopReason() const;
  // The current area's directory, as it is on disk.
  const std::string& AreaDir() const { return dir_; }
  // Nothing in the batch, written or left out.
  bool empty() const { return files_.empty() && left_out_.empty(); }
  bool full() const { return added_ >= kBatchFiles; }
  size_t size() const { return files_.size(); }

  // Names the batch, of any number of areas, durably:
  //  1. the intent record, ZANTOR.OU$ in `datapath`, naming each file's
  //     temporary name, final name, size and checksum and its message in
  //     `packet`;
  //  2. one flush of the file systems: files, record and their entries,
  //     then the record renamed to ZANTOR.OUT and the data path flushed;
  //  3. each file renamed to its number (a number taken meanwhile: the rest
  //     of its area are numbered after it, the record written again first);
  //  4. the directories flushed (one flush of the file systems for several).
  // Returns the directories left out (Add); batch() then holds the files
  // written, and those directories take no more files this run.
  // Throws FatalError ("Can't write to %s\n") when a step fails; until step
  // 3 the batch's files are removed then, after it they stay with the
  // record for the next run's recovery (RecoverExport).
  std::vector<LeftOut> WriteBatch(const std::string& datapath, const std::string& packet);
  const std::vector<BatchFile>& batch() const { return files_; }
  // Once the batch's marks are on disk: the record goes, the batch empties.
  void DropBatch(const std::string& datapath);
  // On the way out after a failure: a batch not yet being named leaves
  // nothing behind, neither its temporaries nor its record. Never throws.
  void DiscardUnnamed();

 private:
  struct Dir {
    std::string resolved;
    bool lower_case;
    std::optional<size_t> left_out;  // in left_out_, once a file failed
  };
  std::string NameFor(size_t dir, uint32_t number) const;
  std::string NameOf(const BatchFile& f) const { return NameFor(f.dir, f.number); }
  std::string TempOf(const BatchFile& f) const;
  bool WriteFile(const std::string& temp, std::string_view image, int& code);
  void LeaveOut(size_t dir, std::string path, std::string reason);
  std::vector<LeftOut> TakeLeftOut();
  void ClearBatch();
  bool WriteIntent(StagedFile& record);
  std::string IntentBytes() const;
  IntentEntry EntryOf(const BatchFile& f) const;
  bool FlushBatch(const std::string& datapath, const std::string& record);
  void NameFiles(const std::string& datapath);
  void FlushNames();
  void Renumber(size_t from, const std::string& datapath);
  [[noreturn]] void Abandon(const FatalError& error);

  Platform& sys_;
  NameCase names_;
  std::string working_dir_;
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
  std::vector<BatchFile> files_;
  std::vector<LeftOut> left_out_;
  size_t added_ = 0;     // files added, written or left out
  bool naming_ = false;  // its renames have begun
  std::string packet_;   // the packet of its messages
  std::string datapath_;
  std::string record_;  // the batch's intent record, ZANTOR.OUT
};

}  // namespace zantor
