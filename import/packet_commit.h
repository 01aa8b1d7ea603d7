// The inbound packet of one import pass, and the commit that delivers it
// without losing or doubling a message whatever stops the run, a kill or a
// power cut:
//
//  1. The messages are written to ZANTOR.PKT in the data path, a name the
//     WWIV side never picks up, and the journal entry of each file taken
//     (formats/journal_record.h: its size, header checksum and text) to ZANTOR.JN$,
//     as the pass goes.
//  2. At the end of the pass ZANTOR.PKT is flushed to disk and closed. The
//     journal gets the stamps still pending from earlier runs and its
//     trailer, naming the packet's final name P<n>.NET (n the smallest free
//     of 1..10); it is flushed and renamed over ZANTOR.JNL, and the
//     directory flushed, before anything else happens.
//  3. ZANTOR.PKT takes its name with a rename that never replaces; a name
//     that appeared meanwhile makes it try the next one, with the journal
//     renumbered first. The directory is flushed.
//  4. Each file is stamped in place (import/stamp.h), an unchanged one from
//     its text read back from the journal, then one flush makes
//     all the stamps durable. The journal goes, or keeps, as pending, the
//     stamps that could not be written: they block nothing else, and each
//     later run tries them again.
//
// A run that finds a journal (RecoverImport) knows from ZANTOR.PKT where the
// last one stopped: gone (or the same file as P<n>.NET, when the platform
// renamed through a hard link) means step 3 happened, and every stamp of the
// journal is written again from the journal's texts (a file that someone
// else changed meanwhile is left as it is, with a line saying so); still
// there means it did not, and packet and journal are discarded, nothing
// having been delivered or stamped, save the pending stamps, which are
// tried again either way. A journal that does not decode was damaged after
// it took its name: it stays, with ZANTOR.PKT, and the import does not run
// (RunState::journal_damaged) until the sysop settles it.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/durable.h"
#include "core/packet_names.h"
#include "formats/file_names.h"
#include "formats/journal_record.h"
#include "import/stamp.h"

namespace zantor {

class File;
struct RunState;

// The stamps pending from earlier runs, into `due`: every entry of a journal
// that holds nothing else. False when the journal there still has a
// delivery to finish or to undo (RecoverImport could not settle it).
bool PendingStamps(RunState& rs, std::vector<JournalEntry>& due);

// The part of a delivery that concerns the mailer's inbound
// (import/packet_import.h): the files whose messages the packet carries,
// removed (or renamed aside) once it is delivered; the packet of the
// messages no area takes, named then; the dupe ring's append, made then.
// The journal holds it all before the packet takes its name, so a stop
// anywhere after finishes it, and a stop before undoes it.
struct InboundPart {
  std::vector<JournalTaken> taken;
  std::optional<JournalKept> kept;
  std::optional<JournalRing> ring;
  bool empty() const { return taken.empty() && !kept && !ring; }
};

// Finishes the inbound part of a delivery (`delivered`) or undoes it: the
// ring's append completed or cut back, the kept packet named or removed,
// each taken file removed or renamed aside when it is still the file of
// its size and checksum (else left, with a line). False, with a line, when
// a step failed: the journal must then stay for the next run.
bool FinishInbound(RunState& rs, const InboundPart& part, bool delivered);

class InboundPacket {
 public:
  explicit InboundPacket(RunState& rs);
  ~InboundPacket();

  // Creates ZANTOR.PKT and ZANTOR.JN$; throws FatalError when it cannot.
  void Create();
  // Adds bytes of the current message; EndMessage writes them out once
  // enough have gathered. A write error discards the packet and throws.
  void Append(const void* data, size_t size);
  void EndMessage();
  // The journal entry of a file taken: `dir` + `name`, the node its stamp
  // names, its size and header checksum as read, and its text.
  void JournalStamp(std::string_view dir, std::string_view name, int16_t node, int64_t size,
                    uint32_t header_crc, const uint8_t* text, size_t n);
  // Delivers the packet and stamps the files of `stamps` (steps 1 to 4
  // above), keeping the stamps `due` from earlier runs pending. Does nothing
  // when the packet was never created or was discarded.
  void Commit(const StampList& stamps, const std::vector<JournalEntry>& due);
  // The inbound part the commit carries; set before Commit.
  void SetInbound(InboundPart part) { inbound_ = std::move(part); }
  // Whether the packet was made (Create).
  bool created() const { return packet_.is_open(); }

 private:
  void Flush();
  bool FlushJournal();
  [[noreturn]] void Fail(const FatalError& error);
  bool Discard();
  bool NameJournal(int packet);
  bool RenumberJournal(int packet);
  void StampDelivered(const StampList& stamps);

  RunState& rs_;
  std::string datapath_;
  StagedFile packet_;  // ZANTOR.PKT
  std::string journal_;
  StagedFile journal_file_;  // ZANTOR.JN$, renamed to journal_
  std::vector<uint8_t> out_;
  std::string journal_out_;
  uint32_t journal_written_crc_ = 0;  // of the journal's bytes written out
  size_t journal_entries_ = 0;
  bool journal_named_ = false;  // ZANTOR.JNL is this pass's journal
  std::string trailer_;
  const std::vector<JournalEntry>* due_ = nullptr;
  size_t messages_ = 0;  // written to ZANTOR.PKT
  InboundPart inbound_;
};

}  // namespace zantor
