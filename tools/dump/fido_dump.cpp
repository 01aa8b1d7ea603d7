// FidoNet packets (*.pkt) and BSO flow files (*.flo, *.clo, *.dlo, *.hlo,
// *.ilo). A packet shows its header field by field as its kind holds it
// (type 2, 2+, 2.2), then every message: its header, AREA: line, control
// lines, SEEN-BY and PATH lists and text, up to the first break. A flow
// file shows each line with what its prefix tells the mailer, and whether
// the file it names is there.
#include <cinttypes>

#include "formats/fido_body.h"
#include "formats/fido_packet.h"
#include "formats/flow_file.h"
#include "formats/text.h"
#include "platform/platform.h"
#include "tools/dump/dump.h"

namespace zantor::dump {

namespace {

// Decodes FidoNet packets and flow files into documents and lists those documents. For a packet,
// DecodeFidoPacket reads the header, then steps a PacketReader message by message, with HeaderJson
// and MessageJson building the parts. A flow file is parsed in one go, and its paths are looked up
// on the platform. File texts enter the document through Latin1 and come back through ShownText or
// FromLatin1 in the render functions, which work without the platform.
std::string AddressText(const FidoAddress& a) {
  std::string s = Sprintf("%d:%d/%d", a.zone, a.net, a.node);
  // Point 0 is left out: zone 2, net 280, node 5 gives "2:280/5", and with point 3 "2:280/5.3".
  if (a.point != 0) s += Sprintf(".%d", a.point);
  return s;
}

std::string NetNodeText(int16_t net, int16_t node) {
  return Sprintf("%d/%d", net, node);
}

Json NetNodes(const std::vector<NetNode>& nodes) {
  Json list = Json::array();
  for (const NetNode& n : nodes) list.push_back(NetNodeText(n.net, n.node));
  return list;
}

// The two kinds treated alike here are the ones whose minor revision, capability and auxiliary net
// HeaderJson shows.
bool IsPlus(PacketKind kind) {
  return kind == PacketKind::kType2Plus || kind == PacketKind::kFsc0048;
}

// The order of the assignments is the order of the listing, as RenderPacketHeader walks the keys
// as inserted. A field added here appears there without further code.
Json HeaderJson(const PacketHeader& h) {
  Json j;
  j["type"] = PacketKindName(h.kind);
  j["orig"] = AddressText(h.orig);
  j["dest"] = AddressText(h.dest);
  if (h.kind != PacketKind::kType22) {
    // The month is written 0-11.
    j["created"] = Sprintf("%04u-%02u-%02u %02u:%02u:%02u", h.year, h.month + 1u, h.day, h.hour,
                           h.minute, h.second);
    j["baud"] = h.baud;
  }
  j["password"] = Latin1(h.password);
  j["product_code"] = h.product_code;
  j["revision"] = IsPlus(h.kind) ? Sprintf("%u.%u", h.revision_major, h.revision_minor)
                                 : Sprintf("%u", h.revision_major);
  if (IsPlus(h.kind)) {
    j["capability"] = h.capability;
    j["aux_net"] = h.aux_net;
  }
  if (h.kind == PacketKind::kType22) {
    j["orig_domain"] = Latin1(h.orig_domain);
    j["dest_domain"] = Latin1(h.dest_domain);
  }
  // Plain type 2 has no such key. The four bytes become eight hex digits: 1, 2, 10, 16 give
  // "01020a10".
  if (h.kind != PacketKind::kType2) {
    j["product_data"] = Sprintf("%02x%02x%02x%02x", h.product_data[0], h.product_data[1],
                                h.product_data[2], h.product_data[3]);
  }
  return j;
}

// The area, control lines, SEEN-BY and PATH are extracted from the body, which is also stored
// whole, so those lines appear in both places.
Json MessageJson(const PackedMessage& m) {
  Json j;
  j["offset"] = m.offset;
  j["orig"] = NetNodeText(m.orig_net, m.orig_node);
  j["dest"] = NetNodeText(m.dest_net, m.dest_node);
  j["attribute"] = m.attribute;
  j["attributes"] = AttributeNames(m.attribute);
  j["cost"] = m.cost;
  j["date_time"] = Latin1(m.date_time);
  j["to"] = Latin1(m.to);
  j["from"] = Latin1(m.from);
  j["subject"] = Latin1(m.subject);
  const auto area = AreaTag(m.body);
  // Null, not an empty text, marks a message without an area; RenderFidoMessage shows it as
  // netmail.
  j["area"] = area ? Json(Latin1(*area)) : Json(nullptr);
  // Created as an array so that a message without control lines gives an empty list instead of
  // null.
  Json kludges = Json::array();
  for (const Kludge& k : Kludges(m.body)) {
    kludges.push_back({{"keyword", Latin1(k.keyword)}, {"value", Latin1(k.value)}});
  }
  j["kludges"] = kludges;
  const SeenByPath lists = ReadSeenByPath(m.body);
  j["seen_by"] = NetNodes(lists.seen_by);
  j["path"] = NetNodes(lists.path);
  // Present only when some piece could not be read; the listing tests for the key, not for a
  // number above 0.
  if (lists.unreadable != 0) j["unreadable_pieces"] = lists.unreadable;
  j["body"] = Latin1(m.body);
  return j;
}

const char* FlavourName(char flavour) {
  switch (flavour) {
    case 'c':
      return "crash";
    case 'd':
      return "direct";
    case 'h':
      return "hold";
    case 'i':
      return "immediate";
  }
  // Taken for 'f' and for any letter not listed above.
  return "normal";
}

// The flavour letter of a flow file's extension (".hlo" gives 'h').
char FlavourOfExtension(std::string_view path) {
  // The extension's first letter is a fallback for names FlowFlavourOf does not recognize. A name
  // with no dot, or ending in one, gives 'f' and so "normal".
  if (const auto f = FlowFlavourOf(path)) return *f;
  const size_t dot = path.find_last_of('.');
  if (dot == std::string_view::npos || dot + 1 >= path.size()) return 'f';
  const char c = path[dot + 1];
  // Lowers ASCII capitals, so that "H" and "h" both reach the 'h' case of FlavourName.
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

Json DecodeFidoPacket(std::string_view bytes) {
  Json doc;
  PacketReader reader(bytes);
  PacketHeader h;
  // On a bad header the document holds just "error", which is why the render code tests for
  // "header" and "messages".
  if (!reader.ReadHeader(h)) {
    doc["error"] = Break(reader.error().offset, reader.error().reason);
    return doc;
  }
  doc["header"] = HeaderJson(h);
  doc["messages"] = Json::array();
  PackedMessage m;
  PacketReader::Step step;
  // `m` is reused for each message, so MessageJson has to copy what it needs before the next call.
  // `step` lives outside the loop because its last value tells a break from a proper end.
  while ((step = reader.Next(m)) == PacketReader::Step::kMessage) {
    doc["messages"].push_back(MessageJson(m));
  }
  // Messages read before the break stay in the document. Trailing bytes are reported only when the
  // packet ended properly.
  if (step == PacketReader::Step::kBreak) {
    doc["error"] = Break(reader.error().offset, reader.error().reason);
  } else if (reader.TrailingBytes() != 0) {
    doc["trailing_bytes"] = reader.TrailingBytes();
  }
  return doc;
}

Json DecodeFlowFile(Platform& sys, const std::string& path, std::string_view bytes) {
  Json doc;
  doc["flavour"] = FlavourName(FlavourOfExtension(path));
  doc["lines"] = Json::array();
  for (const FlowLine& line : ParseFlowFile(bytes)) {
    Json j;
    // Zero means the line has no prefix. The character is wrapped in a string because a bare char
    // would become a JSON number.
    j["prefix"] = line.prefix == 0 ? Json(nullptr) : Json(std::string(1, line.prefix));
    j["action"] = FlowActionName(line.action);
    j["path"] = Latin1(line.path);
    // Asks with the bytes as they stand in the file. The Latin1 form would name another file once
    // a byte is 128 or more, since it turns that byte into two.
    j["exists"] = sys.Stat(std::string(line.path)).exists;
    doc["lines"].push_back(j);
  }
  return doc;
}

namespace {

std::string Field(const char* key, const std::string& value, const char* indent = "  ") {
  return Sprintf("%s%-13s %s\n", indent, key, value.c_str());
}

// Undoes Latin1 before Shown: byte 0x84 is two UTF-8 bytes in the document, one byte again after
// FromLatin1, and prints as "\x84".
std::string ShownText(const Json& v) {
  return Shown(FromLatin1(v.get<std::string>()));
}

void RenderPacketHeader(const Json& h, std::string& out) {
  out += "\nHeader\n";
  for (const auto& [key, value] : h.items()) {
    std::string shown;
    // Codes are shown as at least four hex digits, 254 as "0x00FE"; other numbers fall to dump()
    // and stay decimal.
    if (key == "product_code" || key == "capability") {
      shown = Sprintf("0x%04X", value.get<unsigned>());
    } else if (value.is_string()) {
      // An empty password is spelled out as "none", so the row does not look cut off.
      shown = key == "password" && value.get<std::string>().empty() ? "none" : ShownText(value);
    } else {
      shown = value.dump();
    }
    out += Field(key.c_str(), shown);
  }
}

std::string Joined(const Json& list) {
  std::string out;
  for (const auto& v : list) {
    if (!out.empty()) out += ' ';
    out += v.get<std::string>();
  }
  return out.empty() ? "none" : out;
}

void RenderFidoMessage(const Json& m, int number, std::string& out) {
  out += Sprintf("\nMessage %d at offset %" PRIu64 "\n", number, m["offset"].get<uint64_t>());
  out += Field("from", ShownText(m["from"]) + ", " + m["orig"].get<std::string>());
  out += Field("to", ShownText(m["to"]) + ", " + m["dest"].get<std::string>());
  out += Field("subject", ShownText(m["subject"]));
  out += Field("date_time", ShownText(m["date_time"]));
  std::string attribute = Sprintf("0x%04X", m["attribute"].get<unsigned>());
  for (const auto& name : m["attributes"]) {
    attribute += ' ';  // appended apart: gcc 12 warns falsely on " " + a temporary
    attribute += name.get<std::string>();
  }
  out += Field("attribute", attribute);
  out += Field("cost", m["cost"].dump());
  out += Field("area", m["area"].is_null() ? "none (netmail)" : ShownText(m["area"]));
  for (const auto& k : m["kludges"]) {
    out += Field("kludge", ShownText(k["keyword"]) + " " + ShownText(k["value"]));
  }
  out += Field("seen_by", Joined(m["seen_by"]));
  out += Field("path", Joined(m["path"]));
  if (m.contains("unreadable_pieces")) {
    out += Field("unreadable", m["unreadable_pieces"].dump() + " pieces of SEEN-BY or PATH lines");
  }
  // Kept in a named variable because Lines returns views into it, which must stay valid through
  // the loop below.
  const std::string body = FromLatin1(m["body"].get<std::string>());
  out += Field("body", Sprintf("%zu bytes", body.size()));
  // An empty line gets the bar without the blank after it, so the listing has no trailing spaces.
  for (const auto line : Lines(body)) out += line.empty() ? "  |\n" : "  | " + Shown(line) + "\n";
}

}  // namespace

std::string RenderFidoPacket(const Json& doc) {
  std::string out;
  if (doc.contains("header")) RenderPacketHeader(doc["header"], out);
  int number = 0;
  if (doc.contains("messages")) {
    for (const auto& m : doc["messages"]) RenderFidoMessage(m, ++number, out);
  }
  if (doc.contains("trailing_bytes")) {
    out +=
        Sprintf("\n%s bytes after the end of the packet\n", doc["trailing_bytes"].dump().c_str());
  }
  return out;
}

std::string RenderFlowFile(const Json& doc) {
  std::string out = "\n";
  int number = 0;
  for (const auto& line : doc["lines"]) {
    // A missing prefix prints as one blank, which keeps the action column in line.
    const std::string prefix = line["prefix"].is_null() ? " " : line["prefix"].get<std::string>();
    out += Sprintf("  %3d %s %-22s %s (%s)\n", ++number, prefix.c_str(),
                   line["action"].get<std::string>().c_str(), ShownText(line["path"]).c_str(),
                   line["exists"].get<bool>() ? "there" : "not there");
  }
  return out;
}

}  // namespace zantor::dump
