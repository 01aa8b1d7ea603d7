// The gateway's small records: the post dates ZANTOR.PST (the send times
// of the posts sent by sub name) and the MSGID serials ZANTOR.MID, each
// decoded through its own codec, with what the next run makes of it; and
// the run lock ZANTOR.LCK, which holds nothing.
#include <algorithm>
#include <cinttypes>

#include "formats/post_dates_record.h"
#include "formats/serials_record.h"
#include "formats/text.h"
#include "tools/dump/dump.h"

namespace zantor::dump {

Json DecodePostDatesFile(Platform& sys, std::string_view bytes) {
  Json doc;
  const PostDatesRecord r = DecodePostDates(bytes);
  doc["entries"] = Json::array();
  if (!r.marked) {
    doc["next_run"] = "reads it as empty: it does not begin with ZPST";
    doc["error"] = Break(0, "no ZPST mark");
    return doc;
  }
  uint64_t at = kPostDatesMark.size();
  for (const PostDate& e : r.entries) {
    Json d;
    d["offset"] = at;
    d["sub"] = Latin1(e.sub);
    d["date_sent"] = e.date_sent;
    d["date_sent_local"] = LocalText(sys, e.date_sent);
    d["title_crc"] = e.title_crc;
    doc["entries"].push_back(d);
    at += kPostDateSize;
  }
  doc["next_run"] =
      "gives each new post into one of these subs the first second from its own date on that no "
      "post listed there has with the same title";
  if (r.left_over > 0) {
    doc["error"] = Break(
        at,
        Sprintf("an entry needs 16 bytes, only %zu are left (the run drops them)", r.left_over));
  }
  return doc;
}

std::string RenderPostDates(const Json& doc) {
  std::string out =
      Sprintf("\n  %-13s %s\n", "next run", doc["next_run"].get<std::string>().c_str());
  if (doc["entries"].empty()) return out;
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
  if (!end) {
    doc["next_run"] =
        "reads it as 0: its next block of serials starts at the clock (the seconds since 1970)";
    doc["error"] = Break(0, Sprintf("the file must hold 4 bytes, it has %zu", bytes.size()));
    return doc;
  }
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
  if (!bytes.empty()) doc["note"] = Sprintf("holds %zu bytes, which no run reads", bytes.size());
  return doc;
}

std::string RenderLock(const Json& doc) {
  std::string out = "\n";
  for (const char* key : {"what", "next_run", "note"}) {
    if (!doc.contains(key)) continue;
    std::string label = key;
    std::replace(label.begin(), label.end(), '_', ' ');
    out += Sprintf("  %-13s %s\n", label.c_str(), doc[key].get<std::string>().c_str());
  }
  return out;
}

}  // namespace zantor::dump
