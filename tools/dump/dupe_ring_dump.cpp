// The dupe ring ZANTOR.DUP: the two states its head names, and each block
// (where it is, when its keys were taken, the keys), read through the
// ring's own codec, with what the next run makes of it; one that does not
// decode is shown as damaged up to its break, and the run refuses it.
#include <cinttypes>
#include <optional>

#include "formats/dupe_ring_record.h"
#include "formats/text.h"
#include "tools/dump/dump.h"

namespace zantor::dump {

// Decodes the dupe ring into a document and lists that document. DecodeDupeRingFile runs the codec
// once and copies the head slots and blocks it found, whether or not the ring is whole; the
// `whole` flag then decides between two "next_run" texts and whether an "error" is added.
// RenderDupeRing prints from the document alone and leaves the heading and the break line to
// RenderText.
Json DecodeDupeRingFile(Platform& sys, std::string_view bytes) {
  Json doc;
  const DupeRingRecord r = DecodeDupeRing(bytes);
  doc["damaged"] = !r.whole;
  doc["head"] = Json::array();
  const std::optional<DupeState> now = r.Current();
  for (const std::optional<DupeState>& slot : r.slots) {
    Json d;
    if (slot) {
      d["seq"] = slot->seq;
      d["size"] = slot->size;
      d["blocks_crc"] = slot->blocks_crc;
      // Compares the optionals by value. The slot is known to hold a state here, so when Current()
      // gives none the slot is marked "before".
      d["state"] = slot == now ? "now" : "before";
    }
    // A slot that does not decode is pushed as null, not skipped, so that the index in "head"
    // stays the slot number RenderDupeRing prints.
    doc["head"].push_back(slot ? d : Json());
  }
  size_t keys = 0;
  doc["blocks"] = Json::array();
  for (const DupeBlock& b : r.blocks) {
    Json d;
    d["offset"] = b.offset;
    d["taken"] = b.when;
    d["taken_local"] = LocalText(sys, b.when);
    d["keys"] = Json::array();
    // Each half is padded to 16 hex digits, high half first, so a key always has 32 digits: hi 1
    // and lo 255 give fifteen zeros and "1", then fourteen zeros and "ff".
    for (const DupeKey& k : b.keys)
      d["keys"].push_back(Sprintf("%016" PRIx64 "%016" PRIx64, k.hi, k.lo));
    keys += b.keys.size();
    doc["blocks"].push_back(d);
  }
  doc["keys"] = keys;
  if (!r.whole) {
    doc["next_run"] =
        "the import of packets stops with exit 255 and keeps the file, which does not decode: read "
        "as empty it would let in again every message it holds (a block a stopped commit left "
        "unfinished is settled first, where that commit's journal proves it its own); the blocks "
        "above the break are as found, not trusted";
    doc["error"] = Break(r.stop, r.reason);
    return doc;
  }
  // The 30 days and the 200000 keys are plain text here, not taken from the record or from a
  // constant.
  doc["next_run"] =
      "the import of packets drops as a dupe each message whose key is here, for the DUPE_DAYS: "
      "days after its block was taken (30 unless FIDO.NET says), the newest 200000 keys at most; "
      "each commit appends a block";
  return doc;
}

std::string RenderDupeRing(const Json& doc) {
  std::string out =
      Sprintf("\n  %-13s %s\n", "next run", doc["next_run"].get<std::string>().c_str());
  for (size_t i = 0; i < doc["head"].size(); ++i) {
    const Json& s = doc["head"][i];
    // Only the first row is labelled; the empty label is still padded to 13 columns, which keeps
    // the second slot aligned under it.
    const char* label = i == 0 ? "head" : "";
    if (s.is_null()) {
      out += Sprintf("  %-13s slot %zu: does not decode\n", label, i);
      continue;
    }
    out += Sprintf("  %-13s slot %zu: seq %" PRIu64 ", %" PRIu64 " bytes, blocks crc %" PRIu32
                   " (%s)\n",
                   label, i, s["seq"].get<uint64_t>(), s["size"].get<uint64_t>(),
                   s["blocks_crc"].get<uint32_t>(), s["state"].get<std::string>().c_str());
  }
  // A ring without blocks ends after the head, so no table heading stands over nothing.
  if (doc["blocks"].empty()) return out;
  out += Sprintf("\n  %-10s  %-34s  %s\n", "offset", "taken", "keys");
  for (const Json& b : doc["blocks"]) {
    out += Sprintf("  %-10" PRIu64 "  %11" PRId64 " %-22s  %zu\n", b["offset"].get<uint64_t>(),
                   b["taken"].get<int64_t>(), b["taken_local"].get<std::string>().c_str(),
                   b["keys"].size());
    for (const Json& k : b["keys"]) out += "    " + k.get<std::string>() + "\n";
  }
  return out;
}

}  // namespace zantor::dump
