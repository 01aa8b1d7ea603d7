// The export intent record ZANTOR.OUT (and ZANTOR.OU$ being written): each
// file of the batch through the record's own codec, the temporary, the
// named file and the packet's message as they are now, and what the next
// run does with each.
#include <memory>

#include "formats/file_names.h"
#include "formats/intent_record.h"
#include "formats/net_header.h"
#include "formats/text.h"
#include "platform/platform.h"
#include "platform/read_file.h"
#include "tools/dump/dump.h"

namespace zantor::dump {

namespace {

// The first `limit` bytes of a file; false when it will not open.
bool ReadStart(Platform& sys, const std::string& path, int64_t limit, std::string& bytes) {
  std::unique_ptr<File> file = sys.Open(path, OpenMode::kRead);
  if (!file) return false;
  // A read that fails gives false just as a file that will not open does. The limit keeps the read
  // to what the caller compares, however long the file is.
  const bool read = ReadFile(*file, bytes, limit, limit);
  file->Close();
  return read;
}

// The message at the entry's offset in the packet, as the next run finds it.
std::string PacketNow(Platform& sys, const std::string& packet, const IntentEntry& e) {
  std::string all;
  // The packet is read from its start, but no further than the end of this entry's header; the
  // message text is not needed.
  if (!ReadStart(sys, packet, e.offset + kNetHeaderSize, all)) return "the packet is gone";
  // Guards the header access below: fewer bytes than asked for means the packet ends before or
  // inside the header.
  if (all.size() < static_cast<size_t>(e.offset + kNetHeaderSize)) return "beyond the packet's end";
  const auto* h = reinterpret_cast<const uint8_t*>(all.data() + e.offset);
  // The checksum comes before the mark, since a mark on some other message says nothing about this
  // entry. It has to come out the same for a marked and an unmarked header, or one of the two
  // answers below could not be reached.
  if (MarkedHeaderCrc(h) != e.header_crc) return "another message there";
  return IsTaken(h) ? "marked" : "not marked";
}

std::string NamedNow(Platform& sys, const IntentEntry& e) {
  std::string bytes;
  // One byte more than the recorded size is asked for, so that a longer file shows itself: for a
  // size of 500, 501 bytes read mean the file is not the one written.
  if (!ReadStart(sys, e.name, e.size + 1, bytes)) return "gone";
  switch (ExamineNamedFile(e, bytes)) {
    case NamedFile::kWhole:
      return "whole";
    case NamedFile::kTorn:
      return "torn or changed";
    case NamedFile::kOther:
      return "longer: not the gateway's";
  }
  return "?";
}

// Works on the very words NamedNow and PacketNow return, so a change of wording there must be made
// here as well. The order of the tests matters: a temporary still there settles the entry whatever
// the other two say.
std::string EntryNextRun(const IntentRecord& r, bool temp_there, const std::string& named,
                         const std::string& packet_now) {
  if (temp_there) return "removes the temporary: never named, its message is exported again";
  // True only when the entry's own message was found and has no mark yet; a packet that is gone,
  // too short or holds another message there is not touched.
  const bool markable = packet_now == "not marked";
  if (named == "whole") {
    if (markable) return "marks its message in the packet";
    return packet_now == "marked" ? "finds its message marked" : "leaves the packet as it is";
  }
  if (named == "torn or changed") {
    // The file may go only while its message can still be exported again. Once the message is
    // marked or missing from the packet, the damaged file may be the last copy and is kept.
    if (markable) return "removes the file: its message is exported again";
    return "leaves the file as it is: its message is marked or no longer in the packet";
  }
  // With renaming begun, a missing file without its temporary is taken as named and since picked
  // up, so the message counts as sent. With renaming not begun, the same absence means it was
  // never sent.
  if (named == "gone" && r.naming) {
    if (markable) return "marks its message: a tosser sent and deleted the file";
    return packet_now == "marked" ? "finds its message marked" : "leaves the packet as it is";
  }
  if (named == "gone") return "nothing: renaming had not begun, its message is exported again";
  // Left for a file longer than the record says, which is not the gateway's to remove.
  return "leaves the file as it is";
}

Json EntryDoc(Platform& sys, const IntentRecord& r, const IntentEntry& e) {
  Json d;
  d["offset"] = e.offset;
  d["header_crc"] = e.header_crc;
  d["size"] = e.size;
  d["crc"] = e.crc;
  d["temp"] = Latin1(e.temp);
  d["name"] = Latin1(e.name);
  // The record's own bytes are used as path here; the Latin1 forms above are for the document
  // only. The state is looked up once and handed on, so the "now" fields and "next_run" cannot
  // disagree.
  const bool temp_there = sys.Stat(e.temp).exists;
  const std::string named = NamedNow(sys, e);
  const std::string packet_now = PacketNow(sys, r.packet, e);
  d["temp_now"] = temp_there ? "there" : "gone";
  d["name_now"] = named;
  d["packet_now"] = packet_now;
  d["next_run"] = EntryNextRun(r, temp_there, named, packet_now);
  return d;
}

}  // namespace

Json DecodeIntentFile(Platform& sys, const std::string& path, std::string_view bytes) {
  Json doc;
  // Decided by name alone, before decoding: even a temporary that happens to be complete is
  // removed. No "error" is set, so it does not count as a broken file.
  if (KindOfDataFile(path) == DataFileKind::kTempIntent) {
    doc["next_run"] = "removes it: a record being written, never flushed";
    return doc;
  }
  IntentRecord r;
  size_t stop = 0;
  // On failure `stop` holds the offset where decoding gave up, which becomes the offset of the
  // break line.
  if (!DecodeIntent(bytes, r, &stop)) {
    doc["next_run"] =
        "removes it: a record not whole was never flushed, so none of its files was named, and "
        "their messages are exported again";
    doc["error"] = Break(stop, "not a whole intent record");
    return doc;
  }
  doc["packet"] = Latin1(r.packet);
  doc["naming"] = r.naming;
  doc["next_run"] =
      "settles each file as below, flushes the marks and removals, then removes "
      "the record";
  doc["entries"] = Json::array();
  for (const IntentEntry& e : r.entries) doc["entries"].push_back(EntryDoc(sys, r, e));
  return doc;
}

std::string RenderIntent(const Json& doc) {
  std::string out = "\n";
  // Both early returns of DecodeIntentFile leave out "packet", "naming" and "entries", so the
  // listing is then just the next run's line.
  if (doc.contains("packet")) {
    // FromLatin1 gives the file's own bytes back first; Shown would otherwise work on the UTF-8
    // form and write two escapes for one byte from 128 up.
    out += Sprintf("  %-13s %s\n", "packet",
                   Shown(FromLatin1(doc["packet"].get<std::string>())).c_str());
    out += Sprintf("  %-13s %s\n", "renaming",
                   doc["naming"].get<bool>() ? "begun (NAMING)" : "not begun");
  }
  out += Sprintf("  %-13s %s\n", "next run", doc["next_run"].get<std::string>().c_str());
  if (!doc.contains("entries")) return out;
  int n = 0;
  for (const Json& e : doc["entries"]) {
    out += Sprintf("\nFile %d\n", ++n);
    // The types asked of the document must match the format: long long for %lld, uint32_t for %u.
    out += Sprintf("  %-13s %lld\n", "offset", e["offset"].get<long long>());
    out += Sprintf("  %-13s %u\n", "header_crc", e["header_crc"].get<uint32_t>());
    out += Sprintf("  %-13s %lld\n", "size", e["size"].get<long long>());
    out += Sprintf("  %-13s %u\n", "crc", e["crc"].get<uint32_t>());
    out += Sprintf("  %-13s %s (%s)\n", "temp",
                   Shown(FromLatin1(e["temp"].get<std::string>())).c_str(),
                   e["temp_now"].get<std::string>().c_str());
    out += Sprintf("  %-13s %s (%s)\n", "name",
                   Shown(FromLatin1(e["name"].get<std::string>())).c_str(),
                   e["name_now"].get<std::string>().c_str());
    out += Sprintf("  %-13s %s\n", "packet now", e["packet_now"].get<std::string>().c_str());
    out += Sprintf("  %-13s %s\n", "next run", e["next_run"].get<std::string>().c_str());
  }
  return out;
}

}  // namespace zantor::dump
