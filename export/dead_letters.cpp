#include "export/dead_letters.h"

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/durable.h"
#include "core/error.h"
#include "core/run_state.h"
#include "core/wwiv_lock.h"
#include "export/intent_record.h"
#include "export/packet_index.h"
#include "formats/checksum.h"
#include "formats/file_names.h"
#include "formats/net_header.h"
#include "formats/text.h"
#include "platform/read_file.h"

namespace zantor {

namespace {

std::string LastPart(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// "<datapath>/<name>", the name as the data path has it or will have it.
std::string DeadNetName(RunState& rs) {
  const std::string found = rs.sys.Resolve(rs.wwivpath + "/DEAD.NET");
  if (rs.sys.Stat(found).exists) return rs.wwivpath + "/" + LastPart(found);
  const bool lower = LastPart(rs.sys.Resolve(rs.wwivpath + "/BBSDATA.NET")) == "bbsdata.net";
  return rs.wwivpath + (lower ? "/dead.net" : "/DEAD.NET");
}

// The messages `kept` of the packet, whose copies are `bytes`, appended to
// DEAD.NET under WWIV's lock and then marked, under a record on disk from
// before the append to after the marks (RecoverDeadLetters). An append that
// fails is cut back to where it began before the lock goes.
// `hcrcs` are the MarkedHeaderCrc of their headers.
void AppendAndMark(RunState& rs, PacketIndex& packet, const std::string& path,
                   const std::string& bytes, const std::vector<uint32_t>& kept,
                   const std::vector<uint32_t>& hcrcs) {
  if (bytes.empty()) return;
  Platform& sys = rs.sys;
  const bool fresh = !sys.Stat(path).exists;
  std::unique_ptr<File> file = sys.Open(path, OpenMode::kAppend);
  if (!file) throw WriteFailure(sys, path);
  LockAsWwiv(*file, path, LockKind::kExclusive);
  DeadRecord record;
  record.packet = packet.path();
  record.dead = path;
  record.at = file->Size();
  if (record.at < 0) throw WriteFailure(sys, path);
  record.size = static_cast<int64_t>(bytes.size());
  record.crc = Crc32(bytes.data(), bytes.size());
  for (size_t k = 0; k < kept.size(); ++k) {
    record.marks.emplace_back(packet.Offset(kept[k]), hcrcs[k]);
  }
  const std::string name = InDataPath(rs.wwivpath, kDeadRecordFile);
  StepFailure failure;
  if (!ReplaceFile(sys, name, InDataPath(rs.wwivpath, kDeadRecordTemp), EncodeDeadRecord(record),
                   rs.wwivpath, false, &failure)) {
    throw failure.Error();
  }
  if (!file->Write(bytes.data(), record.size) || !file->Sync()) {
    const FatalError error = WriteFailure(sys, path);
    if (file->Truncate(record.at) && file->Sync()) RemoveDurably(sys, name, rs.wwivpath);
    throw error;
  }
  if (!file->Close()) throw WriteFailure(sys, path);
  if (fresh && !sys.SyncDir(rs.wwivpath)) throw WriteFailure(sys, rs.wwivpath);
  for (uint32_t i : kept) {
    if (!packet.Mark(i)) throw CantMarkMessage(packet.path());
  }
  if (!packet.Sync()) throw WriteFailure(sys, packet.path());
  if (!RemoveDurably(sys, name, rs.wwivpath, &failure)) throw failure.Error();
}

void PrintCounts(RunState& rs, const std::string& path, int32_t kept, int32_t dropped) {
  rs.report.Note(Sprintf("%ld Messages kept in %s, %ld dropped\n", static_cast<long>(kept),
                         path.c_str(), static_cast<long>(dropped)));
}

// A post of an area the export walk passed over.
bool Unexported(const RunState& rs, std::string_view message) {
  const NetHeader h = DecodeNetHeader(reinterpret_cast<const uint8_t*>(message.data()));
  if (h.compression != 0) return false;
  if (h.main_type == kMainPost) {
    const auto& types = rs.unexported_types;
    return std::find(types.begin(), types.end(), h.minor_type) != types.end();
  }
  if (h.main_type != kMainPostName) return false;
  const std::string_view text =
      message.substr(kNetHeaderSize + static_cast<size_t>(NodeListBytes(h)));
  const size_t nul = text.find('\0');
  if (nul == std::string_view::npos) return false;
  const auto key = PacketIndex::NameKey(text.substr(0, nul));
  if (!key) return false;
  for (const std::string& name : rs.unexported_names) {
    if (PacketIndex::NameKey(name) == key) return true;
  }
  return false;
}

}  // namespace

void KeepUntaken(RunState& rs, PacketIndex& packet) {
  std::string copies;
  std::string message;
  std::vector<uint32_t> kept, hcrcs;
  int32_t dropped = 0;
  for (uint32_t i = 0; i < packet.size(); ++i) {
    // A message the file does not hold whole cannot be framed in another;
    // one that will not read now must not go with the packet unread.
    if (packet.Taken(i)) continue;
    const PacketIndex::Whole whole = packet.ReadWhole(i, message);
    if (whole == PacketIndex::Whole::kReadFailed) throw ErrorReading(packet.path());
    if (whole == PacketIndex::Whole::kNotWhole) continue;
    if (Unexported(rs, message)) {
      ++dropped;
    } else {
      copies += message;
      kept.push_back(i);
      hcrcs.push_back(MarkedHeaderCrc(reinterpret_cast<const uint8_t*>(message.data())));
    }
  }
  if (kept.empty() && dropped == 0) return;
  const std::string path = DeadNetName(rs);
  // Marked once kept, so a packet that outlives the run is not kept twice.
  AppendAndMark(rs, packet, path, copies, kept, hcrcs);
  PrintCounts(rs, path, static_cast<int32_t>(kept.size()), dropped);
}

void KeepUnconvertible(RunState& rs, PacketIndex& packet, uint32_t i) {
  std::string message;
  if (packet.ReadWhole(i, message) != PacketIndex::Whole::kRead) return;
  const std::string path = DeadNetName(rs);
  AppendAndMark(rs, packet, path, message, {i},
                {MarkedHeaderCrc(reinterpret_cast<const uint8_t*>(message.data()))});
  PrintCounts(rs, path, 1, 0);
}

namespace {

// Marks the record's messages in its packet where the packet still holds
// them; the count marked now.
int MarkRecorded(Platform& sys, const DeadRecord& record) {
  std::unique_ptr<File> packet = sys.Open(record.packet, OpenMode::kReadWrite);
  if (!packet) {
    if (sys.Stat(record.packet).exists) throw OpenFailure(sys, record.packet);
    return 0;
  }
  LockAsWwiv(*packet, record.packet, LockKind::kExclusive);
  int marked = 0;
  for (const auto& [offset, hcrc] : record.marks) {
    uint8_t h[kNetHeaderSize];
    if (!packet->Seek(offset)) throw CantMarkMessage(record.packet);
    const int64_t got = packet->Read(h, kNetHeaderSize);
    if (got < 0) throw CantMarkMessage(record.packet);
    if (got < kNetHeaderSize || MarkedHeaderCrc(h) != hcrc) continue;
    if (h[kMainTypeOffset] == 0xFF && h[kMainTypeOffset + 1] == 0xFF) continue;
    static const uint8_t kMark[2] = {0xFF, 0xFF};
    if (!packet->WriteAt(offset + kMainTypeOffset, kMark, 2)) throw CantMarkMessage(record.packet);
    ++marked;
  }
  bool ok = packet->Sync();
  ok = packet->Close() && ok;
  if (!ok) throw WriteFailure(sys, record.packet);
  return marked;
}

}  // namespace

void RecoverDeadLetters(RunState& rs, const std::string& datapath) {
  Platform& sys = rs.sys;
  const std::string name = InDataPath(datapath, kDeadRecordFile);
  sys.Delete(InDataPath(datapath, kDeadRecordTemp));
  std::string bytes;
  {
    std::unique_ptr<File> file = sys.Open(name, OpenMode::kRead);
    if (!file) {
      if (sys.Stat(name).exists) throw OpenFailure(sys, name);
      return;
    }
    if (!ReadFile(*file, bytes)) throw CantRead(name);
    file->Close();
  }
  DeadRecord record;
  // The record takes its name whole, so one that does not read whole is
  // not one of ours; nothing was appended under it.
  std::unique_ptr<File> dead;
  if (DecodeDeadRecord(bytes, record)) dead = sys.Open(record.dead, OpenMode::kReadWrite);
  if (dead) {
    LockAsWwiv(*dead, record.dead, LockKind::kExclusive);
    const int64_t size = dead->Size();
    std::string appended;
    if (size < 0 || !dead->Seek(record.at) || !ReadFile(*dead, appended, record.size, record.size)) {
      throw CantRead(record.dead);
    }
    if (static_cast<int64_t>(appended.size()) == record.size &&
        Crc32(appended.data(), appended.size()) == record.crc) {
      const int marked = MarkRecorded(sys, record);
      if (marked > 0) {
        rs.report.Note(Sprintf("Kept messages of an earlier run: %d marked in %s\n", marked,
                               record.packet.c_str()));
      }
    } else if (size > record.at && size <= record.at + record.size) {
      // Only the append's own torn bytes follow: cut back, so the messages
      // (still unmarked) are appended again whole.
      if (!dead->Truncate(record.at) || !dead->Sync()) throw WriteFailure(sys, record.dead);
      rs.report.Note(Sprintf("%s: %lld bytes of an append cut short removed\n",
                             record.dead.c_str(), static_cast<long long>(size - record.at)));
    }
    if (!dead->Close()) throw WriteFailure(sys, record.dead);
  }
  StepFailure failure;
  if (!RemoveDurably(sys, name, datapath, &failure)) throw failure.Error();
}

}  // namespace zantor
