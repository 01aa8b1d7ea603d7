// The export intent record ZANTOR.OUT (and ZANTOR.OU$ being written): each
// file of the batch through the record's own codec, the temporary, the
// named file and the packet's message as they are now, and what the next
// run does with each.
#include <memory>

#include "formats/checksum.h"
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
  const bool read = ReadFile(*file, bytes, limit, limit);
  // Closed on both outcomes, before the result is returned.
  file->Close();
  return read;
}

// The message at the entry's offset in the packet, as the next run finds
// it: the entry's message only when its header and its text both match.
std::string PacketNow(Platform& sys, const std::string& packet, const IntentEntry& e) {
  // Holds the packet from its first byte, not from the entry, so offsets in the packet are also
  // indexes into the buffer.
  std::string all;
  const int64_t head_end = e.offset + kNetHeaderSize;
  if (!ReadStart(sys, packet, head_end, all)) return "the packet is gone";
  // A packet shorter than the end of this header still reads, but yields fewer bytes; without this
  // test the header would be decoded from beyond the buffer.
  if (all.size() < static_cast<size_t>(head_end)) return "beyond the packet's end";
  const auto* h = reinterpret_cast<const uint8_t*>(all.data() + e.offset);
  const NetHeader header = DecodeNetHeader(h);
  // The text follows the header and its node list, so the list's size has to come from the decoded
  // header first.
  const int64_t text = head_end + NodeListBytes(header);
  // Taken from the header before the text is read into the same buffer,
  // which may move it.
  const bool taken = IsTaken(h);
  // The order of these tests matters. The header checksum is taken while `h` still points at valid
  // bytes, and a negative length is refused before it enters a size. Then the packet is read again
  // up to the end of the text: with the text at 400 and a length of 50 that is 450 bytes, and the
  // checksum covers 400 to 449. A packet that ends before that counts as another message.
  if (MarkedHeaderCrc(h) != e.header_crc || header.length < 0 ||
      !ReadStart(sys, packet, text + header.length, all) ||
      all.size() < static_cast<size_t>(text + header.length) ||
      Crc32(all.data() + text, static_cast<size_t>(header.length)) != e.text_crc) {
    return "another message there";
  }
  return taken ? "marked" : "not marked";
}

std::string NamedNow(Platform& sys, const IntentEntry& e) {
  std::string bytes;
  // One byte more than the recorded size is asked for, so a longer file shows: for a size of 500,
  // a file of 501 bytes or more gives 501 and not a matching 500.
  if (!ReadStart(sys, e.name, e.size + 1, bytes)) return "gone";
  return IsFileWritten(e, bytes) ? "whole" : "another file: not the gateway's";
}

// Decides by the exact wording PacketNow and NamedNow return. Changing a text there without
// changing it here sends the entry down another branch.
std::string EntryNextRun(bool temp_there, const std::string& named, const std::string& packet_now) {
  // The temporary is tested first and outweighs the rest: while it exists, the states of the named
  // file and of the packet do not matter.
  if (temp_there) return "removes the temporary: never named, its message is exported again";
  // Only an unmarked message goes on to the named file. "marked" needs no more work, and the other
  // three answers of PacketNow all leave the packet alone.
  if (packet_now != "not marked") {
    return packet_now == "marked" ? "finds its message marked" : "leaves the packet as it is";
  }
  if (named == "whole") return "marks its message in the packet";
  if (named == "gone") return "marks its message: a tosser sent and deleted the file";
  return "marks its message and leaves the file as it is: the gateway's file was taken";
}

Json EntryDoc(Platform& sys, const IntentRecord& r, const IntentEntry& e) {
  Json d;
  d["offset"] = e.offset;
  d["header_crc"] = e.header_crc;
  d["text_crc"] = e.text_crc;
  d["size"] = e.size;
  d["crc"] = e.crc;
  d["temp"] = Latin1(e.temp);
  d["name"] = Latin1(e.name);
  // The three states are looked up once and used both for the "_now" fields and for "next_run", so
  // the forecast cannot disagree with the states listed beside it. The lookups use the raw names;
  // the Latin1 forms are for the document only.
  const bool temp_there = sys.Stat(e.temp).exists;
  const std::string named = NamedNow(sys, e);
  const std::string packet_now = PacketNow(sys, r.packet, e);
  d["temp_now"] = temp_there ? "there" : "gone";
  d["name_now"] = named;
  d["packet_now"] = packet_now;
  d["next_run"] = EntryNextRun(temp_there, named, packet_now);
  return d;
}

}  // namespace

Json DecodeIntentFile(Platform& sys, const std::string& path, std::string_view bytes) {
  Json doc;
  // Decided by the name before any decoding. The contents of a temporary record are not looked at,
  // and the document gets no "error", so ExitStatus gives 0 for it.
  if (KindOfDataFile(path) == DataFileKind::kTempIntent) {
    doc["next_run"] = "removes it: a record never named ZANTOR.OUT, so none of its files was named";
    return doc;
  }
  IntentRecord r;
  size_t stop = 0;
  if (!DecodeIntent(bytes, r, &stop)) {
    doc["next_run"] =
        "keeps it and does not run the export pass (exit 255): a record that does not decode may "
        "name files already named, whose messages would be exported twice";
    // Asked only after decoding has failed, to choose the reason. An earlier format is reported at
    // offset 0, anything else at the offset where DecodeIntent stopped.
    doc["error"] = IsEarlierIntent(bytes)
                       ? Break(0, "written by an earlier version, without checksums")
                       : Break(stop, "not a whole intent record: cut short or changed");
    return doc;
  }
  doc["packet"] = Latin1(r.packet);
  doc["next_run"] = "settles each file as below, flushes the marks, then removes the record";
  // Set up before the loop, so a whole record that names no files has an empty list, unlike the
  // two early returns, which have no "entries" at all.
  doc["entries"] = Json::array();
  for (const IntentEntry& e : r.entries) doc["entries"].push_back(EntryDoc(sys, r, e));
  return doc;
}

std::string RenderIntent(const Json& doc) {
  std::string out = "\n";
  // The packet is known only for a record that decoded; the other two cases print just their "next
  // run" line and stop at the test for "entries".
  if (doc.contains("packet")) {
    out += Sprintf("  %-13s %s\n", "packet",
                   Shown(FromLatin1(doc["packet"].get<std::string>())).c_str());
  }
  out += Sprintf("  %-13s %s\n", "next run", doc["next_run"].get<std::string>().c_str());
  if (!doc.contains("entries")) return out;
  int n = 0;
  for (const Json& e : doc["entries"]) {
    out += Sprintf("\nFile %d\n", ++n);
    out += Sprintf("  %-13s %lld\n", "offset", e["offset"].get<long long>());
    out += Sprintf("  %-13s %u\n", "header_crc", e["header_crc"].get<uint32_t>());
    out += Sprintf("  %-13s %u\n", "text_crc", e["text_crc"].get<uint32_t>());
    out += Sprintf("  %-13s %lld\n", "size", e["size"].get<long long>());
    out += Sprintf("  %-13s %u\n", "crc", e["crc"].get<uint32_t>());
    // What the record says comes first, and the state found on disk follows in parentheses, as for
    // the name below.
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
