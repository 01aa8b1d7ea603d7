// The recovery of an export batch stopped between naming its files and
// marking their messages (formats/intent_record.h). The record is on disk
// before any of its files is named, and it names every file it touches:
//  - a temporary still there was never named: it is removed, and its
//    message, unmarked, is exported again;
//  - a temporary gone once the record says renaming began (its NAMING
//    line) was named: if the name is gone too, a tosser has sent and
//    deleted the file, and the message gets its mark, never a second file;
//    before that line no file was named, and none is marked;
//  - a named file that is whole (its size and checksum) gets its mark, if
//    the packet still holds that message;
//  - a named file that is not whole (shorter, or its bytes changed) is
//    removed, so its message is exported again, when the packet still
//    holds the message unmarked; otherwise it stays, since removing it
//    would lose the message. A longer one is not the gateway's and stays.
// Marks, then removals are flushed before the record goes.
#include <algorithm>

#include "core/durable.h"
#include "core/error.h"
#include "core/run_state.h"
#include "core/wwiv_lock.h"
#include "export/dead_letters.h"
#include "export/export.h"
#include "formats/file_names.h"
#include "formats/intent_record.h"
#include "formats/net_header.h"
#include "formats/text.h"
#include "platform/platform.h"
#include "platform/read_file.h"

namespace zantor {

namespace {

enum class Found { kAbsent, kWhole, kTorn, kOther };

// The file (at most `limit` bytes) into `bytes`; false when it does not
// open. A read that fails stops the run with the record kept.
bool ReadUpTo(Platform& sys, const std::string& path, int64_t limit, std::string& bytes) {
  std::unique_ptr<File> file = sys.Open(path, OpenMode::kRead);
  if (!file) return false;
  if (!ReadFile(*file, bytes, limit, limit)) throw ReadFailure(sys, path);
  file->Close();
  return true;
}

// A name that will not open counts as absent only when its status says so
// too: a failed open must not pass a whole file off as missing.
Found Examine(Platform& sys, const IntentEntry& e) {
  std::string bytes;
  if (!ReadUpTo(sys, e.name, e.size + 1, bytes)) {
    const FatalError error = OpenFailure(sys, e.name);
    if (sys.Stat(e.name).exists) throw error;
    return Found::kAbsent;
  }
  switch (ExamineNamedFile(e, bytes)) {
    case NamedFile::kWhole:
      return Found::kWhole;
    case NamedFile::kTorn:
      return Found::kTorn;
    case NamedFile::kOther:
      break;
  }
  return Found::kOther;
}

// True when the packet still holds the entry's message there, unmarked; a
// packet that holds another message there (another packet under the same
// name, or one emptied and written again) does not.
bool HeldUnmarked(Platform& sys, File& packet, const std::string& path, const IntentEntry& e) {
  uint8_t h[kNetHeaderSize];
  if (!packet.Seek(e.offset)) throw MarkFailure(sys, path);
  int64_t got = 0;
  while (got < kNetHeaderSize) {
    const int64_t n = packet.Read(h + got, kNetHeaderSize - got);
    if (n < 0) throw MarkFailure(sys, path);
    if (n == 0) return false;
    got += n;
  }
  if (MarkedHeaderCrc(h) != e.header_crc) return false;
  return !IsTaken(h);
}

// True when the mark was written now.
bool MarkIfThere(Platform& sys, File& packet, const std::string& path, const IntentEntry& e) {
  if (!HeldUnmarked(sys, packet, path, e)) return false;
  uint8_t mark[kMainTypeSize];
  EncodeTakenMark(mark);
  if (!packet.Seek(e.offset + kMainTypeOffset) || !packet.Write(mark, kMainTypeSize)) {
    throw MarkFailure(sys, path);
  }
  return true;
}

// Reads the intent record into `bytes`; false when there is none.
bool ReadIntentFile(Platform& sys, const std::string& record, std::string& bytes) {
  std::unique_ptr<File> file = OpenOwnFile(sys, record);
  if (!file) {
    const FatalError error = OpenFailure(sys, record);
    if (sys.Stat(record).exists) throw error;
    return false;
  }
  if (!ReadFile(*file, bytes)) throw ReadFailure(sys, record);
  file->Close();
  return true;
}

// What settling the record's entries did, for the directories to flush and
// the line to print.
struct Settled {
  int marked = 0;
  int removed = 0;
  std::vector<std::string> dirs;
};

void SettleEntry(Platform& sys, File* packet, const IntentRecord& intent, const IntentEntry& e,
                 Settled& done) {
  const std::string& packet_path = intent.packet;
  if (sys.Delete(e.temp)) return;
  const FatalError error = WriteFailure(sys, e.temp);
  if (sys.Stat(e.temp).exists) throw error;
  switch (Examine(sys, e)) {
    case Found::kWhole:
      if (packet && MarkIfThere(sys, *packet, packet_path, e)) ++done.marked;
      break;
    case Found::kTorn: {
      // Only a message the packet still holds can be exported again: a
      // file whose message is marked or gone (the packet emptied) stays.
      if (!packet || !HeldUnmarked(sys, *packet, packet_path, e)) break;
      if (!sys.Delete(e.name)) throw WriteFailure(sys, e.name);
      ++done.removed;
      const std::string dir = e.name.substr(0, e.name.rfind('/'));
      if (std::find(done.dirs.begin(), done.dirs.end(), dir) == done.dirs.end()) {
        done.dirs.push_back(dir);
      }
      break;
    }
    case Found::kAbsent:
      if (intent.naming && packet && MarkIfThere(sys, *packet, packet_path, e)) ++done.marked;
      break;
    case Found::kOther:
      break;
  }
}

// The record's packet, locked as WWIV locks it; none when it is not there.
std::unique_ptr<File> OpenPacket(Platform& sys, const std::string& path) {
  std::unique_ptr<File> packet = sys.Open(path, OpenMode::kReadWrite);
  if (!packet) {
    const FatalError error = OpenFailure(sys, path);
    if (sys.Stat(path).exists) throw error;
    return packet;
  }
  LockAsWwiv(sys, *packet, path, LockKind::kExclusive);
  return packet;
}

void RemoveRecord(Platform& sys, const std::string& record, const std::string& datapath) {
  StepFailure failure;
  ThrowIfFailed(RemoveDurably(sys, record, datapath, &failure), failure);
}

}  // namespace

void RecoverExport(RunState& rs, const std::string& datapath) {
  RecoverDeadLetters(rs, datapath);
  Platform& sys = rs.sys;
  const std::string record = InDataPath(datapath, kIntentFile, rs.data_case);
  sys.Delete(InDataPath(datapath, kIntentTemp, rs.data_case));
  sys.Delete(InDataPath(datapath, kAsideTemp, rs.data_case));
  std::string bytes;
  if (!ReadIntentFile(sys, record, bytes)) return;
  IntentRecord intent;
  // A record that is not whole was never flushed, so none of its files was
  // named.
  if (!DecodeIntent(bytes, intent)) {
    RemoveRecord(sys, record, datapath);
    return;
  }
  std::unique_ptr<File> packet = OpenPacket(sys, intent.packet);
  Settled done;
  for (const IntentEntry& e : intent.entries) {
    SettleEntry(sys, packet.get(), intent, e, done);
  }
  if (packet && (!packet->Sync() || !packet->Close())) throw WriteFailure(sys, intent.packet);
  for (const std::string& dir : done.dirs) {
    if (!sys.SyncDir(dir)) throw WriteFailure(sys, dir);
  }
  RemoveRecord(sys, record, datapath);
  if (done.marked > 0 || done.removed > 0) {
    rs.report.Note(Sprintf(rs.dry_run ? "Export of an earlier run would be finished: %d would be "
                                        "marked in %s, %d torn files would be removed\n"
                                      : "Export of an earlier run finished: %d marked in %s, %d "
                                        "torn files removed\n",
                           done.marked, intent.packet.c_str(), done.removed));
  }
}

}  // namespace zantor
