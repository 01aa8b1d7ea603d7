#include "export/dead_letters.h"

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "config/config.h"
#include "core/durable.h"
#include "core/error.h"
#include "core/run_state.h"
#include "core/wwiv_lock.h"
#include "export/packet_index.h"
#include "formats/checksum.h"
#include "formats/dead_record.h"
#include "formats/file_names.h"
#include "formats/intent_record.h"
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
  std::string path = InDataPath(rs.data_path, kDeadLettersFile, rs.data_case);
  const std::string found = rs.sys.Resolve(path);
  if (rs.sys.Stat(found).exists) return rs.data_path + "/" + LastPart(found);
  return path;
}

// Opens DEAD.NET to append, under WWIV's lock.
std::unique_ptr<File> OpenLocked(Platform& sys, const std::string& path) {
  std::unique_ptr<File> file = sys.Open(path, OpenMode::kAppend);
  if (!file) throw WriteFailure(sys, path);
  LockAsWwiv(sys, *file, path, LockKind::kExclusive);
  return file;
}

// The record of appending `bytes`, the copies of the messages `kept`
// (whose headers' MarkedHeaderCrc are `hcrcs`), to `dead` at `at`.
DeadRecord RecordOfAppend(const PacketIndex& packet, const std::string& dead, int64_t at,
                          const std::string& bytes, const std::vector<uint32_t>& kept,
                          const std::vector<uint32_t>& hcrcs) {
  DeadRecord record;
  record.packet = packet.path();
  record.dead = dead;
  record.at = at;
  record.size = static_cast<int64_t>(bytes.size());
  record.crc = Crc32(bytes.data(), bytes.size());
  for (size_t k = 0; k < kept.size(); ++k)
    record.marks.push_back({packet.Offset(kept[k]), hcrcs[k]});
  return record;
}

std::string RecordName(const RunState& rs, const std::string& datapath) {
  return InDataPath(datapath, kDeadRecordFile, rs.data_case);
}

void WriteRecord(RunState& rs, const DeadRecord& record) {
  StepFailure failure;
  ThrowIfFailed(ReplaceFile(rs.sys, RecordName(rs, rs.data_path),
                            InDataPath(rs.data_path, kDeadRecordTemp, rs.data_case),
                            EncodeDeadRecord(record), rs.data_path, false, &failure),
                failure);
}

void RemoveRecord(RunState& rs, const std::string& datapath) {
  StepFailure failure;
  ThrowIfFailed(RemoveDurably(rs.sys, RecordName(rs, datapath), datapath, &failure), failure);
}

// Appends the record's bytes. One that fails part way (a full disk) is cut
// back to where it began while the lock is still held, so no torn tail
// stays for WWIV to misread; the record goes with it. When even the cut
// fails, the record stays for the next run to cut back.
void AppendWhole(RunState& rs, File& file, const DeadRecord& record, const std::string& bytes) {
  if (file.Write(bytes.data(), record.size) && file.Sync()) return;
  const FatalError error = WriteFailure(rs.sys, record.dead);
  if (file.Truncate(record.at) && file.Sync()) {
    RemoveDurably(rs.sys, RecordName(rs, rs.data_path), rs.data_path);
  }
  throw error;
}

// The messages `kept` of the packet, whose copies are `bytes`, appended to
// DEAD.NET under WWIV's lock and then marked, under a record on disk from
// before the append to after the marks (5); RecoverDeadLetters settles a
// stop in between.
void AppendAndMark(RunState& rs, PacketIndex& packet, const std::string& path,
                   const std::string& bytes, const std::vector<uint32_t>& kept,
                   const std::vector<uint32_t>& hcrcs) {
  if (bytes.empty()) return;
  Platform& sys = rs.sys;
  const bool fresh = !sys.Stat(path).exists;
  std::unique_ptr<File> file = OpenLocked(sys, path);
  const int64_t at = file->Size();
  if (at < 0) throw ReadFailure(sys, path);
  const DeadRecord record = RecordOfAppend(packet, path, at, bytes, kept, hcrcs);
  WriteRecord(rs, record);
  AppendWhole(rs, *file, record, bytes);
  if (!file->Close()) throw WriteFailure(sys, path);
  if (fresh && !sys.SyncDir(rs.data_path)) throw WriteFailure(sys, rs.data_path);
  for (uint32_t i : kept) {
    if (!packet.Mark(i)) throw MarkFailure(sys, packet.path());
  }
  if (!packet.Sync()) throw WriteFailure(sys, packet.path());
  RemoveRecord(rs, rs.data_path);
}

void PrintCounts(RunState& rs, const std::string& path, int32_t kept, int32_t dropped) {
  const char* format = rs.dry_run ? "%ld Messages would be kept in %s, %ld dropped\n"
                                  : "%ld Messages kept in %s, %ld dropped\n";
  rs.report.Note(
      Sprintf(format, static_cast<long>(kept), path.c_str(), static_cast<long>(dropped)));
}

// A post of an area the export walk passed over.
bool Unexported(const PassedOver& passed_over, std::string_view message) {
  const NetHeader h = DecodeNetHeader(reinterpret_cast<const uint8_t*>(message.data()));
  if (h.compression != 0) return false;
  if (h.main_type == kMainPost) {
    const auto& types = passed_over.sub_types;
    return std::find(types.begin(), types.end(), h.minor_type) != types.end();
  }
  if (h.main_type != kMainPostName) return false;
  const std::string_view text =
      message.substr(kNetHeaderSize + static_cast<size_t>(NodeListBytes(h)));
  const size_t nul = text.find('\0');
  if (nul == std::string_view::npos) return false;
  const auto key = PacketIndex::NameKey(text.substr(0, nul));
  if (!key) return false;
  for (const std::string& name : passed_over.sub_names) {
    if (PacketIndex::NameKey(name) == key) return true;
  }
  return false;
}

}  // namespace

void KeepUntaken(RunState& rs, PacketIndex& packet, const PassedOver& passed_over) {
  std::string copies;
  std::string message;
  std::vector<uint32_t> kept, hcrcs;
  int32_t dropped = 0;
  for (uint32_t i = 0; i < packet.size(); ++i) {
    // A message the file does not hold whole cannot be framed in another;
    // one that will not read now must not go with the packet unread.
    if (packet.Taken(i)) continue;
    const PacketIndex::Whole whole = packet.ReadWhole(i, message);
    if (whole == PacketIndex::Whole::kReadFailed) throw ReadingFailure(rs.sys, packet.path());
    if (whole == PacketIndex::Whole::kNotWhole) continue;
    if (Unexported(passed_over, message)) {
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

// True when the mark was written now; a header that is not the recorded
// one (another packet under the same name), or is marked already, is left.
bool MarkIfThere(Platform& sys, File& packet, const std::string& path, const DeadMark& mark) {
  uint8_t h[kNetHeaderSize];
  if (!packet.Seek(mark.offset)) throw MarkFailure(sys, path);
  const int64_t got = packet.Read(h, kNetHeaderSize);
  if (got < 0) throw MarkFailure(sys, path);
  if (got < kNetHeaderSize || MarkedHeaderCrc(h) != mark.header_crc) return false;
  if (IsTaken(h)) return false;
  uint8_t taken[kMainTypeSize];
  EncodeTakenMark(taken);
  if (!packet.WriteAt(mark.offset + kMainTypeOffset, taken, kMainTypeSize)) {
    throw MarkFailure(sys, path);
  }
  return true;
}

// Marks the record's messages in its packet where the packet still holds
// them; the count marked now.
int MarkRecorded(Platform& sys, const DeadRecord& record) {
  std::unique_ptr<File> packet = sys.Open(record.packet, OpenMode::kReadWrite);
  if (!packet) {
    if (sys.Stat(record.packet).exists) throw OpenFailure(sys, record.packet);
    return 0;
  }
  LockAsWwiv(sys, *packet, record.packet, LockKind::kExclusive);
  int marked = 0;
  for (const DeadMark& mark : record.marks)
    marked += MarkIfThere(sys, *packet, record.packet, mark);
  bool ok = packet->Sync();
  ok = packet->Close() && ok;
  if (!ok) throw WriteFailure(sys, record.packet);
  return marked;
}

// The record's bytes, or false when there is none.
bool ReadRecord(Platform& sys, const std::string& name, std::string& bytes) {
  std::unique_ptr<File> file = OpenOwnFile(sys, name);
  if (!file) {
    if (sys.Stat(name).exists) throw OpenFailure(sys, name);
    return false;
  }
  if (!ReadFile(*file, bytes)) throw ReadFailure(sys, name);
  file->Close();
  return true;
}

// DEAD.NET as the record found it, locked as WWIV locks it: whole (every
// byte of the append there, its checksum matching), cut short (only bytes
// of the append follow the size before it, too few or not matching), or
// neither (nothing appended, or another program appended after a torn
// part, whose bytes must stay).
enum class Append { kWhole, kTorn, kNeither };

Append ExamineAppend(Platform& sys, File& dead, const DeadRecord& record, int64_t& size) {
  size = dead.Size();
  if (size < 0) throw ReadFailure(sys, record.dead);
  if (size <= record.at) return Append::kNeither;
  std::string appended;
  if (!dead.Seek(record.at) || !ReadFile(dead, appended, record.size, record.size)) {
    throw ReadFailure(sys, record.dead);
  }
  if (static_cast<int64_t>(appended.size()) == record.size &&
      Crc32(appended.data(), appended.size()) == record.crc) {
    return Append::kWhole;
  }
  return size <= record.at + record.size ? Append::kTorn : Append::kNeither;
}

void SettleAppend(RunState& rs, const DeadRecord& record) {
  Platform& sys = rs.sys;
  std::unique_ptr<File> dead = sys.Open(record.dead, OpenMode::kReadWrite);
  if (!dead) {
    // A DEAD.NET made by the append whose name a power cut took: nothing
    // of it is there, and the messages are kept again.
    if (sys.Stat(record.dead).exists) throw OpenFailure(sys, record.dead);
    return;
  }
  LockAsWwiv(sys, *dead, record.dead, LockKind::kExclusive);
  int64_t size = 0;
  switch (ExamineAppend(sys, *dead, record, size)) {
    case Append::kWhole:
      if (const int marked = MarkRecorded(sys, record); marked > 0) {
        rs.report.Note(Sprintf(rs.dry_run
                                   ? "Kept messages of an earlier run: %d would be marked in %s\n"
                                   : "Kept messages of an earlier run: %d marked in %s\n",
                               marked, record.packet.c_str()));
      }
      break;
    case Append::kTorn:
      // Cut back, so the messages (still unmarked) are appended again whole.
      if (!dead->Truncate(record.at) || !dead->Sync()) throw WriteFailure(sys, record.dead);
      rs.report.Note(Sprintf(rs.dry_run ? "%s: %lld bytes of an append cut short would be removed\n"
                                        : "%s: %lld bytes of an append cut short removed\n",
                             sys.Resolve(record.dead).c_str(),
                             static_cast<long long>(size - record.at)));
      break;
    case Append::kNeither:
      break;
  }
  if (!dead->Close()) throw WriteFailure(sys, record.dead);
}

}  // namespace

void RecoverDeadLetters(RunState& rs, const std::string& datapath) {
  Platform& sys = rs.sys;
  const std::string name = RecordName(rs, datapath);
  sys.Delete(InDataPath(datapath, kDeadRecordTemp, rs.data_case));
  std::string bytes;
  if (!ReadRecord(sys, name, bytes)) return;
  // The record takes its name whole, so one that does not read whole is
  // not one of ours; nothing was appended under it.
  DeadRecord record;
  if (DecodeDeadRecord(bytes, record)) SettleAppend(rs, record);
  RemoveRecord(rs, datapath);
}

}  // namespace zantor
