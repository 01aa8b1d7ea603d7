// The records of DEAD.NET's appends, ZANTOR.DNT (and ZANTOR.DN$ being
// written): the append (or the cut) as recorded, DEAD.NET as it is now
// from the recorded size on, each message's copy and header in the packet,
// and what the next run does, as the recovery itself examines them
// (formats/dead_append.h): mark the messages (the append is whole), remove
// the part of the append that is there and keep what another program
// appended after it, leave DEAD.NET as it is, or finish a cut. A record
// that does not decode is shown as damaged: the run stops on it.
#include <algorithm>
#include <memory>

#include "formats/checksum.h"
#include "formats/dead_append.h"
#include "formats/dead_record.h"
#include "formats/file_names.h"
#include "formats/net_header.h"
#include "formats/text.h"
#include "platform/platform.h"
#include "platform/read_file.h"
#include "tools/dump/dump.h"

namespace zantor::dump {

namespace {

// DEAD.NET (or the packet) open to read, and its size; nullptr when it
// will not open.
std::unique_ptr<File> OpenWithSize(Platform& sys, const std::string& path, int64_t& size) {
  // Callers set `size` to -1 beforehand, so it stays negative when the open fails. A negative
  // result from Size() is treated as a failed open too, and the file is then released on return.
  // Only after a non-null result may `size` be used.
  std::unique_ptr<File> file = sys.Open(path, OpenMode::kRead);
  if (file) size = file->Size();
  return size < 0 ? nullptr : std::move(file);
}

// `after` counts the bytes of DEAD.NET from the recorded offset to its end, and found.own those of
// them that belong to the append. With own 300 and after 450, a whole append has 150 bytes of
// something else behind it, hence "more after it".
std::string AppendNow(AppendFound found, int64_t after) {
  switch (found.kind) {
    case AppendFound::kWhole:
      return after > found.own ? "whole, more after it" : "whole";
    case AppendFound::kOwnPart:
      return after > found.own ? "a part of it, more after it" : "a part of it";
    case AppendFound::kNotOurs:
      return "other bytes";
    case AppendFound::kReadFailed:
      return "cannot be read";
    case AppendFound::kNothing:
      break;
  }
  // Reached when nothing of the append was found: any bytes past the recorded offset were then put
  // there by others.
  return after > 0 ? "nothing of it, other messages after" : "nothing appended";
}

// The wording must follow what the recovery does for the same AppendFound, so a change there has
// to be repeated here. This function only describes; it touches neither file.
std::string NextRun(AppendFound found, int64_t after) {
  switch (found.kind) {
    case AppendFound::kWhole:
      return "marks the messages below in the packet where it holds them unmarked, then removes "
             "the record";
    case AppendFound::kOwnPart:
      // Bytes behind the partial append have to be kept, so the file cannot simply be shortened.
      // With own 120 and after 500, the text speaks of removing 120 bytes and moving 380 down.
      if (after > found.own) {
        return Sprintf(
            "removes the %zu bytes of the append, moving the %zu bytes after them "
            "down (under a record of the move); the messages, unmarked, are kept "
            "again whole; then removes the record",
            found.own, after - found.own);
      }
      // Here the partial append reaches the end of the file, so shortening DEAD.NET by found.own
      // bytes is enough and nothing has to move.
      return Sprintf(
          "cuts DEAD.NET back by the %zu bytes of the append, so the messages, "
          "unmarked, are kept again whole; then removes the record",
          found.own);
    case AppendFound::kNotOurs:
      return "leaves DEAD.NET as it is (its bytes are not proven the gateway's) and removes the "
             "record; the messages are kept again";
    case AppendFound::kReadFailed:
      return "stops with exit 255, the record kept: DEAD.NET cannot be read";
    case AppendFound::kNothing:
      break;
  }
  return "removes the record: nothing of the append is there, the messages are kept again";
}

// The tests run from the coarse to the fine: packet present, range readable, same header, marked,
// same text. The first that fails or settles the matter gives the answer, so reordering them
// changes what is reported.
std::string MessageNow(Platform& sys, const std::string& packet, const DeadCopy& c) {
  int64_t size = -1;
  std::unique_ptr<File> file = OpenWithSize(sys, packet, size);
  if (!file) return "the packet is gone";
  std::string bytes;
  // Without a positive size in the record the length of the message is not known, so only its
  // header is read and compared.
  const int64_t want = c.size > 0 ? c.size : kNetHeaderSize;
  // For a packet of 1000 bytes, a copy at offset 900 that wants 200 leaves 100, too few, and
  // nothing is read. A failed seek or a short read gives the same answer as a range past the end.
  const bool read = size - c.offset >= want && file->Seek(c.offset) &&
                    ReadFile(*file, bytes, want, want) &&
                    static_cast<int64_t>(bytes.size()) == want;
  file->Close();
  if (!read) return "beyond the packet's end";
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  // The header has to match before the mark is looked at, since a mark on some other message says
  // nothing about this copy.
  if (MarkedHeaderCrc(p) != c.header_crc) return "another message there";
  // A marked message is reported before its text is compared, so "marked" does not say that the
  // text still matches the recorded checksum.
  if (IsTaken(p)) return "marked";
  // The checksum covers all c.size bytes from the copy's offset, header included. It is skipped
  // when only the header was read.
  if (c.size > 0 && Crc32(bytes.data(), bytes.size()) != c.crc) return "another text there";
  return "not marked";
}

Json AppendRecord(Platform& sys, const DeadRecord& r) {
  Json doc;
  doc["damaged"] = false;
  doc["packet"] = Latin1(r.packet);
  doc["dead"] = Latin1(r.dead);
  doc["append_at"] = r.at;
  doc["append_size"] = r.size;
  doc["append_crc"] = r.crc;
  int64_t size = -1;
  if (std::unique_ptr<File> dead = OpenWithSize(sys, r.dead, size)) {
    const AppendFound found = ExamineAppend(sys, r, *dead, size);
    dead->Close();
    // DEAD.NET may now be shorter than the recorded offset: at 4200 bytes with the append recorded
    // at 5000 the difference is -800, which counts as no bytes after it.
    const int64_t after = std::max<int64_t>(0, size - r.at);
    doc["append_now"] = AppendNow(found, after);
    doc["next_run"] = NextRun(found, after);
  } else {
    // A missing DEAD.NET does not stop the run for an append record, unlike for a cut record in
    // CutRecord().
    doc["append_now"] = "gone";
    doc["next_run"] = NextRun({}, 0);
  }
  // The array is created even for a record without copies, so the key is there in each append
  // document; RenderDeadRecord() leaves the table out when it is empty.
  doc["copies"] = Json::array();
  for (const DeadCopy& c : r.copies) {
    Json d;
    d["offset"] = c.offset;
    d["header_crc"] = c.header_crc;
    d["size"] = c.size;
    d["crc"] = c.crc;
    d["message_now"] = MessageNow(sys, r.packet, c);
    doc["copies"].push_back(d);
  }
  return doc;
}

Json CutRecord(Platform& sys, const DeadCut& cut) {
  Json doc;
  doc["damaged"] = false;
  doc["dead"] = Latin1(cut.dead);
  doc["cut_at"] = cut.at;
  doc["size_then"] = cut.size_then;
  doc["tail_size"] = cut.tail.size();
  int64_t size = -1;
  std::unique_ptr<File> dead = OpenWithSize(sys, cut.dead, size);
  // A cut can only be finished on the file it was begun on, so without DEAD.NET there is nothing
  // to compare and the document ends with the stop.
  if (!dead) {
    doc["next_run"] = "stops with exit 255, the record kept: DEAD.NET is gone";
    return doc;
  }
  const CutFound found = ExamineCut(cut, *dead, size);
  dead->Close();
  switch (found) {
    case CutFound::kToMove:
      // With the cut at 4000 and a kept tail of 600 bytes, the tail goes to 4000 and DEAD.NET ends
      // at 4600, or later if more was appended since.
      doc["next_run"] = Sprintf(
          "moves the %zu bytes kept down to %lld again (with any appended "
          "since) and cuts DEAD.NET after them; then removes the record",
          cut.tail.size(), static_cast<long long>(cut.at));
      break;
    case CutFound::kDone:
      doc["next_run"] = "removes the record: the cut was made";
      break;
    case CutFound::kReadFailed:
      doc["next_run"] = "stops with exit 255, the record kept: DEAD.NET cannot be read";
      break;
    case CutFound::kChanged:
      doc["next_run"] =
          "stops with exit 255, the record kept: DEAD.NET is neither as the cut found it nor as "
          "it left it";
      break;
  }
  return doc;
}

}  // namespace

Json DecodeDeadRecordFile(Platform& sys, const std::string& path, std::string_view bytes) {
  // The file's name decides first: a record still being written is removed whatever it holds, so
  // its bytes are not decoded, and the document has no "damaged" key.
  if (KindOfDataFile(path) == DataFileKind::kTempDeadRecord) {
    Json doc;
    doc["next_run"] = "removes it: a record being written, never named";
    return doc;
  }
  DeadRecord r;
  // The two record kinds are told apart by trying each decoder in turn; only when both refuse the
  // bytes is the record called damaged.
  if (DecodeDeadRecord(bytes, r)) return AppendRecord(sys, r);
  DeadCut cut;
  if (DecodeDeadCut(bytes, cut)) return CutRecord(sys, cut);
  Json doc;
  doc["damaged"] = true;
  doc["next_run"] =
      "stops with exit 255 and keeps the record, which does not decode: neither its append "
      "nor DEAD.NET is touched";
  doc["error"] = Break(0, "not a whole DEAD.NET append or cut record");
  return doc;
}

// Each kind of document carries different keys, so each line is printed only if its key is there.
// "next_run" is the exception: every path of DecodeDeadRecordFile() sets it, and it is read
// without a test.
std::string RenderDeadRecord(const Json& doc) {
  std::string out = "\n";
  if (doc.contains("packet")) {
    out += Sprintf("  %-13s %s\n", "packet",
                   Shown(FromLatin1(doc["packet"].get<std::string>())).c_str());
  }
  if (doc.contains("dead")) {
    out +=
        Sprintf("  %-13s %s\n", "dead", Shown(FromLatin1(doc["dead"].get<std::string>())).c_str());
  }
  if (doc.contains("append_at")) {
    out += Sprintf("  %-13s %lld bytes at %lld, crc %u (%s)\n", "append",
                   doc["append_size"].get<long long>(), doc["append_at"].get<long long>(),
                   doc["append_crc"].get<uint32_t>(), doc["append_now"].get<std::string>().c_str());
  }
  if (doc.contains("cut_at")) {
    out += Sprintf("  %-13s at %lld, DEAD.NET %lld bytes then, %zu bytes after the part kept\n",
                   "cut", doc["cut_at"].get<long long>(), doc["size_then"].get<long long>(),
                   doc["tail_size"].get<size_t>());
  }
  out += Sprintf("  %-13s %s\n", "next run", doc["next_run"].get<std::string>().c_str());
  if (!doc.contains("copies") || doc["copies"].empty()) return out;
  out += Sprintf("\n  %10s  %10s  %8s  %10s  %s\n", "offset", "header crc", "size", "crc",
                 "message now");
  for (const Json& m : doc["copies"]) {
    // A negative size marks a copy whose length was not recorded; its checksum means nothing then,
    // so both columns show "?". The strings from std::to_string live until the end of the whole
    // statement, which keeps the c_str() pointers valid during Sprintf().
    const auto size = m["size"].get<long long>();
    out += Sprintf("  %10lld  %10u  %8s  %10s  %s\n", m["offset"].get<long long>(),
                   m["header_crc"].get<uint32_t>(), size < 0 ? "?" : std::to_string(size).c_str(),
                   size < 0 ? "?" : std::to_string(m["crc"].get<uint32_t>()).c_str(),
                   m["message_now"].get<std::string>().c_str());
  }
  return out;
}

}  // namespace zantor::dump
