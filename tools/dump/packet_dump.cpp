// WWIV packets (P<n>.NET, s<node>.NET, ZANTOR.PKT): each message's header,
// its node list, and its text split into the items the export pass reads:
// sub name (a post by sub name, main type 26) or addressee (main type 7),
// each up to a NUL, title up to a NUL, sender line and date line up
// to a CR (the byte after the CR is passed over unseen), then the body. The
// statistics report (main type 6) shows its counters instead.
#include <cinttypes>

#include "formats/area_stats.h"
#include "formats/coding.h"
#include "formats/net_header.h"
#include "formats/text.h"
#include "tools/dump/dump.h"

namespace zantor::dump {

namespace {

// `word` after a blank.
void AppendWord(std::string& out, const std::string& word) {
  out += ' ';
  out += word;
}

// Carries no length, so each caller has to know by its own size check how many bytes may be read
// from the result.
const uint8_t* U8(std::string_view b) {
  return reinterpret_cast<const uint8_t*>(b.data());
}

struct HeaderField {
  const char* key;
  int end;  // offset just past the field
  Json (*value)(const NetHeader&);
};

// Rows must stay in ascending order of `end`, because HeaderJson stops at the first field that
// does not fit.
const HeaderField kHeaderFields[] = {
    {"to_system", 2, [](const NetHeader& h) { return Json(h.to_system); }},
    {"to_user", 4, [](const NetHeader& h) { return Json(h.to_user); }},
    {"from_system", 6, [](const NetHeader& h) { return Json(h.from_system); }},
    {"from_user", 8, [](const NetHeader& h) { return Json(h.from_user); }},
    {"main_type", 10, [](const NetHeader& h) { return Json(h.main_type); }},
    {"minor_type", 12, [](const NetHeader& h) { return Json(h.minor_type); }},
    {"list_length", 14, [](const NetHeader& h) { return Json(h.list_length); }},
    {"date_sent", 18, [](const NetHeader& h) { return Json(h.date_sent); }},
    {"length", 22, [](const NetHeader& h) { return Json(static_cast<uint32_t>(h.length)); }},
    {"compression", 24, [](const NetHeader& h) { return Json(h.compression); }},
};

const char* MainTypeName(uint16_t type) {
  switch (type) {
    case kMainEmail:
      return "mail to a user number";
    case kMainPost:
      return "post";
    case kMainPostHost:
      return "post to the sub's host";
    case kMainStats:
      return "statistics report";
    case kMainEmailName:
      return "mail to a user name";
    case kMainPostName:
      return "post by sub name";
    case kMainTaken:
      return "taken";
  }
  return "unknown";
}

// The fields that lie wholly within the `available` bytes of the header.
Json HeaderJson(Platform& sys, std::string_view header) {
  // DecodeNetHeader reads a full header, so a cut one is first copied over zeros. The filler never
  // reaches the listing, as the loop below leaves out fields that go past the real bytes.
  uint8_t raw[kNetHeaderSize] = {};
  for (size_t i = 0; i < header.size() && i < sizeof raw; ++i) raw[i] = U8(header)[i];
  const NetHeader h = DecodeNetHeader(raw);
  Json j = Json::object();
  for (const auto& f : kHeaderFields) {
    // With 11 bytes left, the fields up to main_type (end 10) are shown and minor_type (end 12)
    // ends the loop.
    if (static_cast<size_t>(f.end) > header.size()) break;
    j[f.key] = f.value(h);
    // The two derived texts hang on the `end` values of main_type and date_sent, so a change of
    // offsets in the table must be made here too. RenderHeader relies on each being present
    // whenever its field is.
    if (f.end == 10) j["main_type_name"] = MainTypeName(h.main_type);
    if (f.end == 18) j["date_sent_local"] = LocalText(sys, h.date_sent);
  }
  return j;
}

// A taken message no longer says whether it was mail by name: it was when
// two NUL-ended items (addressee and title) come before the first CR.
bool HasAddressee(uint16_t main_type, std::string_view text) {
  if (main_type == kMainEmailName) return true;
  if (main_type != kMainTaken) return false;
  // Without a CR, find gives npos and the whole text counts as the head. "BOB", NUL, "Hi", NUL,
  // "AL", CR has two NULs and so an addressee; "Hi", NUL, "AL", CR has one and starts with the
  // title.
  const std::string_view head = text.substr(0, text.find('\r'));
  size_t nuls = 0;
  for (char c : head) nuls += c == '\0';
  return nuls >= 2;
}

// Each call of `item` takes up where the last one stopped, through the shared `pos`, so the order
// of the calls is the layout of the text. `base` is the text's offset in the packet, which makes
// the reported breaks offsets in the file.
void SplitItems(const NetHeader& h, std::string_view text, uint64_t base, Json& m) {
  size_t pos = 0;
  auto item = [&](const char* key, char end, const char* what) {
    const size_t stop = text.find(end, pos);
    // An item without its end mark keeps all the remaining text under its key, and the false
    // return keeps the later items out of the document.
    if (stop == std::string_view::npos) {
      m[key] = Latin1(text.substr(pos));
      m["error"] = Break(base + pos, Sprintf("the text ends inside the %s (no %s after it)", what,
                                             end == '\0' ? "NUL" : "CR"));
      return false;
    }
    m[key] = Latin1(text.substr(pos, stop - pos));
    // For "AL", CR, LF with `pos` at 0, `stop` is 2 and the next item starts at 4; after a NUL it
    // starts one byte past the mark.
    pos = stop + (end == '\r' ? 2 : 1);
    // A CR as the very last byte puts `pos` one past the end, where substr would throw. Pulled
    // back, the next item is empty instead.
    if (pos > text.size()) pos = text.size();
    return true;
  };
  if (h.main_type == kMainPostName && !item("sub_name", '\0', "sub name")) return;
  if (HasAddressee(h.main_type, text) && !item("addressee", '\0', "addressee")) return;
  if (!item("title", '\0', "title")) return;
  if (!item("sender", '\r', "sender line")) return;
  if (!item("date", '\r', "date line")) return;
  m["body"] = Latin1(text.substr(pos));
}

// The report body: period start, the gateway's addresses, version, areas.
void DecodeReport(Platform& sys, std::string_view text, uint64_t base, Json& m) {
  Json r;
  if (text.size() < static_cast<size_t>(kReportHeadSize)) {
    // The report is still null here, yet the key is set, so RenderPacket prints a bare report
    // heading before the error.
    m["report"] = r;
    m["error"] = Break(base, Sprintf("a statistics report needs 16 bytes before its areas, the "
                                     "text has %zu",
                                     text.size()));
    return;
  }
  const ReportHead head = DecodeReportHead(U8(text));
  r["Ltime"] = head.ltime;
  r["Ltime_local"] = LocalText(sys, head.ltime);
  r["LocalNode"] = head.local_node;
  r["FidoNode"] = head.fido_node;
  r["FidoNet"] = head.fido_net;
  r["FidoZone"] = head.fido_zone;
  r["version"] = Latin1(head.version);
  AreaTable(text.substr(kReportHeadSize), base + kReportHeadSize, r);
  // RenderPacket looks for a break on the message, not inside the report, so AreaTable's error is
  // moved up. Left in place, RenderReport would list it as one more report field.
  if (r.contains("error")) {
    m["error"] = r["error"];
    r.erase("error");
  }
  m["report"] = r;
}

}  // namespace

// Walks the packet by the sizes each header gives. A header, node list or text that runs past the
// end stops the walk, with what was decoded of that message kept and the error on the document. A
// break inside a text stays on its message and the walk goes on, since the next offset depends on
// `length` alone.
Json DecodePacket(Platform& sys, std::string_view b) {
  Json doc;
  doc["messages"] = Json::array();
  uint64_t pos = 0;
  while (pos < b.size()) {
    const uint64_t left = b.size() - pos;
    Json m;
    m["offset"] = pos;
    // substr gives what is left when that is less than a header, so a cut header still shows its
    // whole fields before the check below ends the walk.
    m["header"] = HeaderJson(sys, b.substr(pos, kNetHeaderSize));
    if (left < kNetHeaderSize) {
      doc["messages"].push_back(m);
      doc["error"] =
          Break(pos, Sprintf("a message header needs 24 bytes, only %" PRIu64 " are left", left));
      return doc;
    }
    const NetHeader h = DecodeNetHeader(U8(b) + pos);
    uint64_t at = pos + kNetHeaderSize;
    // Node numbers a WWIV message may carry after its header; `length`
    // does not count them.
    const uint64_t list_bytes = 2ull * h.list_length;
    // Compares with the bytes left rather than adding to `at`. `at` is not past the end here, so
    // the subtraction cannot wrap.
    if (b.size() - at < list_bytes) {
      doc["messages"].push_back(m);
      doc["error"] =
          Break(at, Sprintf("the node list needs %" PRIu64 " bytes, only %" PRIu64 " are left",
                            list_bytes, b.size() - at));
      return doc;
    }
    if (h.list_length != 0) {
      Json list = Json::array();
      for (uint64_t i = 0; i < h.list_length; ++i) list.push_back(DecodeU16(U8(b) + at + 2 * i));
      m["node_list"] = list;
    }
    at += list_bytes;
    // As an unsigned number a length of -1 becomes 4294967295, which the next check refuses unless
    // that many bytes are left.
    const uint32_t length = static_cast<uint32_t>(h.length);
    if (b.size() - at < length) {
      doc["messages"].push_back(m);
      doc["error"] =
          Break(at, Sprintf("the message text needs %" PRIu32 " bytes, only %" PRIu64 " are left",
                            length, b.size() - at));
      return doc;
    }
    const std::string_view text = b.substr(at, length);
    // Tested before the main type, because the item marks and report fields can't be looked for in
    // compressed bytes.
    if (h.compression != 0) {
      m["compressed_text"] = Latin1(text);
    } else if (h.main_type == kMainStats) {
      DecodeReport(sys, text, at, m);
    } else {
      SplitItems(h, text, at, m);
    }
    doc["messages"].push_back(m);
    // A message at 0 with 3 listed nodes and a length of 100 puts the next one at 24 + 6 + 100 =
    // 130. Each turn moves at least a header forward, so the loop ends.
    pos = at + length;
  }
  return doc;
}

namespace {

void RenderHeader(const Json& header, std::string& out) {
  for (const auto& [key, value] : header.items()) {
    if (key == "main_type_name" || key == "date_sent_local") continue;
    std::string shown = value.dump();
    if (key == "main_type") AppendWord(shown, header["main_type_name"].get<std::string>());
    if (key == "date_sent") AppendWord(shown, header["date_sent_local"].get<std::string>());
    out += Sprintf("  %-13s %s\n", key.c_str(), shown.c_str());
  }
}

// Takes the body as bytes, already back from its JSON form, so that the size shown is the one in
// the packet.
void RenderBody(const std::string& body, std::string& out) {
  out += Sprintf("  %-13s %zu bytes\n", "body", body.size());
  for (const auto line : Lines(body)) {
    out += line.empty() ? "  |" : "  | ";
    out += Shown(line);
    out += '\n';
  }
}

void RenderReport(const Json& r, std::string& out) {
  out += "  report\n";
  for (const auto& [key, value] : r.items()) {
    if (key == "areas" || key == "Ltime_local") continue;
    std::string shown =
        value.is_string() ? Shown(FromLatin1(value.get<std::string>())) : value.dump();
    if (key == "Ltime") AppendWord(shown, r["Ltime_local"].get<std::string>());
    out += Sprintf("    %-11s %s\n", key.c_str(), shown.c_str());
  }
  if (r.contains("areas")) out += RenderAreaTable(r["areas"], "    ");
}

}  // namespace

// Prints whichever keys DecodePacket set, so a message cut short shows as far as it was decoded.
// The error on the document itself is not printed here.
std::string RenderPacket(const Json& doc) {
  std::string out;
  int number = 0;
  for (const auto& m : doc["messages"]) {
    out += Sprintf("\nMessage %d at offset %" PRIu64 "\n", ++number, m["offset"].get<uint64_t>());
    RenderHeader(m["header"], out);
    if (m.contains("node_list")) {
      std::string nodes;
      for (const auto& n : m["node_list"]) AppendWord(nodes, n.dump());
      // AppendWord puts a blank before each number, the first included, so this format has none
      // between its columns.
      out += Sprintf("  %-13s%s\n", "node_list", nodes.c_str());
    }
    for (const char* key : {"sub_name", "addressee", "title", "sender", "date"}) {
      if (m.contains(key)) {
        out += Sprintf("  %-13s %s\n", key, Shown(FromLatin1(m[key].get<std::string>())).c_str());
      }
    }
    if (m.contains("body")) RenderBody(FromLatin1(m["body"].get<std::string>()), out);
    if (m.contains("compressed_text")) {
      out += Sprintf("  %-13s %zu bytes, compressed, not shown\n", "text",
                     FromLatin1(m["compressed_text"].get<std::string>()).size());
    }
    if (m.contains("report")) RenderReport(m["report"], out);
    if (m.contains("error")) out += BreakLine(m["error"], "  ");
  }
  return out;
}

}  // namespace zantor::dump
