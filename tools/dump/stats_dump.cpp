// The statistics file ZANTOR.DAT (and ZANTOR.DA$ under construction): the
// start of the counting period and the table of area counters, which the
// statistics report in a packet carries too.
#include <algorithm>
#include <cinttypes>

#include "formats/area_stats.h"
#include "formats/coding.h"
#include "formats/text.h"
#include "tools/dump/dump.h"

namespace zantor::dump {

// Serves both the statistics file and the report in a packet. `base_offset` is where the table
// starts in the file shown: after the 4-byte period start the second entry is at 4 + 60 = 64. The
// results go into `holder`, whose other keys stay.
void AreaTable(std::string_view entries, uint64_t base_offset, Json& holder) {
  Json areas = Json::array();
  uint64_t pos = 0;
  // `pos` grows only while a whole entry is left, so it never passes the size and the unsigned
  // difference can't wrap.
  for (; entries.size() - pos >= kAreaStatsSize; pos += kAreaStatsSize) {
    const AreaStats s = DecodeAreaStats(reinterpret_cast<const uint8_t*>(entries.data()) + pos);
    Json a;
    a["offset"] = base_offset + pos;
    a["area_name"] = Latin1(s.area_name);
    a["area_sub_type"] = s.area_sub_type;
    a["area_host"] = s.area_host;
    a["import_messages"] = s.import_messages;
    a["export_messages"] = s.export_messages;
    a["import_bytes"] = s.import_bytes;
    a["export_bytes"] = s.export_bytes;
    areas.push_back(a);
  }
  holder["areas"] = areas;
  // 125 bytes give two entries and an error at base_offset + 120 for the 5 left. "areas" is set in
  // either case, if only to an empty array.
  if (pos < entries.size()) {
    holder["error"] = Break(
        base_offset + pos,
        Sprintf("an area entry needs 60 bytes, only %" PRIu64 " are left", entries.size() - pos));
  }
}

std::string RenderAreaTable(const Json& areas, const char* indent) {
  if (areas.empty()) return Sprintf("%s(no areas)\n", indent);
  // Starts at the length of the heading "area" and grows to the longest name. The names are
  // escaped before they are measured, since a byte such as 0x80 takes four columns as \x80.
  int width = 4;
  std::vector<std::string> names;
  for (const auto& a : areas) {
    names.push_back(Shown(FromLatin1(a["area_name"].get<std::string>())));
    width = std::max(width, static_cast<int>(names.back().size()));
  }
  std::string out = Sprintf("%s%-*s %5s %5s %9s %10s %9s %10s\n", indent, width, "area", "sub",
                            "host", "imp msgs", "imp bytes", "exp msgs", "exp bytes");
  for (size_t i = 0; i < areas.size(); ++i) {
    const Json& a = areas[i];
    // Import comes before export in each pair, and the order must match the headings above.
    out += Sprintf("%s%-*s %5u %5d %9" PRId32 " %10" PRId32 " %9" PRId32 " %10" PRId32 "\n", indent,
                   width, names[i].c_str(), a["area_sub_type"].get<unsigned>(),
                   a["area_host"].get<int>(), a["import_messages"].get<int32_t>(),
                   a["import_bytes"].get<int32_t>(), a["export_messages"].get<int32_t>(),
                   a["export_bytes"].get<int32_t>());
  }
  return out;
}

// A file too short for the period start gets only an error. RenderStats takes the missing "Ltime"
// as the sign that there is nothing to print, so it never asks for areas that were not decoded.
Json DecodeStats(Platform& sys, std::string_view b) {
  Json doc;
  if (b.size() < static_cast<size_t>(kStatsHeadSize)) {
    doc["error"] = Break(0, Sprintf("the period start needs 4 bytes, the file has %zu", b.size()));
    return doc;
  }
  const int32_t ltime = DecodeStatsHead(reinterpret_cast<const uint8_t*>(b.data()));
  doc["Ltime"] = ltime;
  doc["Ltime_local"] = LocalText(sys, ltime);
  AreaTable(b.substr(kStatsHeadSize), kStatsHeadSize, doc);
  return doc;
}

std::string RenderStats(const Json& doc) {
  if (!doc.contains("Ltime")) return "";
  std::string out =
      Sprintf("\n  %-13s %" PRId32 " %s\n\n", "period start", doc["Ltime"].get<int32_t>(),
              doc["Ltime_local"].get<std::string>().c_str());
  return out + RenderAreaTable(doc["areas"], "  ");
}

}  // namespace zantor::dump
