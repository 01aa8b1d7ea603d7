// FidoNet stored messages (*.MSG, and the gateway's *.ZANTOR.EX$ and
// ZANTOR.ST$ under construction): the FTS-0001 header field by field, the
// attribute bits by name, and the text with its control lines (0x01) shown
// as "^A" lines.
#include <array>

#include "formats/coding.h"
#include "formats/msg_header.h"
#include "formats/text.h"
#include "tools/dump/dump.h"

namespace zantor::dump {

namespace {

// FTS-0001 attribute bits, from bit 0 up.
constexpr std::array<const char*, 16> kAttributeNames = {
    "Private",
    "Crash",
    "Received",
    "Sent",
    "FileAttached",
    "InTransit",
    "Orphan",
    "KillSent",
    "Local",
    "HoldForPickup",
    "unused",
    "FileRequest",
    "ReturnReceiptRequest",
    "IsReturnReceipt",
    "AuditRequest",
    "FileUpdateReq",
};

// One header field: its JSON key, where it ends and how its value is taken. The end, not the
// start, is kept because DecodeStoredMsg has to know whether a cut file still holds the field
// whole.
struct MsgField {
  const char* key;
  int end;  // offset just past the field
  Json (*value)(const MsgHeader&);
};

// An Opus date as "YYYY-MM-DD hh:mm:ss", null when there is none.
Json OpusText(OpusStamp stamp) {
  // A stamp of all zeros means no date. It must not reach CalendarOf, which would make a date of
  // it.
  if (stamp == OpusStamp{}) return Json(nullptr);
  const CalendarTime c = CalendarOf(stamp);
  return Json(
      Sprintf("%04d-%02d-%02d %02d:%02d:%02d", c.year, c.month, c.day, c.hour, c.minute, c.second));
}

// The rows must stay in file order with rising ends, since DecodeStoredMsg stops at the first
// field that is not whole. The last end, 190, is the header's size.
const MsgField kMsgFields[] = {
    {"fromUserName", 36, [](const MsgHeader& h) { return Json(Latin1(h.fromUserName)); }},
    {"toUserName", 72, [](const MsgHeader& h) { return Json(Latin1(h.toUserName)); }},
    {"subject", 144, [](const MsgHeader& h) { return Json(Latin1(h.subject)); }},
    {"DateTime", 164, [](const MsgHeader& h) { return Json(Latin1(h.DateTime)); }},
    {"timesRead", 166, [](const MsgHeader& h) { return Json(h.timesRead); }},
    {"destNode", 168, [](const MsgHeader& h) { return Json(h.destNode); }},
    {"origNode", 170, [](const MsgHeader& h) { return Json(h.origNode); }},
    {"cost", 172, [](const MsgHeader& h) { return Json(h.cost); }},
    {"origNet", 174, [](const MsgHeader& h) { return Json(h.origNet); }},
    {"destNet", 176, [](const MsgHeader& h) { return Json(h.destNet); }},
    {"dateWritten", 180, [](const MsgHeader& h) { return OpusText(h.dateWritten); }},
    {"dateArrived", 184, [](const MsgHeader& h) { return OpusText(h.dateArrived); }},
    {"replyTo", 186, [](const MsgHeader& h) { return Json(h.replyTo); }},
    {"Attribute", 188, [](const MsgHeader& h) { return Json(h.Attribute); }},
    {"nextReply", 190, [](const MsgHeader& h) { return Json(h.nextReply); }},
};

}  // namespace

Json AttributeNames(uint16_t attribute) {
  // Bit n takes the name at index n, so 0x0101, with bits 0 and 8 set, gives "Private" and
  // "Local".
  Json names = Json::array();
  for (size_t bit = 0; bit < kAttributeNames.size(); ++bit) {
    if (attribute & (1u << bit)) names.push_back(kAttributeNames[bit]);
  }
  return names;
}

Json DecodeStoredMsg(std::string_view b) {
  // The copy is padded with zeros, so the decoder can read a full header even from a short file.
  // The padding is never shown as data, because the loop below stops at the file's real end.
  uint8_t raw[kMsgHeaderSize] = {};
  for (size_t i = 0; i < b.size() && i < sizeof raw; ++i) raw[i] = static_cast<uint8_t>(b[i]);
  const MsgHeader h = DecodeMsgHeader(raw);
  Json doc;
  // Set to an object from the start, so that a file under 36 bytes gives an empty header rather
  // than null.
  Json header = Json::object();
  for (const auto& f : kMsgFields) {
    // A file of 100 bytes gives fromUserName and toUserName, which end at 36 and 72, and stops at
    // subject, which ends at 144.
    if (static_cast<size_t>(f.end) > b.size()) break;
    header[f.key] = f.value(h);
    // 188 is the end of the Attribute field. The names are added in the same step, so whoever
    // finds Attribute finds attributes too.
    if (f.end == 188) header["attributes"] = AttributeNames(h.Attribute);
  }
  doc["header"] = header;
  // The fields read whole are kept beside the error. No text key is set, and RenderStoredMsg tests
  // for it.
  if (b.size() < kMsgHeaderSize) {
    doc["error"] =
        Break(0, Sprintf("a stored message header needs 190 bytes, the file has %zu", b.size()));
    return doc;
  }
  const std::string_view text = b.substr(kMsgHeaderSize);
  doc["text"] = Latin1(text);
  Json control = Json::array();
  for (const auto line : Lines(text)) {
    // The leading 0x01 is dropped here, but the line also stays in "text" with it.
    if (!line.empty() && line[0] == '\x01') control.push_back(Latin1(line.substr(1)));
  }
  doc["control_lines"] = control;
  return doc;
}

std::string RenderStoredMsg(const Json& doc) {
  std::string out = "\n";
  for (const auto& [key, value] : doc["header"].items()) {
    // The names are printed on the Attribute line instead.
    if (key == "attributes") continue;
    std::string shown;
    if (value.is_null()) {
      shown = "none";
    } else if (value.is_string()) {
      shown = Shown(FromLatin1(value.get<std::string>()));
    } else if (key == "Attribute") {
      // An attribute of 257 is shown as "0x0101 Private Local".
      shown = Sprintf("0x%04X", value.get<unsigned>());
      for (const auto& name : doc["header"]["attributes"]) {
        shown += ' ';
        shown += name.get<std::string>();
      }
    } else {
      shown = value.dump();
    }
    out += Sprintf("  %-13s %s\n", key.c_str(), shown.c_str());
  }
  if (doc.contains("text")) {
    // Turned back into bytes before counting and splitting, so that the size is the file's and not
    // that of the UTF-8 string.
    const std::string text = FromLatin1(doc["text"].get<std::string>());
    out += Sprintf("  %-13s %zu bytes\n", "text", text.size());
    for (const auto line : Lines(text)) {
      out += line.empty() ? "  |\n" : "  | " + Shown(line) + "\n";
    }
  }
  return out;
}

}  // namespace zantor::dump
