// The gateway's small records: the post dates ZANTOR.PST (the send times
// of the posts sent by sub name) and the MSGID serials ZANTOR.MID, each
// decoded through its own codec, with what the next run makes of it (one
// that does not decode is shown as damaged, and the run refuses it); and
// the run lock ZANTOR.LCK, which holds nothing.
#include <algorithm>
#include <cinttypes>
#include <optional>
#include <vector>

#include "formats/coding.h"
#include "formats/post_dates_record.h"
#include "formats/serials_record.h"
#include "formats/text.h"
#include "tools/dump/dump.h"

namespace zantor::dump {

namespace {

// Why `bytes` are not a whole ZANTOR.PST, and where the break is.
Json PostDatesBreak(std::string_view bytes) {
  // Meant for bytes DecodePostDates has refused: the tests go from the mark to the checksum, and
  // each relies on the ones before it. The earlier form has neither count nor checksum, so its
  // break is looked for at the tail: 40 bytes after the mark are two entries and 8 bytes left
  // over.
  if (bytes.substr(0, kPostDatesEarlierMark.size()) == kPostDatesEarlierMark) {
    const size_t left = (bytes.size() - kPostDatesEarlierMark.size()) % kPostDateSize;
    return Break(bytes.size() - left,
                 Sprintf("an entry needs 16 bytes, only %zu are left (cut or changed)", left));
  }
  if (bytes.substr(0, kPostDatesMark.size()) != kPostDatesMark) return Break(0, "no ZPS2 mark");
  // Must come before the count is read at offset 4, which a shorter file might not hold.
  if (bytes.size() < kPostDatesHeadSize + kPostDatesCrcSize) {
    return Break(0, "shorter than the mark, the count and the checksum");
  }
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  const uint64_t count = DecodeU32(p + 4);
  // Worked out in 64 bits, as a damaged count can be anything: 268435456 entries of 16 bytes make
  // 4294967296, which would wrap to 0 in 32 bits and could pass for a small file.
  const uint64_t wanted = kPostDatesHeadSize + kPostDateSize * count + kPostDatesCrcSize;
  if (wanted != bytes.size()) {
    return Break(4, Sprintf("%" PRIu64 " entries take %" PRIu64 " bytes, the file has %zu", count,
                            wanted, bytes.size()));
  }
  // Reached by elimination: mark, length and count agree, which leaves the checksum, and the
  // offset given is where it starts.
  return Break(bytes.size() - kPostDatesCrcSize,
               "the checksum does not match the bytes before it (changed since it was written)");
}

// The entries as far as whole ones are there, for a file that does not
// decode as for one that does.
std::vector<PostDate> EntriesAsFound(std::string_view bytes) {
  // The count in the head is not used, since in a damaged file it may be the wrong part; the
  // file's size sets how many entries are read.
  const bool earlier = bytes.substr(0, kPostDatesEarlierMark.size()) == kPostDatesEarlierMark;
  const size_t first = earlier ? kPostDatesEarlierMark.size() : kPostDatesHeadSize;
  std::vector<PostDate> entries;
  // A tail shorter than an entry is left out, and a file that ends within its head gives no
  // entries. Within an entry the sub comes first, the date is at 8 and the title checksum at 12.
  for (size_t at = first; at + kPostDateSize <= bytes.size(); at += kPostDateSize) {
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data() + at);
    entries.push_back({DecodeText(p, kPostDateSubWidth), DecodeI32(p + 8), DecodeU32(p + 12)});
  }
  return entries;
}

}  // namespace

Json DecodePostDatesFile(Platform& sys, std::string_view bytes) {
  Json doc;
  const std::optional<PostDatesRecord> r = DecodePostDates(bytes);
  // Looked up from the bytes, because a file that does not decode has no record to ask for its
  // form.
  const bool earlier = bytes.substr(0, kPostDatesEarlierMark.size()) == kPostDatesEarlierMark;
  doc["entries"] = Json::array();
  doc["damaged"] = !r;
  const bool marked = earlier || bytes.substr(0, kPostDatesMark.size()) == kPostDatesMark;
  uint64_t at = earlier ? kPostDatesEarlierMark.size() : kPostDatesHeadSize;
  // Three cases: the decoded entries, those found in a damaged file that still has a known mark,
  // or none where the mark is missing and the layout is therefore unknown.
  for (const PostDate& e : r        ? r->entries
                           : marked ? EntriesAsFound(bytes)
                                    : std::vector<PostDate>()) {
    Json d;
    d["offset"] = at;
    d["sub"] = Latin1(e.sub);
    d["date_sent"] = e.date_sent;
    d["date_sent_local"] = LocalText(sys, e.date_sent);
    d["title_crc"] = e.title_crc;
    doc["entries"].push_back(d);
    // The offsets are counted, not taken from the record: the first entry follows the mark or the
    // head, and each next one lies 16 bytes further.
    at += kPostDateSize;
  }
  if (!r) {
    doc["next_run"] =
        "the import stops with exit 255 and keeps the file, which does not decode: read as empty "
        "it could let a post repeat a send time; the entries below are as found, not trusted";
    doc["error"] = PostDatesBreak(bytes);
    return doc;
  }
  doc["next_run"] =
      "gives each new post into one of these subs the first second from its own date on that no "
      "post listed there has with the same title";
  if (r->earlier_form) {
    doc["next_run"] = doc["next_run"].get<std::string>() +
                      "; the file is of the earlier form, without a checksum, and is written "
                      "anew with one";
  }
  return doc;
}

// Needs `next_run`, which DecodePostDatesFile sets for damaged files too; the table is left out
// when there are no entries.
std::string RenderPostDates(const Json& doc) {
  std::string out =
      Sprintf("\n  %-13s %s\n", "next run", doc["next_run"].get<std::string>().c_str());
  if (doc["entries"].empty()) return out;
  // The date heading is 34 wide to span two columns below it: 11 for the number, a blank, and 22
  // for the local time.
  out += Sprintf("\n  %-7s  %-34s  %s\n", "sub", "date_sent", "title crc");
  for (const Json& e : doc["entries"]) {
    out += Sprintf("  %-7s  %11" PRId32 " %-22s  %10" PRIu32 "\n",
                   Shown(FromLatin1(e["sub"].get<std::string>())).c_str(),
                   e["date_sent"].get<int32_t>(), e["date_sent_local"].get<std::string>().c_str(),
                   e["title_crc"].get<uint32_t>());
  }
  return out;
}

Json DecodeSerialsFile(std::string_view bytes) {
  Json doc;
  const std::optional<uint32_t> end = DecodeSerials(bytes);
  doc["damaged"] = !end;
  if (!end) {
    doc["next_run"] =
        "the export stops with exit 255 and keeps the file, which does not decode: no serial is "
        "handed out on a guess (a run without the file starts above the clock and above every "
        "serial of the gateway's still found in the areas)";
    // DecodeSerials has already refused the file, so with the right size and mark the checksum at
    // offset 8 is what remains to blame.
    if (bytes.size() == kSerialsSize && bytes.substr(0, kSerialsMark.size()) == kSerialsMark) {
      doc["error"] = Break(8, "the checksum does not match the bytes before it");
    } else {
      doc["error"] = Break(0, Sprintf("the file must hold 12 bytes beginning ZMI2 (or 4, of the "
                                      "earlier form), it has %zu",
                                      bytes.size()));
    }
    return doc;
  }
  // The end is exclusive: at 1000, serial 999 may have been used and 1000 is the first the next
  // run may reserve. A damaged file gets no such key, and RenderSerials then leaves out that line.
  doc["reserved_end"] = *end;
  doc["next_run"] = Sprintf("reserves its first block of serials from %" PRIu32
                            " or the clock, whichever is later",
                            *end);
  return doc;
}

std::string RenderSerials(const Json& doc) {
  std::string out = "\n";
  if (doc.contains("reserved_end")) {
    const auto end = doc["reserved_end"].get<uint32_t>();
    // The serial is shown in decimal and as eight hex digits, so 1000 reads 1000 (000003e8).
    out += Sprintf("  %-13s %" PRIu32 " (%08" PRIx32 "): every serial below may have been used\n",
                   "reserved end", end, end);
  }
  return out + Sprintf("  %-13s %s\n", "next run", doc["next_run"].get<std::string>().c_str());
}

Json DecodeLockFile(std::string_view bytes) {
  Json doc;
  doc["what"] =
      "the run lock: a run holds a flock on it (and on the data path) while it works, so a "
      "second run exits with 3; it holds no data";
  doc["next_run"] =
      "locks it again, whether a stopped run left it or not; removing it is never needed";
  // Content in the lock file is a note and not an error, as it changes nothing for a run.
  if (!bytes.empty()) doc["note"] = Sprintf("holds %zu bytes, which no run reads", bytes.size());
  return doc;
}

std::string RenderLock(const Json& doc) {
  std::string out = "\n";
  // This list sets the order of the lines. A key missing from the document is passed over, as
  // `note` is for an empty file.
  for (const char* key : {"what", "next_run", "note"}) {
    if (!doc.contains(key)) continue;
    std::string label = key;
    // The keys double as labels, so `next_run` is printed as "next run".
    std::replace(label.begin(), label.end(), '_', ' ');
    out += Sprintf("  %-13s %s\n", label.c_str(), doc[key].get<std::string>().c_str());
  }
  return out;
}

}  // namespace zantor::dump
