// The import journal ZANTOR.JNL (and ZANTOR.JN$ being written): its entries
// decoded through the journal's own codec, each file as it is now, and what
// the next run does with the journal and with each entry. The next run's
// choice depends on what lies beside the journal: ZANTOR.PKT still there
// means the packet the journal names was never delivered.
#include <memory>

#include "formats/checksum.h"
#include "formats/control_lines.h"
#include "formats/file_names.h"
#include "formats/journal_record.h"
#include "formats/msg_header.h"
#include "formats/text.h"
#include "platform/platform.h"
#include "platform/read_file.h"
#include "tools/dump/dump.h"

namespace zantor::dump {

namespace {

// Gives the data directory in which Delivered looks for ZANTOR.PKT. "data/ZANTOR.JNL" gives
// "data"; a bare "ZANTOR.JNL" gives ".", the working directory.
std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

// The file of an entry as it is now, against the size, header and text the
// journal holds: "gone", "as read", "stamped", "stamp cut short" or
// "changed".
std::string FileNow(Platform& sys, const JournalEntry& e) {
  // A failed open has two causes, and Stat tells them apart. EntryNextRun needs the difference: a
  // file that is gone is left alone, while one that cannot be read still has its stamp tried.
  std::unique_ptr<File> file = sys.Open(e.path, OpenMode::kRead);
  if (!file) return sys.Stat(e.path).exists ? "cannot be read" : "gone";
  std::string bytes;
  const std::string stamp = WwivgateStampLine(e.node);
  // The limit is the largest size a stamped file can have, plus one byte. With a size of 300 and a
  // stamp of 20 bytes at most 321 are read, and the 321st is enough to show that the file has
  // grown, however long it is.
  const bool read = ReadFile(*file, bytes, 0, e.size + static_cast<int64_t>(stamp.size()) + 1);
  file->Close();
  if (!read) return "cannot be read";
  // An entry of the earlier form gives no size, header checksum or text to compare with, so only
  // the file's presence can be told.
  if (e.earlier) return "there";
  const auto size = static_cast<int64_t>(bytes.size());
  // The size test must come before the checksum, which reads kMsgHeaderSize bytes whatever the
  // file holds. It guards that read as long as e.size covers at least a header. A stamp only ever
  // adds bytes, so any size from e.size up to e.size plus the stamp may still be ours.
  if (size < e.size || size > e.size + static_cast<int64_t>(stamp.size()) ||
      Crc32(bytes.data(), kMsgHeaderSize) != e.header_crc) {
    return "changed";
  }
  const std::string_view body = std::string_view(bytes).substr(kMsgHeaderSize);
  if (body == e.text) return "as read";
  // The stamp goes between the header and the text, so a stamped body is the stamp followed by the
  // journal's text.
  const std::string stamped = stamp + e.text;
  if (body == stamped) return "stamped";
  // As the recovery tells a stamp cut short: each byte is the file's own,
  // the stamp's at that offset, or a NUL; any other byte is someone else's.
  for (size_t k = 0; k < body.size(); ++k) {
    // With a stamp "S:1\r" and a text "Hello", the body "S:llo" passes: "S:" is the stamp's, and
    // "llo" is still the text's own at offsets 2 to 4. An "X" in it would give "changed".
    // stamped[k] stays in range because the size test bounds the body, provided e.text holds the
    // e.size bytes less the header.
    const char b = body[k];
    if (b != stamped[k] && b != '\0' && (k >= e.text.size() || b != e.text[k])) return "changed";
  }
  return "stamp cut short";
}

// The order of the tests matters. An undelivered packet settles it first, except for a due entry,
// whose stamp is tried whatever became of the packet. After that the answer hangs on `now`,
// compared with the very words FileNow returns, so the two must be changed together. The last line
// serves both "as read" and "stamp cut short".
std::string EntryNextRun(const JournalEntry& e, bool delivered, const std::string& now) {
  if (!delivered && !e.due) return "nothing: its message is imported again";
  if (e.earlier) return "stamps it from its own text, unless it is stamped already";
  if (now == "gone" || now == "changed") return "leaves it as it is and says so";
  if (now == "cannot be read") return "tries the stamp; the journal stays until it is made";
  if (now == "stamped") return "finds the stamp made";
  return "stamps it from the journal's text";
}

// Packet 0 means that the journal names no packet, and then `delivered` plays no part. Of those
// journals the ones with an inbound part are told first, since their next run finishes that part
// besides trying the stamps. Only a journal with a packet number goes on to the choice by
// `delivered`.
std::string JournalNextRun(const Journal& j, bool delivered) {
  if (j.packet == 0 && j.holds_inbound()) {
    return "no message of the inbound's packets goes to WWIV: finishes their part (the dupe "
           "ring, the kept packet, the packets' removal) and tries any pending stamp again";
  }
  if (j.packet == 0) {
    return "tries every pending stamp again; the run ends 255 until each is made";
  }
  if (delivered) {
    return Sprintf(
        "P%d.NET was delivered: writes every stamp again from the journal's texts, "
        "and keeps in the journal only those it cannot make",
        j.packet);
  }
  // One due entry is enough to keep the journal when the packet was not delivered, because its
  // stamp does not depend on the messages being imported again. With none due, the journal has
  // nothing left to hold and is removed.
  bool due = false;
  for (const JournalEntry& e : j.entries) due = due || e.due;
  return Sprintf(
      "P%d.NET was never delivered (ZANTOR.PKT is still there): removes the packet "
      "and imports its messages again%s",
      j.packet, due ? "; the pending stamps are tried again" : ", removes the journal");
}

// As the next run tells it: no packet to wait for, no ZANTOR.PKT left, or
// ZANTOR.PKT the very file P<n>.NET is.
bool Delivered(Platform& sys, const std::string& datapath, const Journal& j) {
  // Without a packet to wait for, the entries and the inbound part are told as after a delivery.
  if (j.packet == 0) return true;
  const NameCase names = CaseOfDataPath(sys, datapath);
  const std::string temp = InDataPath(datapath, kPacketTemp, names);
  if (!sys.Stat(temp).exists) return true;
  // ZANTOR.PKT being there is not yet proof of a failed delivery. When both names lead to one
  // file, the packet already has its final name and only the temporary name is left over.
  return sys.SameFile(temp, InboundPacketPath(datapath, j.packet, names));
}

// Builds what RenderJournal prints for one entry. The size, header_crc and text keys are left out
// for the earlier form, and the renderer tests for them before reading. Paths and texts are raw
// bytes, so they go through Latin1 to become valid JSON strings; FromLatin1 gives the bytes back
// when they are shown.
Json EntryDoc(Platform& sys, const JournalEntry& e, bool delivered) {
  Json d;
  d["entry"] = e.earlier ? "STAMP (earlier form)" : e.due ? "DUE" : "STAMP";
  d["node"] = e.node;
  if (!e.earlier) {
    d["size"] = e.size;
    d["header_crc"] = e.header_crc;
  }
  d["path"] = Latin1(e.path);
  if (!e.earlier) d["text"] = Latin1(e.text);
  // The state is taken once and used for both keys, so that file_now and next_run cannot
  // contradict each other if the file changes meanwhile.
  const std::string now = FileNow(sys, e);
  d["file_now"] = now;
  d["next_run"] = EntryNextRun(e, delivered, now);
  return d;
}

// A file of the mailer's inbound against the size and checksum the
// journal holds.
std::string InboundNow(Platform& sys, const std::string& path, int64_t size, uint32_t crc) {
  // Unlike FileNow this reads the file whole, since the journal's checksum covers all of its
  // bytes. No partly changed state is known here: one differing byte or another size gives
  // "changed".
  std::unique_ptr<File> file = sys.Open(path, OpenMode::kRead);
  if (!file) return sys.Stat(path).exists ? "cannot be read" : "gone";
  std::string bytes;
  const bool read = ReadFile(*file, bytes);
  file->Close();
  if (!read) return "cannot be read";
  const bool same =
      static_cast<int64_t>(bytes.size()) == size && Crc32(bytes.data(), bytes.size()) == crc;
  return same ? "as read" : "changed";
}

// The inbound part: each file taken, the kept packet, the ring's append,
// and what the next run does with each.
Json InboundDoc(Platform& sys, const Journal& j, bool delivered) {
  Json d;
  d["taken"] = Json::array();
  // An empty `aside` means that the file is to be removed rather than renamed, and the key is then
  // left out.
  for (const JournalTaken& t : j.taken) {
    Json e;
    e["path"] = Latin1(t.path);
    e["size"] = t.size;
    e["crc"] = t.crc;
    if (!t.aside.empty()) e["aside"] = Latin1(t.aside);
    const std::string now = InboundNow(sys, t.path, t.size, t.crc);
    e["file_now"] = now;
    // Delivery is decided first: until the messages have gone to WWIV, the inbound file is their
    // source and must stay. After delivery only a file that still matches size and checksum is
    // touched. The last case takes in both "changed" and "cannot be read".
    e["next_run"] = !delivered         ? "leaves it: its messages are imported again"
                    : now == "as read" ? (t.aside.empty() ? "removes it" : "renames it aside")
                    : now == "gone"    ? "nothing: it is gone already"
                                       : "leaves it as it is and says so";
    d["taken"].push_back(e);
  }
  if (j.kept) {
    const std::string now = InboundNow(sys, j.kept->temp, j.kept->size, j.kept->crc);
    // The checksum is tested on the temporary, not on the final path. After delivery a temporary
    // that no longer matches may already have been named, so the next run looks under its names
    // before it gives the packet up.
    d["kept"] = {{"temp", Latin1(j.kept->temp)},
                 {"path", Latin1(j.kept->path)},
                 {"size", j.kept->size},
                 {"crc", j.kept->crc},
                 {"file_now", now},
                 {"next_run", !delivered         ? "removes the temporary"
                              : now == "as read" ? "names it"
                                                 : "looks for it under its names; without it "
                                                   "the packets it came from stay"}};
  }
  if (j.ring) {
    // The append is either finished or undone, following the packet. For example, with size_before
    // 1000 and a block of 64 bytes, an undelivered packet means a cut back to 1000 bytes.
    d["ring"] = {{"size_before", j.ring->size_before},
                 {"crc_before", j.ring->crc_before},
                 {"block_bytes", j.ring->block.size()},
                 {"next_run", delivered ? "completes the block in ZANTOR.DUP"
                                        : "cuts ZANTOR.DUP back to its size before the block"}};
  }
  return d;
}

}  // namespace

Json DecodeJournalFile(Platform& sys, const std::string& path, std::string_view bytes) {
  Json doc;
  // A temporary journal is not decoded at all. The document has only next_run, so RenderJournal
  // prints that single line.
  if (KindOfDataFile(path) == DataFileKind::kTempJournal) {
    doc["next_run"] = "removes it: a journal being written, never named";
    return doc;
  }
  Journal j;
  size_t stop = 0;
  // On failure nothing decoded into `j` is used; `stop` carries the offset of the break into the
  // error. Without a packet key in the document, RenderJournal shows no packet and no entries.
  if (!DecodeJournal(bytes, j, &stop)) {
    doc["next_run"] =
        "stops with status 255 before the import, keeping it and ZANTOR.PKT: a journal "
        "takes its name only whole, so this one was damaged since, and what it says of "
        "the packet and the stamps cannot be known; no message is imported or stamped "
        "until it is settled";
    doc["error"] = Break(stop, "damaged: not a whole import journal, or its checksum fails");
    return doc;
  }
  // Worked out once and handed to every part below, so that the journal, its entries and its
  // inbound part all tell of the same next run.
  const bool delivered = Delivered(sys, DirectoryOf(path), j);
  // The first entry stands for the whole journal. A journal without entries counts as form 2.
  doc["form"] = j.entries.empty() || !j.entries[0].earlier ? 2 : 1;
  doc["packet"] = j.packet;
  doc["delivered"] = delivered;
  doc["next_run"] = JournalNextRun(j, delivered);
  doc["entries"] = Json::array();
  for (const JournalEntry& e : j.entries) doc["entries"].push_back(EntryDoc(sys, e, delivered));
  if (j.holds_inbound()) doc["inbound"] = InboundDoc(sys, j, delivered);
  return doc;
}

namespace {

// Prints what InboundDoc built. The taken array is always set there, but aside, kept and ring are
// not, and reading a missing key of a const Json is undefined; hence the contains() tests.
std::string RenderInbound(const Json& in) {
  std::string out;
  for (const Json& t : in["taken"]) {
    out += Sprintf("\nFrom the inbound\n  %-13s %s\n", "path",
                   Shown(FromLatin1(t["path"].get<std::string>())).c_str());
    out += Sprintf("  %-13s %lld bytes, CRC-32 %u\n", "as read", t["size"].get<long long>(),
                   t["crc"].get<uint32_t>());
    if (t.contains("aside")) {
      out += Sprintf("  %-13s %s\n", "set aside as",
                     Shown(FromLatin1(t["aside"].get<std::string>())).c_str());
    }
    out += Sprintf("  %-13s %s\n", "file now", t["file_now"].get<std::string>().c_str());
    out += Sprintf("  %-13s %s\n", "next run", t["next_run"].get<std::string>().c_str());
  }
  if (in.contains("kept")) {
    const Json& k = in["kept"];
    out += Sprintf("\nKept packet\n  %-13s %s\n  %-13s %s\n", "temporary",
                   Shown(FromLatin1(k["temp"].get<std::string>())).c_str(), "name",
                   Shown(FromLatin1(k["path"].get<std::string>())).c_str());
    out += Sprintf("  %-13s %s\n", "file now", k["file_now"].get<std::string>().c_str());
    out += Sprintf("  %-13s %s\n", "next run", k["next_run"].get<std::string>().c_str());
  }
  if (in.contains("ring")) {
    const Json& r = in["ring"];
    out += Sprintf("\nDupe ring append\n  %-13s %lld bytes, CRC-32 %u\n  %-13s %zu bytes\n",
                   "ring before", r["size_before"].get<long long>(),
                   r["crc_before"].get<uint32_t>(), "block", r["block_bytes"].get<size_t>());
    out += Sprintf("  %-13s %s\n", "next run", r["next_run"].get<std::string>().c_str());
  }
  return out;
}

}  // namespace

// Works from the document alone and reads no file. A temporary or damaged journal has no packet
// key, so its packet line is skipped, and it returns before the entries.
std::string RenderJournal(const Json& doc) {
  std::string out = "\n";
  if (doc.contains("packet")) {
    // For packet 0 the presence of the inbound part chooses the wording, as holds_inbound() does
    // in JournalNextRun.
    const int packet = doc["packet"].get<int>();
    out += packet == 0 ? Sprintf("  %-13s none, %s\n", "packet",
                                 doc.contains("inbound") ? "no message goes to WWIV"
                                                         : "only pending stamps")
                       : Sprintf("  %-13s P%d.NET\n", "packet", packet);
  }
  out += Sprintf("  %-13s %s\n", "next run", doc["next_run"].get<std::string>().c_str());
  if (!doc.contains("entries")) return out;
  int n = 0;
  for (const Json& e : doc["entries"]) {
    out += Sprintf("\nEntry %d\n", ++n);
    out += Sprintf("  %-13s %s\n", "entry", e["entry"].get<std::string>().c_str());
    out += Sprintf("  %-13s %d\n", "node", e["node"].get<int>());
    if (e.contains("size")) {
      out += Sprintf("  %-13s %lld\n", "size", e["size"].get<long long>());
      out += Sprintf("  %-13s %u\n", "header_crc", e["header_crc"].get<uint32_t>());
    }
    out += Sprintf("  %-13s %s\n", "path", Shown(FromLatin1(e["path"].get<std::string>())).c_str());
    if (e.contains("text")) {
      // The length is taken after FromLatin1, because the JSON string is UTF-8: a byte 0xE9 takes
      // two bytes there but counts as one in the file.
      out +=
          Sprintf("  %-13s %zu bytes\n", "text", FromLatin1(e["text"].get<std::string>()).size());
    }
    out += Sprintf("  %-13s %s\n", "file now", e["file_now"].get<std::string>().c_str());
    out += Sprintf("  %-13s %s\n", "next run", e["next_run"].get<std::string>().c_str());
  }
  if (doc.contains("inbound")) out += RenderInbound(doc["inbound"]);
  return out;
}

}  // namespace zantor::dump
