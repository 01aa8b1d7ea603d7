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

// The copies go in pieces of at most this many bytes, so no message is
// ever held whole, however long: a few pieces' worth of memory whatever the
// packet holds.
constexpr int64_t kPieceBytes = int64_t{1} << 20;

// Message `i` of the packet, piece by piece in order, each given to `each`,
// which returns false to stop there. The first piece holds the header and
// as much after it as fits, a node list and a sub name always.
template <class Each>
PacketIndex::Whole ForEachPiece(PacketIndex& packet, uint32_t i, std::string& piece, Each each) {
  uint8_t header[kNetHeaderSize];
  int64_t size = 0;
  const PacketIndex::Whole whole = packet.BeginWhole(i, header, size);
  if (whole != PacketIndex::Whole::kRead) return whole;
  for (int64_t done = 0; done < size;) {
    const int64_t n = std::min(kPieceBytes, size - done);
    piece.resize(static_cast<size_t>(n));
    const int64_t from = done == 0 ? kNetHeaderSize : 0;
    if (done == 0)
      piece.replace(0, kNetHeaderSize, reinterpret_cast<const char*>(header), kNetHeaderSize);
    if (!packet.ReadOn(piece.data() + from, n - from)) return PacketIndex::Whole::kReadFailed;
    done += n;
    if (!each(piece)) break;
  }
  return PacketIndex::Whole::kRead;
}

// The messages to append to DEAD.NET: their entries, the MarkedHeaderCrc of
// each header, each copy's byte count and CRC-32, those of their copies one
// after the other, and those copies themselves while they are no longer than one
// piece (`held`); longer ones are read again from the packet as they are
// appended.
struct Copies {
  std::vector<uint32_t> kept;
  std::vector<uint32_t> hcrcs;
  std::vector<int64_t> sizes;      // each copy's byte count
  std::vector<uint32_t> own_crcs;  // and its CRC-32, for the record's COPY lines
  int64_t size = 0;
  uint32_t crc = 0;
  std::string held;
  bool streamed = false;
};

// A post of an area the export walk passed over; `message` is the first
// piece of its copy.
bool Unexported(const PassedOver& passed_over, std::string_view message) {
  const NetHeader h = DecodeNetHeader(reinterpret_cast<const uint8_t*>(message.data()));
  if (h.compression != 0) return false;
  if (h.main_type == kMainPost) {
    const auto& types = passed_over.sub_types;
    return std::find(types.begin(), types.end(), h.minor_type) != types.end();
  }
  if (h.main_type != kMainPostName) return false;
  const size_t text_at = kNetHeaderSize + static_cast<size_t>(NodeListBytes(h));
  const std::string_view text = message.substr(std::min(text_at, message.size()));
  const size_t nul = text.find('\0');
  if (nul == std::string_view::npos) return false;
  const auto key = PacketIndex::NameKey(text.substr(0, nul));
  if (!key) return false;
  for (const std::string& name : passed_over.sub_names) {
    if (PacketIndex::NameKey(name) == key) return true;
  }
  return false;
}

// Message `i` into `copies`: counted, and held while they are short;
// unless it is a post of an area the export walk passed over (`dropped`
// is then set), when `passed_over` is given.
PacketIndex::Whole AddCopy(PacketIndex& packet, uint32_t i, Copies& copies, std::string& piece,
                           const PassedOver* passed_over, bool& dropped) {
  const size_t held_before = copies.held.size();
  uint32_t crc = copies.crc;
  uint32_t own_crc = 0;
  int64_t size = 0;
  uint32_t hcrc = 0;
  dropped = false;
  const PacketIndex::Whole whole = ForEachPiece(packet, i, piece, [&](const std::string& p) {
    if (size == 0) {
      dropped = passed_over != nullptr && Unexported(*passed_over, p);
      if (dropped) return false;
      hcrc = MarkedHeaderCrc(reinterpret_cast<const uint8_t*>(p.data()));
    }
    crc = Crc32(p.data(), p.size(), crc);
    own_crc = Crc32(p.data(), p.size(), own_crc);
    size += static_cast<int64_t>(p.size());
    copies.streamed = copies.streamed || copies.size + size > kPieceBytes;
    if (!copies.streamed) copies.held += p;
    return true;
  });
  if (whole != PacketIndex::Whole::kRead || dropped) {
    copies.held.resize(held_before);
    return whole;
  }
  if (copies.streamed) copies.held.clear();
  copies.kept.push_back(i);
  copies.hcrcs.push_back(hcrc);
  copies.sizes.push_back(size);
  copies.own_crcs.push_back(own_crc);
  copies.size += size;
  copies.crc = crc;
  return whole;
}

// The record of appending `copies` to `dead` at `at`.
DeadRecord RecordOfAppend(const PacketIndex& packet, const std::string& dead, int64_t at,
                          const Copies& copies) {
  DeadRecord record;
  record.packet = packet.path();
  record.dead = dead;
  record.at = at;
  record.size = copies.size;
  record.crc = copies.crc;
  for (size_t k = 0; k < copies.kept.size(); ++k) {
    record.copies.push_back(
        {packet.Offset(copies.kept[k]), copies.hcrcs[k], copies.sizes[k], copies.own_crcs[k]});
  }
  return record;
}

std::string RecordName(const RunState& rs) {
  return InDataPath(rs.data_path, kDeadRecordFile, rs.data_case);
}

// Replaces ZANTOR.DNT with `bytes`, durably.
void WriteRecord(RunState& rs, const std::string& bytes) {
  const std::string& datapath = rs.data_path;
  StepFailure failure;
  ThrowIfFailed(
      ReplaceFile(rs.sys, RecordName(rs), InDataPath(datapath, kDeadRecordTemp, rs.data_case),
                  bytes, datapath, false, &failure),
      failure);
}

void RemoveRecord(RunState& rs) {
  StepFailure failure;
  ThrowIfFailed(RemoveDurably(rs.sys, RecordName(rs), rs.data_path, &failure), failure);
}

// The copies written to `file`, piece by piece from the packet when they
// are not held; false when a write fails or the bytes read are not those
// the record counted. `read_failed` tells a failed read of the packet.
bool WriteCopies(PacketIndex& packet, File& file, const DeadRecord& record, const Copies& copies,
                 bool& read_failed) {
  if (!copies.streamed) return file.Write(copies.held.data(), record.size);
  std::string piece;
  uint32_t crc = 0;
  bool written = true;
  for (uint32_t i : copies.kept) {
    const PacketIndex::Whole whole = ForEachPiece(packet, i, piece, [&](const std::string& p) {
      crc = Crc32(p.data(), p.size(), crc);
      written = file.Write(p.data(), static_cast<int64_t>(p.size()));
      return written;
    });
    read_failed = whole != PacketIndex::Whole::kRead;
    if (!written || read_failed) return false;
  }
  read_failed = crc != record.crc;
  return !read_failed;
}

// Appends the copies. An append that fails part way (a full disk) is cut
// back to where it began while the lock is still held, so no torn tail
// stays for WWIV to misread; the record goes with it. When even the cut
// fails, the record stays for the next run to cut back.
void AppendWhole(RunState& rs, PacketIndex& packet, File& file, const DeadRecord& record,
                 const Copies& copies) {
  bool read_failed = false;
  if (WriteCopies(packet, file, record, copies, read_failed) && file.Sync()) return;
  const FatalError error =
      read_failed ? ReadingFailure(rs.sys, packet.path()) : WriteFailure(rs.sys, record.dead);
  if (file.Truncate(record.at) && file.Sync()) {
    RemoveDurably(rs.sys, RecordName(rs), rs.data_path);
  }
  throw error;
}

// The messages of `copies` appended to DEAD.NET under WWIV's lock and then
// marked, under a record on disk from before the append to after the marks
// (5); RecoverDeadLetters settles a stop in between.
void AppendAndMark(RunState& rs, PacketIndex& packet, const std::string& path,
                   const Copies& copies) {
  if (copies.kept.empty()) return;
  Platform& sys = rs.sys;
  const bool fresh = !sys.Stat(path).exists;
  std::unique_ptr<File> file = OpenLocked(sys, path);
  const int64_t at = file->Size();
  if (at < 0) throw ReadFailure(sys, path);
  const DeadRecord record = RecordOfAppend(packet, path, at, copies);
  WriteRecord(rs, EncodeDeadRecord(record));
  AppendWhole(rs, packet, *file, record, copies);
  if (!file->Close()) throw WriteFailure(sys, path);
  if (fresh && !sys.SyncDir(rs.data_path)) throw WriteFailure(sys, rs.data_path);  // (3)
  for (uint32_t i : copies.kept) {
    if (!packet.Mark(i)) throw MarkFailure(sys, packet.path());
  }
  if (!packet.Sync()) throw WriteFailure(sys, packet.path());
  RemoveRecord(rs);  // the marks on disk first (5)
}

void PrintCounts(RunState& rs, const std::string& path, int32_t kept, int32_t dropped) {
  const char* format = rs.dry_run ? "%ld Messages would be kept in %s, %ld dropped\n"
                                  : "%ld Messages kept in %s, %ld dropped\n";
  rs.report.Note(
      Sprintf(format, static_cast<long>(kept), path.c_str(), static_cast<long>(dropped)));
}

}  // namespace

void KeepUntaken(RunState& rs, PacketIndex& packet, const PassedOver& passed_over) {
  Copies copies;
  std::string piece;
  int32_t dropped = 0;
  for (uint32_t i = 0; i < packet.size(); ++i) {
    // A message the file does not hold whole cannot be framed in another;
    // one that will not read now must not go with the packet unread.
    if (packet.Taken(i)) continue;
    bool unexported = false;
    const PacketIndex::Whole whole = AddCopy(packet, i, copies, piece, &passed_over, unexported);
    if (whole == PacketIndex::Whole::kReadFailed) throw ReadingFailure(rs.sys, packet.path());
    if (whole == PacketIndex::Whole::kRead && unexported) ++dropped;
  }
  if (copies.kept.empty() && dropped == 0) return;
  const std::string path = DeadNetName(rs);
  // Marked once kept, so a packet that outlives the run is not kept twice.
  AppendAndMark(rs, packet, path, copies);
  PrintCounts(rs, path, static_cast<int32_t>(copies.kept.size()), dropped);
}

void KeepUnconvertible(RunState& rs, PacketIndex& packet, uint32_t i) {
  Copies copies;
  std::string piece;
  bool unexported = false;
  if (AddCopy(packet, i, copies, piece, nullptr, unexported) != PacketIndex::Whole::kRead) return;
  const std::string path = DeadNetName(rs);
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
    const FatalError error = OpenFailure(sys, record.packet);
    if (sys.Stat(record.packet).exists) throw error;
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

// Another program's bytes after the gateway's part of an append are moved
// down over it only while they are at most this long: the record of the cut
// holds them. Longer ones are left where they are.
constexpr int64_t kMostMoved = int64_t{16} << 20;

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

// DEAD.NET's `n` bytes from `from`.
std::string ReadBytes(Platform& sys, File& dead, const std::string& path, int64_t from, int64_t n) {
  std::string bytes(static_cast<size_t>(n), '\0');
  if (!dead.Seek(from) || dead.Read(bytes.data(), n) != n) throw ReadFailure(sys, path);
  return bytes;
}

// The cut of `cut.tail` (DEAD.NET's bytes from `cut.at + own` to
// `cut.size_then`) down to `cut.at`: its record on disk, replacing the one
// before, then the move.
void Cut(RunState& rs, File& dead, DeadCut& cut) {
  uint32_t left = 0;
  if (!CrcOfBytes(dead, cut.at + static_cast<int64_t>(cut.tail.size()),
                  cut.size_then - cut.at - static_cast<int64_t>(cut.tail.size()), left)) {
    throw ReadFailure(rs.sys, cut.dead);
  }
  cut.leftover_crc = left;
  WriteRecord(rs, EncodeDeadCut(cut));
  MoveTail(rs.sys, dead, cut);
}

// Removes DEAD.NET's `own` bytes from the record's `at`, the gateway's part
// of an append, keeping every byte after them: cut back when nothing
// follows, else the bytes after them moved down under a record of the cut.
void RemoveOwnPart(RunState& rs, File& dead, const DeadRecord& record, int64_t size, int64_t own) {
  Platform& sys = rs.sys;
  const std::string shown = sys.Resolve(record.dead);
  const auto own_bytes = static_cast<long long>(own);
  const int64_t after = size - record.at - own;
  if (after == 0) {
    if (!dead.Truncate(record.at) || !dead.Sync()) throw WriteFailure(sys, record.dead);
    rs.report.Note(Sprintf(Would(rs, "%s: %lld bytes of an append cut short removed\n",
                                 "%s: %lld bytes of an append cut short would be removed\n"),
                           shown.c_str(), own_bytes));
    return;
  }
  if (after > kMostMoved) {
    rs.report.WarningAsIs(
        Sprintf("%s: %lld bytes of an append cut short left: the %lld bytes after "
                "them are too many to move\n",
                shown.c_str(), own_bytes, static_cast<long long>(after)));
    return;
  }
  DeadCut cut;
  cut.dead = record.dead;
  cut.at = record.at;
  cut.size_then = size;
  cut.tail = ReadBytes(sys, dead, record.dead, record.at + own, after);
  Cut(rs, dead, cut);
  rs.report.Note(Sprintf(
      Would(rs, "%s: %lld bytes of an append cut short removed, the %lld bytes after them kept\n",
            "%s: %lld bytes of an append cut short would be removed, the %lld bytes after them "
            "kept\n"),
      shown.c_str(), own_bytes, static_cast<long long>(after)));
}

// Opens DEAD.NET to settle a record, locked as WWIV locks it; nullptr when
// it is not there.
std::unique_ptr<File> OpenDead(Platform& sys, const std::string& path) {
  std::unique_ptr<File> dead = sys.Open(path, OpenMode::kReadWrite);
  if (!dead) {
    const FatalError error = OpenFailure(sys, path);
    if (sys.Stat(path).exists) throw error;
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
  const AppendFound found = ExamineAppend(sys, record, *dead, size);
  switch (found.kind) {
    case AppendFound::kWhole:
      if (const int marked = MarkRecorded(sys, record); marked > 0) {
        rs.report.Note(Sprintf(Would(rs, "Kept messages of an earlier run: %d marked in %s\n",
                                     "Kept messages of an earlier run: %d would be marked in %s\n"),
                               marked, record.packet.c_str()));
      }
      break;
    case AppendFound::kOwnPart:
      RemoveOwnPart(rs, *dead, record, size, found.own);
      break;
    case AppendFound::kNotOurs:
      rs.report.WarningAsIs(
          Sprintf("%s: the %lld bytes after %lld are neither the gateway's append nor "
                  "whole messages after a part of it: left as they are\n",
                  sys.Resolve(record.dead).c_str(), static_cast<long long>(size - record.at),
                  static_cast<long long>(record.at)));
      break;
    case AppendFound::kReadFailed:
      throw ReadFailure(sys, record.dead);
    case AppendFound::kNothing:
      break;
  }
  if (!dead->Close()) throw WriteFailure(sys, record.dead);
}

// DEAD.NET as the record of an interrupted cut finds it (ExamineCut),
// under WWIV's lock.
void SettleCut(RunState& rs, DeadCut cut) {
  Platform& sys = rs.sys;
  std::unique_ptr<File> dead = OpenDead(sys, cut.dead);
  const std::string record = sys.Resolve(RecordName(rs));
  if (!dead) throw RecordDoesNotDecode(record);
  const int64_t size = SizeOf(sys, *dead, cut.dead);
  switch (ExamineCut(cut, *dead, size)) {
    case CutFound::kToMove:
      if (size > cut.size_then) {
        // Appended since the stop: moved down too, under a record that
        // says so.
        if (size - cut.size_then + static_cast<int64_t>(cut.tail.size()) > kMostMoved) {
          throw RecordDoesNotDecode(record);
        }
        cut.tail += ReadBytes(sys, *dead, cut.dead, cut.size_then, size - cut.size_then);
        cut.size_then = size;
        Cut(rs, *dead, cut);
      } else {
        MoveTail(sys, *dead, cut);
      }
      rs.report.Note(
          Sprintf(Would(rs, "%s: a cut of an earlier run finished, %zu bytes kept\n",
                        "%s: a cut of an earlier run would be finished, %zu bytes kept\n"),
                  sys.Resolve(cut.dead).c_str(), cut.tail.size()));
      break;
    case CutFound::kDone:
      break;
    case CutFound::kReadFailed:
      throw ReadFailure(sys, cut.dead);
    case CutFound::kChanged:
      throw RecordDoesNotDecode(record);
  }
  if (!dead->Close()) throw WriteFailure(sys, cut.dead);
}

}  // namespace

void RecoverDeadLetters(RunState& rs) {
  Platform& sys = rs.sys;
  const std::string name = RecordName(rs);
  sys.Delete(InDataPath(rs.data_path, kDeadRecordTemp, rs.data_case));
  std::string bytes;
  if (!ReadOwnRecord(sys, name, bytes)) return;
  // The record takes its name whole: one that does not decode is not read
  // as absent, nor acted on.
  DeadRecord record;
  DeadCut cut;
  if (DecodeDeadRecord(bytes, record)) {
    SettleAppend(rs, record);
  } else if (DecodeDeadCut(bytes, cut)) {
    SettleCut(rs, std::move(cut));
  } else {
    throw RecordDoesNotDecode(sys.Resolve(name));
  }
  RemoveRecord(rs);
}

}  // namespace zantor
