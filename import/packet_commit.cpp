#include "import/packet_commit.h"

#include <cstdint>
#include <cstring>
#include <unordered_set>

#include "core/durable.h"
#include "core/error.h"
#include "core/run_state.h"
#include "formats/checksum.h"
#include "formats/control_lines.h"
#include "formats/msg_header.h"
#include "formats/text.h"
#include "import/dupe_ring.h"
#include "import/import.h"
#include "import/packet_import.h"
#include "platform/byte_reader.h"
#include "platform/case_index.h"
#include "platform/platform.h"
#include "platform/read_file.h"

namespace zantor {

namespace {

// Messages and journal entries gather in memory and reach their files in
// writes of about this size, so a pass of many small messages makes few
// write calls.
constexpr size_t kFlushAt = size_t{256} * 1024;

// A failure that ends no run: the line is printed, the run goes on and ends
// with status 255.
void ReportCantWrite(RunState& rs, const std::string& name) {
  ReportError(rs, WriteFailure(rs.sys, name).message());
  rs.run_failed = true;
}

// A status query that fails reads as absence, so a name counts as gone only
// when it will not open either: taking a journal or a packet for absent
// when it is not would stamp messages never delivered, or drop the stamps
// of delivered ones.
bool Gone(Platform& sys, const std::string& path) {
  return !sys.Stat(path).exists && !OpenOwnFile(sys, path);
}

// The journal's bytes into `bytes`; false when there is no journal. One
// that is there but cannot be read stops the run and stays for the next.
bool ReadJournalFile(Platform& sys, const std::string& path, std::string& bytes) {
  return ReadOwnRecord(sys, path, bytes);
}

// `bytes` as the whole journal: written as ZANTOR.JN$, flushed, renamed over
// ZANTOR.JNL, the directory flushed (durable steps (1) to (4)).
bool ReplaceJournal(Platform& sys, const std::string& datapath, NameCase names,
                    std::string_view bytes) {
  return ReplaceFile(sys, InDataPath(datapath, kJournalFile, names),
                     InDataPath(datapath, kJournalTemp, names), bytes, datapath);
}

// The stamps still to be made become the journal, as pending; with none
// left the journal goes.
bool KeepPending(Platform& sys, const std::string& datapath, NameCase names,
                 std::vector<JournalEntry> keep) {
  // The journal's removal is made durable before anything else changes in
  // the data path: a ZANTOR.PKT deleted next must never outlive it on disk,
  // or the journal would read as a delivered packet.
  if (keep.empty()) return RemoveDurably(sys, InDataPath(datapath, kJournalFile, names), datapath);
  Journal journal;
  journal.entries = std::move(keep);
  for (JournalEntry& e : journal.entries) e.due = true;
  return ReplaceJournal(sys, datapath, names, EncodeJournal(journal));
}

// One line for a stamp not made; a file that cannot be written keeps the
// run's status at 255 until its stamp is made.
void ReportStamp(RunState& rs, const std::string& path, StampResult result) {
  if (result == StampResult::kFailed) ReportCantWrite(rs, path);
  if (result == StampResult::kChanged) {
    rs.report.WarningAsIs(Sprintf("%s changed since it was imported: not stamped\n", path.c_str()));
  }
  if (result == StampResult::kUnsettled) {
    rs.report.Note(
        Sprintf("%s changed in the last %lld seconds: its stamp is left for the next run\n",
                path.c_str(), static_cast<long long>(rs.settle_seconds)));
  }
}

// An entry of the earlier journal form: its stamped copy, if one is left,
// removed, and its size, header checksum and text taken from the file; a
// file already stamped, gone or not a stored message gets size 0 (nothing
// to do). False when the file is there but cannot be read.
bool TakeEarlierEntry(Platform& sys, JournalEntry& e, std::vector<uint8_t>& buf) {
  sys.Delete(e.path + kStampTempSuffix);
  e.size = 0;
  std::unique_ptr<File> file = sys.Open(e.path, OpenMode::kRead);
  if (!file) return !sys.Stat(e.path).exists;
  if (!ReadFile(*file, buf)) return false;
  const std::string line = WwivgateStampLine(e.node);
  if (buf.size() < kMsgHeaderSize ||
      (buf.size() >= kMsgHeaderSize + line.size() &&
       std::memcmp(buf.data() + kMsgHeaderSize, line.data(), line.size()) == 0)) {
    return true;
  }
  e.size = static_cast<int64_t>(buf.size());
  e.header_crc = Crc32(buf.data(), kMsgHeaderSize);
  e.text.assign(reinterpret_cast<const char*>(buf.data()) + kMsgHeaderSize,
                buf.size() - kMsgHeaderSize);
  e.earlier = false;
  return true;
}

// Whether a file of the mailer's inbound is still the one of `size` and
// checksum `crc`: read whole to tell, so a failed status query never reads
// as another file.
enum class Sameness { kSame, kOther, kUnreadable };
Sameness StillTheFile(Platform& sys, const std::string& path, int64_t size, uint32_t crc) {
  std::unique_ptr<File> file = sys.Open(path, OpenMode::kReadNoFollow);
  std::string bytes;
  if (!file || !ReadFile(*file, bytes, size)) return Sameness::kUnreadable;
  file->Close();
  const bool same =
      static_cast<int64_t>(bytes.size()) == size && Crc32(bytes.data(), bytes.size()) == crc;
  return same ? Sameness::kSame : Sameness::kOther;
}

// A file whose messages are delivered goes: removed, or renamed aside to the
// first free of its names. One that is not the file read is not ours to
// touch.
bool FinishTaken(RunState& rs, const JournalTaken& t) {
  Platform& sys = rs.sys;
  if (Gone(sys, t.path)) return true;
  const Sameness same = StillTheFile(sys, t.path, t.size, t.crc);
  if (same == Sameness::kUnreadable) {
    ReportError(rs, ReadFailure(sys, t.path).message());
    rs.run_failed = true;
    return false;
  }
  if (same == Sameness::kOther) {
    rs.report.WarningAsIs(
        Sprintf("%s changed since its messages were imported: left as it is\n", t.path.c_str()));
    return true;
  }
  const std::string dir = DirectoryOf(t.path);
  if (t.aside.empty()) {
    StepFailure failure;
    if (RemoveDurably(sys, t.path, dir, &failure)) return true;
    ReportCantWrite(rs, t.path);
    return false;
  }
  if (NameFirstFree(sys, t.path, AsideNames(t.path, ".bad"), dir) < 0) {
    rs.report.WarningAsIs(
        Sprintf("%s: its names for setting aside are taken: left as it is (its messages are "
                "imported)\n",
                t.path.c_str()));
  }
  return true;
}

// The packet of the messages no area takes: named once they are known
// delivered, when its size and checksum prove it the one written; removed
// when they are not.
enum class KeptState { kDone, kMissing, kFailed };

// Whether the kept packet took one of its names: the first that holds its
// bytes.
bool KeptNamed(Platform& sys, const JournalKept& k) {
  const std::string base = k.path.substr(0, k.path.rfind('.'));
  for (const std::string& name : AsideNames(base, ".kept")) {
    if (!Gone(sys, name) && StillTheFile(sys, name, k.size, k.crc) == Sameness::kSame) return true;
  }
  return false;
}

KeptState FinishKept(RunState& rs, const JournalKept& k, bool delivered) {
  Platform& sys = rs.sys;
  if (Gone(sys, k.temp)) {
    // Named already, or lost: then the files it came from must stay.
    return !delivered || KeptNamed(sys, k) ? KeptState::kDone : KeptState::kMissing;
  }
  const std::string dir = DirectoryOf(k.temp);
  if (!delivered) {
    // Never named, so never read by anyone: a temporary of the gateway's.
    StepFailure failure;
    if (RemoveDurably(sys, k.temp, dir, &failure)) return KeptState::kDone;
    ReportCantWrite(rs, k.temp);
    return KeptState::kFailed;
  }
  const Sameness same = StillTheFile(sys, k.temp, k.size, k.crc);
  if (same == Sameness::kUnreadable) {
    ReportError(rs, ReadFailure(sys, k.temp).message());
    rs.run_failed = true;
    return KeptState::kFailed;
  }
  if (same == Sameness::kOther) {
    rs.report.WarningAsIs(
        Sprintf("%s is not the packet of kept messages written: left as it is\n", k.temp.c_str()));
    return KeptState::kMissing;
  }
  const std::string base = k.path.substr(0, k.path.rfind('.'));
  if (NameFirstFree(sys, k.temp, AsideNames(base, ".kept"), dir) < 0) {
    ReportError(rs, Sprintf("%s: no name is free for the messages kept there\n", k.temp.c_str()));
    rs.run_failed = true;
    return KeptState::kFailed;
  }
  return KeptState::kDone;
}

}  // namespace

bool FinishInbound(RunState& rs, const InboundPart& part, bool delivered) {
  try {
    if (part.ring) {
      const DupeAppend append{part.ring->size_before, part.ring->crc_before, part.ring->block};
      SettleDupeAppend(rs.sys, rs.data_path, rs.data_case, append, delivered);
    }
    const KeptState kept = part.kept ? FinishKept(rs, *part.kept, delivered) : KeptState::kDone;
    if (kept == KeptState::kFailed) return false;
    if (!delivered) return true;
    if (kept == KeptState::kMissing) {
      // The messages no area took are in no file but the ones they came
      // from, which therefore stay: the next run reads them again, and the
      // dupe ring drops what was delivered.
      rs.report.WarningAsIs(
          Sprintf("%s is gone: the packets it came from are left in the inbound\n",
                  part.kept->temp.c_str()));
      return true;
    }
    for (const JournalTaken& t : part.taken) {
      if (!FinishTaken(rs, t)) return false;
    }
  } catch (const FatalError& e) {
    ReportError(rs, e.message());
    rs.run_failed = true;
    return false;
  }
  return true;
}

bool PendingStamps(RunState& rs, std::vector<JournalEntry>& due) {
  due.clear();
  std::string bytes;
  if (!ReadJournalFile(rs.sys, InDataPath(rs.data_path, kJournalFile, rs.data_case), bytes)) {
    return true;
  }
  Journal journal;
  if (!DecodeJournal(bytes, journal) || journal.packet != 0 || journal.holds_inbound()) {
    return false;
  }
  due = std::move(journal.entries);
  return true;
}

InboundPacket::InboundPacket(RunState& rs)
    : rs_(rs),
      datapath_(rs.data_path),
      packet_(rs.sys, InDataPath(datapath_, kPacketTemp, rs.data_case)),
      journal_(InDataPath(datapath_, kJournalFile, rs.data_case)),
      journal_file_(rs.sys, InDataPath(datapath_, kJournalTemp, rs.data_case)) {}

InboundPacket::~InboundPacket() = default;

void InboundPacket::Create() {
  // Created new, never opened (4): a left-over name might be a link to a
  // packet the WWIV side has not taken yet.
  if (!packet_.Create()) throw packet_.Error();
  if (!journal_file_.Create()) Fail(journal_file_.Error());
  journal_out_ = JournalTitle();
  journal_written_crc_ = 0;
}

void InboundPacket::Append(const void* data, size_t size) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  out_.insert(out_.end(), p, p + size);
}

void InboundPacket::EndMessage() {
  ++messages_;
  if (out_.size() >= kFlushAt) Flush();
}

void InboundPacket::JournalStamp(std::string_view dir, std::string_view name, int16_t node,
                                 int64_t size, uint32_t header_crc, const uint8_t* text, size_t n) {
  EncodeJournalEntry(journal_out_, false, node, size, header_crc, dir, name,
                     std::string_view(reinterpret_cast<const char*>(text), n));
  ++journal_entries_;
  if (journal_out_.size() >= kFlushAt && !FlushJournal()) Fail(journal_file_.Error());
}

bool InboundPacket::FlushJournal() {
  if (journal_out_.empty()) return true;
  const bool ok = journal_file_.Write(journal_out_);
  journal_written_crc_ = Crc32(journal_out_.data(), journal_out_.size(), journal_written_crc_);
  journal_out_.clear();
  return ok;
}

void InboundPacket::Flush() {
  if (out_.empty()) return;
  if (!packet_.Write(out_.data(), out_.size())) Fail(packet_.Error());
  out_.clear();
}

void InboundPacket::Fail(const FatalError& error) {
  packet_.Abandon();
  out_.clear();
  Discard();
  throw error;
}

// Before the rename nothing is delivered. The journal goes back to the
// stamps pending before this pass first, so that a stop in between never
// leaves this pass's journal without its ZANTOR.PKT (which would read as
// "delivered").
bool InboundPacket::Discard() {
  journal_out_.clear();
  journal_file_.Remove();
  if (journal_named_) {
    static const std::vector<JournalEntry> kNone;
    if (!KeepPending(rs_.sys, datapath_, rs_.data_case, due_ ? *due_ : kNone)) return false;
    journal_named_ = false;
  }
  if (inbound_.kept) rs_.sys.Delete(inbound_.kept->temp);
  return packet_.Remove();
}

// The pending stamps and the trailer end the journal, which is flushed and
// takes its name; false when the naming fails (a failed write of the
// journal stops the run with its own error).
bool InboundPacket::NameJournal(int packet) {
  for (const JournalEntry& e : *due_) {
    EncodeJournalEntry(journal_out_, true, e.node, e.size, e.header_crc, "", e.path, e.text);
    ++journal_entries_;
    if (journal_out_.size() >= kFlushAt && !FlushJournal()) Fail(journal_file_.Error());
  }
  for (const JournalTaken& t : inbound_.taken) {
    EncodeJournalTaken(journal_out_, t);
    ++journal_entries_;
  }
  if (inbound_.kept) {
    EncodeJournalKept(journal_out_, *inbound_.kept);
    ++journal_entries_;
  }
  if (inbound_.ring) {
    EncodeJournalRing(journal_out_, *inbound_.ring);
    ++journal_entries_;
  }
  trailer_ = JournalTrailer(packet, journal_entries_,
                            Crc32(journal_out_.data(), journal_out_.size(), journal_written_crc_));
  journal_out_ += trailer_;
  // Whole and on disk before it takes its name (1, 5).
  if (!FlushJournal() || !journal_file_.Finish()) Fail(journal_file_.Error());
  // A rename that reports failure may still have happened: from here on a
  // discard writes the pending journal back in either case.
  journal_named_ = true;
  return journal_file_.Replace(journal_) && journal_file_.FlushDirectory(datapath_);  // (2, 3)
}

// Rare: a packet name taken meanwhile. The journal is written again whole,
// with the next name in its trailer.
bool InboundPacket::RenumberJournal(int packet) {
  std::string bytes;
  if (!ReadJournalFile(rs_.sys, journal_, bytes) || bytes.size() < trailer_.size() ||
      bytes.compare(bytes.size() - trailer_.size(), trailer_.size(), trailer_) != 0) {
    return false;
  }
  bytes.resize(bytes.size() - trailer_.size());
  trailer_ = JournalTrailer(packet, journal_entries_, Crc32(bytes.data(), bytes.size()));
  bytes += trailer_;
  return ReplaceJournal(rs_.sys, datapath_, rs_.data_case, bytes);
}

void InboundPacket::Commit(const StampList& stamps, const std::vector<JournalEntry>& due) {
  if (!packet_.is_open()) return;
  due_ = &due;
  // A pass that took nothing delivers nothing: an empty packet would only
  // take one of the ten names until the WWIV side clears it.
  if (journal_entries_ == 0 && inbound_.empty()) {
    Discard();
    return;
  }
  Flush();
  if (!packet_.Finish()) Fail(packet_.Error());  // (1)

  // Packets of the inbound of which no message goes to WWIV deliver no
  // packet: the journal alone, once named, makes their removal due.
  if (messages_ == 0) {
    if (!NameJournal(0)) Fail(journal_file_.Error());
    packet_.Remove();
    StampDelivered(stamps);
    return;
  }
  int packet = FirstFreePacket(rs_);
  if (packet == 0) {
    Discard();
    ReportNoPacketName(rs_);
    return;
  }
  // The journal, on disk before the packet is named (5).
  if (!NameJournal(packet)) Fail(journal_file_.Error());
  for (;;) {
    const std::string name = InboundPacketPath(datapath_, packet, rs_.data_case);
    const RenameResult result = packet_.Name(name);  // (2)
    if (result == RenameResult::kOk) break;
    // Whether a failed rename happened is for the disk to tell: journal and
    // packet stay as they are, and the next run settles them.
    if (result == RenameResult::kError) throw packet_.Error();
    // Someone took the name meanwhile: never replace it, take the next.
    packet = FirstFreePacket(rs_, packet + 1);
    if (packet == 0) {
      Discard();
      ReportNoPacketName(rs_);
      return;
    }
    if (!RenumberJournal(packet)) throw WriteFailure(rs_.sys, journal_);
  }
  // From here on the packet is delivered; a failure leaves the journal for
  // the next run to finish.
  if (!rs_.sys.SyncDir(datapath_)) {  // (3)
    throw WriteFailure(rs_.sys, InboundPacketPath(datapath_, packet, rs_.data_case));
  }
  StampDelivered(stamps);
}

namespace {

// The texts of the pass's own entries, read back in their order from the
// journal on disk, in large blocks. Each entry's line is checked against
// the one written for it, so a text is never taken from the wrong place,
// and each text against the checksum of the text as read, so a copy
// changed on its way through the disk is never written into a file; once
// one does not read back as written, none after it is given.
class JournalTexts {
 public:
  JournalTexts(Platform& sys, const std::string& journal) : file_(OpenOwnFile(sys, journal)) {
    if (!file_) return;
    reader_ = std::make_unique<ByteReader>(*file_, kFlushAt);
    ok_ = Holds(JournalTitle());
  }

  // The text of the i-th file of `stamps`; nullptr when it cannot be read.
  const std::string* Next(const StampList& stamps, size_t i) {
    if (!ok_) return nullptr;
    line_.clear();
    EncodeJournalEntry(line_, false, stamps.Node(i), stamps.Size(i), stamps.HeaderCrc(i),
                       stamps.DirName(i), stamps.Name(i), "");
    line_.pop_back();  // the text and its line end follow
    ok_ = Holds(line_) && ReadInto(text_, static_cast<size_t>(stamps.Size(i) - kMsgHeaderSize)) &&
          Holds("\n") && Crc32(text_.data(), text_.size()) == stamps.TextCrc(i);
    return ok_ ? &text_ : nullptr;
  }

 private:
  bool ReadInto(std::string& out, size_t n) {
    out.resize(n);
    return reader_->Read(out.data(), static_cast<int64_t>(n)) == static_cast<int64_t>(n);
  }
  bool Holds(std::string_view bytes) { return ReadInto(got_, bytes.size()) && got_ == bytes; }

  std::unique_ptr<File> file_;
  std::unique_ptr<ByteReader> reader_;
  bool ok_ = false;
  std::string line_, text_, got_;
};

}  // namespace

// A file unchanged since it was read takes its stamp and its text from the
// journal without being read again; any other is read and checked in full.
void InboundPacket::StampDelivered(const StampList& stamps) {
  Platform& sys = rs_.sys;
  std::vector<uint8_t> buf;
  std::vector<std::string> written;
  std::unordered_set<std::string> not_made;  // failed or left for a later run
  written.reserve(stamps.size());
  JournalTexts texts(sys, journal_);
  // Without the tosser's busy file, a file changed since it was read and
  // changed this recently may still be being written.
  const int64_t unsettled_from = rs_.tosser_held ? INT64_MAX : sys.Now() - rs_.settle_seconds + 1;
  for (size_t i = 0; i < stamps.size(); ++i) {
    std::string path = stamps.Path(i);
    const StampResult r =
        StampTaken(sys, path, stamps.Node(i), stamps.Size(i), stamps.HeaderCrc(i),
                   stamps.Identity(i), texts.Next(stamps, i), unsettled_from, buf);
    ReportStamp(rs_, path, r);
    if (r == StampResult::kStamped) {
      written.push_back(std::move(path));
    } else if (r == StampResult::kFailed || r == StampResult::kUnsettled) {
      not_made.insert(std::move(path));
    }
  }
  // Until the stamps are on disk the journal stays whole: the next run
  // writes them again (5).
  if (!FlushStamps(sys, written)) return ReportCantWrite(rs_, DirectoryOf(written.front()));
  // The inbound part is finished before the journal goes: until then a
  // stop leaves it for the next run to finish.
  if (!FinishInbound(rs_, inbound_, true)) return;
  std::vector<JournalEntry> keep = *due_;
  if (!not_made.empty()) {
    // The texts of the stamps not made are in the journal alone.
    std::string bytes;
    Journal journal;
    if (!ReadJournalFile(sys, journal_, bytes) || !DecodeJournal(bytes, journal)) {
      return ReportCantWrite(rs_, journal_);
    }
    for (JournalEntry& e : journal.entries) {
      if (!e.due && not_made.count(e.path) != 0) keep.push_back(std::move(e));
    }
  }
  if (!KeepPending(sys, datapath_, rs_.data_case, std::move(keep))) ReportCantWrite(rs_, journal_);
}

namespace {

// What stamping a journal's entries again did: the files written, the
// entries still pending, and whether the journal must be written anew.
struct Restamp {
  std::vector<uint8_t> buf;
  std::vector<std::string> written;
  std::vector<JournalEntry> keep;
  bool changed = false;
};

// Stamps the file of one journal entry. False when an entry of the earlier
// form cannot be completed from its file, which is whole: until it can be
// read the journal stays as it is.
bool RestampEntry(RunState& rs, JournalEntry& e, Restamp& done) {
  if (e.earlier && !TakeEarlierEntry(rs.sys, e, done.buf)) return false;
  if (e.earlier) return true;  // stamped already, or nothing to stamp
  const StampResult r =
      StampInPlace(rs.sys, e.path, e.node, e.size, e.header_crc, &e.text, done.buf);
  ReportStamp(rs, e.path, r);
  if (r == StampResult::kStamped) done.written.push_back(e.path);
  if (r == StampResult::kFailed) {
    done.keep.push_back(std::move(e));
  } else {
    done.changed = true;
  }
  return true;
}

}  // namespace

namespace {

// What the recovery did, in one line.
void SayRecovered(RunState& rs, const Journal& journal, bool delivered, size_t stamped) {
  if (journal.packet == 0 && !journal.taken.empty()) {
    rs.report.Note(Sprintf(rs.dry_run ? "Import of an earlier run would be finished for its %zu "
                                        "files of the inbound\n"
                                      : "Import of an earlier run finished for its %zu files of "
                                        "the inbound\n",
                           journal.taken.size()));
  }
  if (journal.packet == 0) return;
  if (delivered) {
    rs.report.Note(Sprintf(rs.dry_run ? "Import of an earlier run would be finished: %zu files "
                                        "would be stamped for P%d.NET\n"
                                      : "Import of an earlier run finished: %zu files stamped for "
                                        "P%d.NET\n",
                           stamped, journal.packet));
  } else {
    rs.report.Note(
        rs.dry_run ? "Import of an earlier run would be undone: its packet was never delivered\n"
                   : "Import of an earlier run undone: its packet was never delivered\n");
  }
}

}  // namespace

void RecoverImport(RunState& rs) {
  const std::string& datapath = rs.data_path;
  Platform& sys = rs.sys;
  const std::string temp = InDataPath(datapath, kPacketTemp, rs.data_case);
  const std::string journal_name = InDataPath(datapath, kJournalFile, rs.data_case);
  sys.Delete(InDataPath(datapath, kJournalTemp, rs.data_case));  // never named: not a record (1)
  std::string bytes;
  if (!ReadJournalFile(sys, journal_name, bytes)) {
    sys.Delete(temp);
    return;
  }
  Journal journal;
  if (!DecodeJournal(bytes, journal)) {
    // The journal takes its name only whole and on disk, so one that does
    // not decode was damaged since: what it says can be known from none of
    // its bytes. It stays, with ZANTOR.PKT, and nothing is imported or
    // stamped until the sysop settles it.
    ReportError(rs, RecordDoesNotDecode(sys.Resolve(journal_name)).message());
    rs.journal_damaged = true;
    rs.run_failed = true;
    return;
  }
  std::string().swap(bytes);
  const bool temp_there = !Gone(sys, temp);
  const bool delivered =
      journal.packet == 0 || !temp_there ||
      sys.SameFile(temp, InboundPacketPath(datapath, journal.packet, rs.data_case));
  Restamp done;
  done.changed = journal.packet != 0 || journal.holds_inbound();
  for (JournalEntry& e : journal.entries) {
    // A packet never delivered stamps nothing: its messages are taken again.
    if (!delivered && !e.due) continue;
    if (!RestampEntry(rs, e, done)) return ReportCantWrite(rs, e.path);
  }
  // Until the stamps are on disk the journal stays as it is, for the next
  // run (5).
  const std::vector<std::string>& written = done.written;
  if (!FlushStamps(sys, written)) return ReportCantWrite(rs, DirectoryOf(written.front()));
  const InboundPart inbound{journal.taken, journal.kept, journal.ring};
  if (!FinishInbound(rs, inbound, delivered)) return;
  if (done.changed && !KeepPending(sys, datapath, rs.data_case, std::move(done.keep))) {
    return ReportCantWrite(rs, journal_name);
  }
  if (temp_there) sys.Delete(temp);
  SayRecovered(rs, journal, delivered, written.size());
}

}  // namespace zantor
