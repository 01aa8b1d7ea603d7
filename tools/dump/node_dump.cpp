// The WWIV node list BBSDATA.NET: one line per 68-byte record, with the
// node number, phone and name the export pass keeps of it.
#include <cinttypes>

#include "formats/node_list.h"
#include "formats/text.h"
#include "tools/dump/dump.h"

namespace zantor::dump {

Json DecodeNodeList(std::string_view b) {
  Json doc;
  doc["nodes"] = Json::array();
  uint64_t pos = 0;
  for (; b.size() - pos >= kNodeRecordSize; pos += kNodeRecordSize) {
    const NodeEntry e = DecodeNodeEntry(reinterpret_cast<const uint8_t*>(b.data()) + pos);
    Json n;
    n["offset"] = pos;
    n["node"] = e.node;
    n["phone"] = Latin1(e.phone);
    n["node_name"] = Latin1(e.node_name);
    n["extra"] = e.extra;
    doc["nodes"].push_back(n);
  }
  if (pos < b.size()) {
    doc["error"] = Break(
        pos, Sprintf("a node record needs 68 bytes, only %" PRIu64 " are left", b.size() - pos));
  }
  return doc;
}

std::string RenderNodeList(const Json& doc) {
  if (doc["nodes"].empty()) return "";
  std::string out = Sprintf("\n  %6s  %-12s  %s\n", "node", "phone", "name");
  for (const auto& n : doc["nodes"]) {
    out += Sprintf("  %6d  %-12s  %s\n", n["node"].get<int>(),
                   Shown(FromLatin1(n["phone"].get<std::string>())).c_str(),
                   Shown(FromLatin1(n["node_name"].get<std::string>())).c_str());
  }
  return out;
}

}  // namespace zantor::dump
