#include "import/packet_commit.h"

#include "core/error.h"
#include "core/run_state.h"
#include "formats/text.h"
#include "import/import.h"
#include "import/stamp.h"
#include "platform/platform.h"
#include "platform/read_file.h"

namespace zantor {

namespace {

// Messages gather in memory and reach the packet in writes of about this
// size, so a pass of many small messages makes few write calls.
constexpr size_t kFlushAt = 256 * 1024;

std::string InData(const std::string& datapath, const char* name) {
  return datapath + "/" + name;
}

// True when the name is gone afterwards.
bool RemoveIfPresent(Platform& sys, const std::string& path) {
  return sys.Delete(path) || !sys.Stat(path).exists;
}

// The packet has its final name: the stamps, then the journal goes.
void FinishJournal(Platform& sys, const std::string& datapath, const StampList& stamps,
                   bool recovering) {
  StampFiles(sys, stamps, recovering);
  for (const std::string& dir : stamps.Directories()) {
    if (!sys.SyncDir(dir)) throw CantWrite(dir);
  }
  sys.Delete(InData(datapath, kJournalName));
}

// A status query that fails reads as absence, so a name counts as gone only
// when it will not open either: taking a journal or a packet for absent
// when it is not would stamp messages never delivered, or drop the stamps
// of delivered ones.
bool Gone(Platform& sys, const std::string& path) {
  return !sys.Stat(path).exists && !sys.Open(path, OpenMode::kRead);
}

// The journal's bytes into `bytes`; false when there is no journal. One
// that is there but cannot be read stops the run and stays for the next.
bool ReadJournalFile(Platform& sys, const std::string& path, std::string& bytes) {
  std::unique_ptr<File> file = sys.Open(path, OpenMode::kRead);
  if (!file) {
    if (sys.Stat(path).exists) throw ErrorOpening(path);
    return false;
  }
  if (!ReadFile(*file, bytes)) throw CantRead(path);
  file->Close();
  return true;
}

}  // namespace

std::string PacketName(const std::string& datapath, int n) {
  return Sprintf("%s/P%d.NET", datapath.c_str(), n);
}

int FirstFreePacket(RunState& rs, const std::string& datapath, int from) {
  for (int n = from; n <= kPacketNames; ++n) {
    if (!rs.sys.Stat(PacketName(datapath, n)).exists) return n;
  }
  return 0;
}

void ReportNoPacketName(RunState& rs) {
  rs.sys.Print("Error,  couldn't open a P*.NET FILE\n");
  rs.run_failed = true;
}

InboundPacket::InboundPacket(RunState& rs, std::string datapath)
    : rs_(rs),
      datapath_(std::move(datapath)),
      temp_(InData(datapath_, kPacketTemp)),
      journal_(InData(datapath_, kJournalName)) {}

InboundPacket::~InboundPacket() = default;

void InboundPacket::Create() {
  // Created new, never opened: a left-over name might be a link to a packet
  // the WWIV side has not taken yet.
  rs_.sys.Delete(temp_);
  file_ = rs_.sys.Open(temp_, OpenMode::kCreateNew);
  if (!file_) throw CantWrite(temp_);
  out_.reserve(kFlushAt + 64 * 1024);
}

void InboundPacket::Append(const void* data, size_t size) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  out_.insert(out_.end(), p, p + size);
}

void InboundPacket::EndMessage() {
  if (out_.size() >= kFlushAt) Flush();
}

void InboundPacket::Flush() {
  if (out_.empty()) return;
  if (!file_->Write(out_.data(), static_cast<int64_t>(out_.size()))) Fail(temp_);
  out_.clear();
}

void InboundPacket::Fail(const std::string& name) {
  file_.reset();
  out_.clear();
  DropJournalThenPacket();
  throw CantWrite(name);
}

// Before the rename nothing is delivered; the journal goes first, so that a
// stop in between never leaves a journal without its ZANTOR.PKT (which would
// read as "delivered").
bool InboundPacket::DropJournalThenPacket() {
  Platform& sys = rs_.sys;
  sys.Delete(InData(datapath_, kJournalTemp));
  if (!RemoveIfPresent(sys, journal_)) return false;
  return sys.Delete(temp_);
}

bool InboundPacket::WriteJournal(int packet, const StampList& stamps) {
  Platform& sys = rs_.sys;
  const std::string temp = InData(datapath_, kJournalTemp);
  sys.Delete(temp);
  std::unique_ptr<File> file = sys.Open(temp, OpenMode::kCreateNew);
  if (!file) return false;
  bool ok = zantor::WriteJournal(*file, packet, stamps);
  ok = ok && file->Sync();
  ok = file->Close() && ok;
  return ok && sys.Rename(temp, journal_) && sys.SyncDir(datapath_);
}

void InboundPacket::Commit(const StampList& stamps) {
  if (!file_) return;
  Platform& sys = rs_.sys;
  Flush();
  bool ok = file_->Sync();
  ok = file_->Close() && ok;
  file_.reset();
  if (!ok) Fail(temp_);

  int packet = FirstFreePacket(rs_, datapath_);
  if (packet == 0) {
    DropJournalThenPacket();
    ReportNoPacketName(rs_);
    return;
  }
  if (!WriteJournal(packet, stamps)) Fail(journal_);
  for (;;) {
    const std::string name = PacketName(datapath_, packet);
    const RenameResult result = sys.RenameNoReplace(temp_, name);
    if (result == RenameResult::kOk) break;
    // Whether a failed rename happened is for the disk to tell: journal and
    // packet stay as they are, and the next run settles them.
    if (result == RenameResult::kError) throw CantWrite(name);
    // Someone took the name meanwhile: never replace it, take the next.
    packet = FirstFreePacket(rs_, datapath_, packet + 1);
    if (packet == 0) {
      DropJournalThenPacket();
      ReportNoPacketName(rs_);
      return;
    }
    if (!WriteJournal(packet, stamps)) Fail(journal_);
  }
  // From here on the packet is delivered; a failure leaves the journal for
  // the next run to finish.
  if (!sys.SyncDir(datapath_)) throw CantWrite(PacketName(datapath_, packet));
  FinishJournal(sys, datapath_, stamps, false);
}

void RecoverImport(RunState& rs, const std::string& datapath) {
  Platform& sys = rs.sys;
  const std::string temp = InData(datapath, kPacketTemp);
  const std::string journal_name = InData(datapath, kJournalName);
  sys.Delete(InData(datapath, kJournalTemp));
  std::string bytes;
  if (!ReadJournalFile(sys, journal_name, bytes)) {
    sys.Delete(temp);
    return;
  }
  Journal journal;
  const bool whole = DecodeJournal(bytes, journal);
  const bool temp_there = !Gone(sys, temp);
  const bool renamed =
      whole && (!temp_there || sys.SameFile(temp, PacketName(datapath, journal.packet)));
  if (!renamed) {
    // Nothing was delivered: drop the journal, then the packet.
    if (RemoveIfPresent(sys, journal_name)) sys.Delete(temp);
    return;
  }
  FinishJournal(sys, datapath, journal.stamps, true);
  if (temp_there) sys.Delete(temp);
}

}  // namespace zantor
