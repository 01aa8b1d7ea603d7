#include "export/dead_letters.h"

#include <algorithm>
#include <memory>
#include <optional>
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
#include "formats/dead_append.h"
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

// The copies to append: their bytes, one after the other, each message's
// entry in the packet and the line of the record that proves its copy.
struct Copies {
  std::string bytes;
  std::vector<uint32_t> entries;
  std::vector<DeadCopy> lines;

  void Add(const PacketIndex& packet, uint32_t i, const std::string& message) {
    bytes += message;
    entries.push_back(i);
    lines.push_back({packet.Offset(i),
                     MarkedHeaderCrc(reinterpret_cast<const uint8_t*>(message.data())),
                     static_cast<int64_t>(message.size()), Crc32(message.data(), message.size())});
  }
};

// The record of appending `copies` to `dead` at `at`.
DeadRecord RecordOfAppend(const PacketIndex& packet, const std::string& dead, int64_t at,
                          const Copies& copies) {
  DeadRecord record;
  record.packet = packet.path();
  record.dead = dead;
  record.at = at;
  record.size = static_cast<int64_t>(copies.bytes.size());
  record.crc = Crc32(copies.bytes.data(), copies.bytes.size());
  record.copies = copies.lines;
  return record;
}

std::string RecordName(const RunState& rs, const std::string& datapath) {
  return InDataPath(datapath, kDeadRecordFile, rs.data_case);
}

// Replaces ZANTOR.DNT with `bytes`, durably.
void WriteRecord(RunState& rs, const std::string& datapath, const std::string& bytes) {
  StepFailure failure;
  ThrowIfFailed(ReplaceFile(rs.sys, RecordName(rs, datapath),
                            InDataPath(datapath, kDeadRecordTemp, rs.data_case), bytes, datapath,
                            false, &failure),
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

// The messages of `copies`, appended to DEAD.NET under WWIV's lock and
// then marked, under a record on disk from before the append to after the
// marks (5); RecoverDeadLetters settles a stop in between.
void AppendAndMark(RunState& rs, PacketIndex& packet, const std::string& path,
                   const Copies& copies) {
  if (copies.bytes.empty()) return;
  Platform& sys = rs.sys;
  const bool fresh = !sys.Stat(path).exists;
  std::unique_ptr<File> file = OpenLocked(sys, path);
  const int64_t at = file->Size();
  if (at < 0) throw ReadFailure(sys, path);
  const DeadRecord record = RecordOfAppend(packet, path, at, copies);
  WriteRecord(rs, rs.data_path, EncodeDeadRecord(record));
  AppendWhole(rs, *file, record, copies.bytes);
  if (!file->Close()) throw WriteFailure(sys, path);
  if (fresh && !sys.SyncDir(rs.data_path)) throw WriteFailure(sys, rs.data_path);
  for (uint32_t i : copies.entries) {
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
  Copies copies;
  std::string message;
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
      copies.Add(packet, i, message);
    }
  }
  if (copies.entries.empty() && dropped == 0) return;
  const std::string path = DeadNetName(rs);
  // Marked once kept, so a packet that outlives the run is not kept twice.
  AppendAndMark(rs, packet, path, copies);
  PrintCounts(rs, path, static_cast<int32_t>(copies.entries.size()), dropped);
}

void KeepUnconvertible(RunState& rs, PacketIndex& packet, uint32_t i) {
  std::string message;
  if (packet.ReadWhole(i, message) != PacketIndex::Whole::kRead) return;
  const std::string path = DeadNetName(rs);
  Copies copies;
  copies.Add(packet, i, message);
  AppendAndMark(rs, packet, path, copies);
  PrintCounts(rs, path, 1, 0);
}

namespace {

// True when the mark was written now; a header that is not the recorded
// one (another packet under the same name), or is marked already, is left.
bool MarkIfThere(Platform& sys, File& packet, const std::string& path, const DeadCopy& copy) {
  uint8_t h[kNetHeaderSize];
  if (!packet.Seek(copy.offset)) throw MarkFailure(sys, path);
  const int64_t got = packet.Read(h, kNetHeaderSize);
  if (got < 0) throw MarkFailure(sys, path);
  if (got < kNetHeaderSize || MarkedHeaderCrc(h) != copy.header_crc) return false;
  if (IsTaken(h)) return false;
  uint8_t taken[kMainTypeSize];
  EncodeTakenMark(taken);
  if (!packet.WriteAt(copy.offset + kMainTypeOffset, taken, kMainTypeSize)) {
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
  for (const DeadCopy& copy : record.copies) {
    marked += MarkIfThere(sys, *packet, record.packet, copy);
  }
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

uint32_t CrcOf(std::string_view bytes) {
  return Crc32(bytes.data(), bytes.size());
}

// DEAD.NET's bytes from `from` to its end (`size`).
std::string ReadFrom(Platform& sys, File& dead, const std::string& path, int64_t from,
                     int64_t size) {
  std::string bytes;
  if (!dead.Seek(from) || !ReadFile(dead, bytes, size - from, size - from)) {
    throw ReadFailure(sys, path);
  }
  return bytes;
}

const char* Would(const RunState& rs, const char* done, const char* would) {
  return rs.dry_run ? would : done;
}

// Moves `cut.tail` down to `cut.at` and cuts DEAD.NET after it, all under
// its lock; the record of the cut is on disk throughout.
void MoveTail(Platform& sys, File& dead, const DeadCut& cut) {
  const int64_t end = cut.at + static_cast<int64_t>(cut.tail.size());
  if (!dead.WriteAt(cut.at, cut.tail.data(), static_cast<int64_t>(cut.tail.size())) ||
      !dead.Sync() || !dead.Truncate(end) || !dead.Sync()) {
    throw WriteFailure(sys, cut.dead);
  }
}

// Removes DEAD.NET's bytes from `at` to `at + own`, the gateway's part of
// an append, keeping every byte after them: cut back when nothing follows,
// else the bytes after them moved down under a record of the move, which
// replaces the append's record first.
void RemoveOwnPart(RunState& rs, File& dead, const DeadRecord& record, std::string_view after,
                   size_t own) {
  Platform& sys = rs.sys;
  const auto own_bytes = static_cast<long long>(own);
  if (own == after.size()) {
    if (!dead.Truncate(record.at) || !dead.Sync()) throw WriteFailure(sys, record.dead);
    rs.report.Note(Sprintf(Would(rs, "%s: %lld bytes of an append cut short removed\n",
                                 "%s: %lld bytes of an append cut short would be removed\n"),
                           sys.Resolve(record.dead).c_str(), own_bytes));
    return;
  }
  DeadCut cut;
  cut.dead = record.dead;
  cut.at = record.at;
  cut.size_then = record.at + static_cast<int64_t>(after.size());
  cut.tail = std::string(after.substr(own));
  cut.leftover_crc = CrcOf(after.substr(cut.tail.size()));
  WriteRecord(rs, rs.data_path, EncodeDeadCut(cut));
  MoveTail(sys, dead, cut);
  rs.report.Note(Sprintf(
      Would(rs, "%s: %lld bytes of an append cut short removed, the %zu bytes after them kept\n",
            "%s: %lld bytes of an append cut short would be removed, the %zu bytes after them "
            "kept\n"),
      sys.Resolve(record.dead).c_str(), own_bytes, cut.tail.size()));
}

// Opens DEAD.NET to settle a record, locked as WWIV locks it; nullptr when
// it is not there.
std::unique_ptr<File> OpenDead(Platform& sys, const std::string& path) {
  std::unique_ptr<File> dead = sys.Open(path, OpenMode::kReadWrite);
  if (!dead) {
    if (sys.Stat(path).exists) throw OpenFailure(sys, path);
    return nullptr;
  }
  LockAsWwiv(sys, *dead, path, LockKind::kExclusive);
  return dead;
}

int64_t SizeOf(Platform& sys, File& file, const std::string& path) {
  const int64_t size = file.Size();
  if (size < 0) throw ReadFailure(sys, path);
  return size;
}

// DEAD.NET as the record of an append finds it (ExamineAppend), under
// WWIV's lock.
void SettleAppend(RunState& rs, const DeadRecord& record) {
  Platform& sys = rs.sys;
  // A DEAD.NET made by the append whose name a power cut took: nothing
  // of it is there, and the messages are kept again.
  std::unique_ptr<File> dead = OpenDead(sys, record.dead);
  if (!dead) return;
  const int64_t size = SizeOf(sys, *dead, record.dead);
  const std::string after =
      size > record.at ? ReadFrom(sys, *dead, record.dead, record.at, size) : std::string();
  const AppendFound found = ExamineAppend(sys, record, after);
  switch (found.kind) {
    case AppendFound::kWhole:
      if (const int marked = MarkRecorded(sys, record); marked > 0) {
        rs.report.Note(Sprintf(Would(rs, "Kept messages of an earlier run: %d marked in %s\n",
                                     "Kept messages of an earlier run: %d would be marked in %s\n"),
                               marked, record.packet.c_str()));
      }
      break;
    case AppendFound::kOwnPart:
      RemoveOwnPart(rs, *dead, record, after, found.own);
      break;
    case AppendFound::kNotOurs:
      rs.report.Note(Sprintf(
          "%s: the %zu bytes after %lld are neither the gateway's append nor "
          "whole messages after a part of it: left as they are\n",
          sys.Resolve(record.dead).c_str(), after.size(), static_cast<long long>(record.at)));
      break;
    case AppendFound::kNothing:
      break;
  }
  if (!dead->Close()) throw WriteFailure(sys, record.dead);
}

// DEAD.NET as the record of an interrupted cut finds it (ExamineCut),
// under WWIV's lock.
void SettleCut(RunState& rs, const std::string& datapath, DeadCut cut) {
  Platform& sys = rs.sys;
  std::unique_ptr<File> dead = OpenDead(sys, cut.dead);
  const std::string record = sys.Resolve(RecordName(rs, datapath));
  if (!dead) throw RecordDoesNotDecode(record);
  const int64_t size = SizeOf(sys, *dead, cut.dead);
  const std::string after = size > cut.at ? ReadFrom(sys, *dead, cut.dead, cut.at, size) : "";
  switch (ExamineCut(cut, size, after)) {
    case CutFound::kToMove:
      if (size > cut.size_then) {
        // Appended since the stop: moved down too.
        cut.tail += std::string_view(after).substr(static_cast<size_t>(cut.size_then - cut.at));
        cut.size_then = size;
        cut.leftover_crc = CrcOf(std::string_view(after).substr(cut.tail.size()));
        WriteRecord(rs, datapath, EncodeDeadCut(cut));
      }
      MoveTail(sys, *dead, cut);
      rs.report.Note(
          Sprintf(Would(rs, "%s: a cut of an earlier run finished, %zu bytes kept\n",
                        "%s: a cut of an earlier run would be finished, %zu bytes kept\n"),
                  sys.Resolve(cut.dead).c_str(), cut.tail.size()));
      break;
    case CutFound::kDone:
      break;
    case CutFound::kChanged:
      throw RecordDoesNotDecode(record);
  }
  if (!dead->Close()) throw WriteFailure(sys, cut.dead);
}

}  // namespace

void RecoverDeadLetters(RunState& rs, const std::string& datapath) {
  Platform& sys = rs.sys;
  const std::string name = RecordName(rs, datapath);
  sys.Delete(InDataPath(datapath, kDeadRecordTemp, rs.data_case));
  std::string bytes;
  if (!ReadRecord(sys, name, bytes)) return;
  // The record takes its name whole: one that does not decode is not read
  // as absent, nor acted on.
  DeadRecord record;
  DeadCut cut;
  if (DecodeDeadRecord(bytes, record)) {
    SettleAppend(rs, record);
  } else if (DecodeDeadCut(bytes, cut)) {
    SettleCut(rs, datapath, std::move(cut));
  } else {
    throw RecordDoesNotDecode(sys.Resolve(name));
  }
  RemoveRecord(rs, datapath);
}

}  // namespace zantor
