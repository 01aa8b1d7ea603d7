// The recovery of an export batch stopped between naming its files and
// marking their messages (formats/intent_record.h). The record takes its
// name only once it and every file it names are on disk, before any file
// is named, and it names every file it touches:
//  - a temporary still there was never named: it is removed once the
//    record is gone (while the record names it, a temporary gone means a
//    file named), and its message, unmarked, is exported again;
//  - a temporary gone was named (renames are atomic and never replace), so
//    its message gets its mark, if the packet still holds that message
//    unmarked (its header and its text as recorded), and never a second
//    file: the file at the name is the one written, or, gone or another
//    file there, the gateway's was taken (a tosser sent and deleted it, and
//    may have given its number to another message). Named files are never
//    touched: a file there that is not the one written is someone else's.
// The marks are flushed before the record goes. A record there that does
// not decode is kept, and the export pass does not run until it is settled.
#include <vector>

#include "core/durable.h"
#include "core/error.h"
#include "core/run_state.h"
#include "core/wwiv_lock.h"
#include "export/dead_letters.h"
#include "export/export.h"
#include "export/packet_index.h"
#include "formats/file_names.h"
#include "formats/intent_record.h"
#include "formats/net_header.h"
#include "formats/text.h"
#include "platform/platform.h"
#include "platform/read_file.h"

namespace zantor {

namespace {

// True when the packet still holds the entry's message there, unmarked; a
// packet that holds another message there (another packet under the same
// name, or one emptied and written again, even with a header like it) does
// not.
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
  if (MarkedHeaderCrc(h) != e.header_crc || IsTaken(h)) return false;
  uint32_t text_crc = 0;
  const TextRead read = TextCrcAt(packet, e.offset, DecodeNetHeader(h), text_crc);
  if (read == TextRead::kFailed) throw MarkFailure(sys, path);
  return read == TextRead::kRead && text_crc == e.text_crc;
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

// True when the entry's temporary is still there: its file was never
// named.
bool NeverNamed(Platform& sys, const IntentEntry& e) {
  return sys.Stat(e.temp).exists;
}

// Removes the temporaries of files never named, once no record names them.
void RemoveTemporaries(Platform& sys, const std::vector<const IntentEntry*>& never_named) {
  for (const IntentEntry* e : never_named) {
    if (sys.Delete(e->temp)) continue;
    const FatalError error = WriteFailure(sys, e->temp);
    if (sys.Stat(e->temp).exists) throw error;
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

void RecoverExport(RunState& rs) {
  const std::string& datapath = rs.data_path;
  RecoverDeadLetters(rs);
  Platform& sys = rs.sys;
  const std::string record = InDataPath(datapath, kIntentFile, rs.data_case);
  sys.Delete(InDataPath(datapath, kIntentTemp, rs.data_case));
  sys.Delete(InDataPath(datapath, kAsideTemp, rs.data_case));
  std::string bytes;
  if (!ReadOwnRecord(sys, record, bytes)) return;
  IntentRecord intent;
  // Only ever renamed into place whole: one that does not decode was
  // damaged since, or written by another version, and could name files
  // already named. It stays, and so does every message it may name.
  if (!DecodeIntent(bytes, intent)) {
    ReportError(rs, RecordDoesNotDecode(sys.Resolve(record)).message());
    rs.run_failed = true;
    return;
  }
  std::unique_ptr<File> packet = OpenPacket(sys, intent.packet);
  // A file named has its message marked. The temporaries of the others go
  // only once the record has: while the record names an entry, its
  // temporary being gone means its file was named, so a stop in between
  // must not find one gone that never was.
  int marked = 0;
  std::vector<const IntentEntry*> never_named;
  for (const IntentEntry& e : intent.entries) {
    if (NeverNamed(sys, e)) {
      never_named.push_back(&e);
    } else if (packet && MarkIfThere(sys, *packet, intent.packet, e)) {
      ++marked;
    }
  }
  if (packet && (!packet->Sync() || !packet->Close())) throw WriteFailure(sys, intent.packet);
  RemoveRecord(sys, record, datapath);  // the marks on disk first (5)
  RemoveTemporaries(sys, never_named);
  if (marked > 0) {
    rs.report.Note(Sprintf(rs.dry_run ? "Export of an earlier run would be finished: %d would be "
                                        "marked in %s\n"
                                      : "Export of an earlier run finished: %d marked in %s\n",
                           marked, intent.packet.c_str()));
  }
}

}  // namespace zantor
