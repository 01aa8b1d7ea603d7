// The record of an append to DEAD.NET, ZANTOR.DNT (and ZANTOR.DN$ being
// written): the append as recorded, DEAD.NET as it is now after the
// recorded size, each message's header in the packet, and what the next
// run does: mark the messages (the append is whole), cut DEAD.NET back (it
// is cut short) or only remove the record (nothing was appended, or another
// program appended after a torn part, whose bytes stay).
#include <memory>

#include "formats/checksum.h"
#include "formats/dead_record.h"
#include "formats/file_names.h"
#include "formats/net_header.h"
#include "formats/text.h"
#include "platform/platform.h"
#include "platform/read_file.h"
#include "tools/dump/dump.h"

namespace zantor::dump {

namespace {

// The first `limit` bytes from `offset`; false when the file will not open.
bool ReadAt(Platform& sys, const std::string& path, int64_t offset, int64_t limit,
            std::string& bytes, int64_t& size) {
  std::unique_ptr<File> file = sys.Open(path, OpenMode::kRead);
  if (!file) return false;
  size = file->Size();
  const bool read = file->Seek(offset) && ReadFile(*file, bytes, limit, limit);
  file->Close();
  return read;
}

// "whole", "cut short", "nothing appended", "more than the append" or
// "gone", as the next run examines DEAD.NET.
std::string AppendNow(Platform& sys, const DeadRecord& r) {
  std::string appended;
  int64_t size = 0;
  if (!ReadAt(sys, r.dead, r.at, r.size, appended, size)) return "gone";
  if (size <= r.at) return "nothing appended";
  if (static_cast<int64_t>(appended.size()) == r.size &&
      Crc32(appended.data(), appended.size()) == r.crc) {
    return "whole";
  }
  return size <= r.at + r.size ? "cut short" : "more than the append";
}

std::string MessageNow(Platform& sys, const std::string& packet, const DeadMark& m) {
  std::string h;
  int64_t size = 0;
  if (!ReadAt(sys, packet, m.offset, kNetHeaderSize, h, size)) return "the packet is gone";
  if (h.size() < static_cast<size_t>(kNetHeaderSize)) return "beyond the packet's end";
  const auto* p = reinterpret_cast<const uint8_t*>(h.data());
  if (MarkedHeaderCrc(p) != m.header_crc) return "another message there";
  return IsTaken(p) ? "marked" : "not marked";
}

std::string NextRun(const std::string& append) {
  if (append == "whole") {
    return "marks the messages below in the packet where it holds them unmarked, then removes "
           "the record";
  }
  if (append == "cut short") {
    return "cuts DEAD.NET back to the recorded size, so the messages, unmarked, are kept again "
           "whole; then removes the record";
  }
  if (append == "more than the append") {
    return "removes the record only: the bytes after a torn part are another program's and stay";
  }
  return "removes the record: nothing was appended, the messages are kept again";
}

}  // namespace

Json DecodeDeadRecordFile(Platform& sys, const std::string& path, std::string_view bytes) {
  Json doc;
  if (KindOfDataFile(path) == DataFileKind::kTempDeadRecord) {
    doc["next_run"] = "removes it: a record being written, never named";
    return doc;
  }
  DeadRecord r;
  if (!DecodeDeadRecord(bytes, r)) {
    doc["next_run"] =
        "removes it: a record that does not decode was never named, nothing was "
        "appended under it";
    doc["error"] = Break(0, "not a whole DEAD.NET append record");
    return doc;
  }
  doc["packet"] = Latin1(r.packet);
  doc["dead"] = Latin1(r.dead);
  doc["append_at"] = r.at;
  doc["append_size"] = r.size;
  doc["append_crc"] = r.crc;
  const std::string append = AppendNow(sys, r);
  doc["append_now"] = append;
  doc["next_run"] = NextRun(append);
  doc["marks"] = Json::array();
  for (const DeadMark& m : r.marks) {
    Json d;
    d["offset"] = m.offset;
    d["header_crc"] = m.header_crc;
    d["message_now"] = MessageNow(sys, r.packet, m);
    doc["marks"].push_back(d);
  }
  return doc;
}

std::string RenderDeadRecord(const Json& doc) {
  std::string out = "\n";
  if (doc.contains("packet")) {
    out += Sprintf("  %-13s %s\n", "packet",
                   Shown(FromLatin1(doc["packet"].get<std::string>())).c_str());
    out +=
        Sprintf("  %-13s %s\n", "dead", Shown(FromLatin1(doc["dead"].get<std::string>())).c_str());
    out += Sprintf("  %-13s %lld bytes at %lld, crc %u (%s)\n", "append",
                   doc["append_size"].get<long long>(), doc["append_at"].get<long long>(),
                   doc["append_crc"].get<uint32_t>(), doc["append_now"].get<std::string>().c_str());
  }
  out += Sprintf("  %-13s %s\n", "next run", doc["next_run"].get<std::string>().c_str());
  if (!doc.contains("marks") || doc["marks"].empty()) return out;
  out += Sprintf("\n  %10s  %10s  %s\n", "offset", "header crc", "message now");
  for (const Json& m : doc["marks"]) {
    out += Sprintf("  %10lld  %10u  %s\n", m["offset"].get<long long>(),
                   m["header_crc"].get<uint32_t>(), m["message_now"].get<std::string>().c_str());
  }
  return out;
}

}  // namespace zantor::dump
