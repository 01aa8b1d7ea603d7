// What the BSO outbound holds for the uplink, shown with FIDO.NET: for each
// zone of the gateway's areas in packets, the uplink's flow files (every
// flavour), the packets they list, its busy file, and the lines the gateway
// still owes the flow file (ZANTOR.FLW), each with what the next run does.
#include <algorithm>

#include "config/config.h"
#include "formats/checksum.h"
#include "formats/fido_packet.h"
#include "formats/file_names.h"
#include "formats/flow_file.h"
#include "formats/flow_record.h"
#include "formats/text.h"
#include "platform/read_file.h"
#include "tools/dump/dump.h"

namespace zantor::dump {

namespace {

// Each letter with "lo" after it makes one flow file extension: flo, clo, dlo, hlo and ilo.
constexpr const char* kFlavours = "fcdhi";

// The file's bytes; none when it cannot be read.
std::optional<std::string> Bytes(Platform& sys, const std::string& path) {
  // A file that is absent and one that cannot be read both give no value, so callers cannot tell
  // the two apart. An empty file does give a value.
  std::unique_ptr<File> file = sys.Open(path, OpenMode::kReadNoFollow);
  std::string bytes;
  if (!file || !ReadFile(*file, bytes)) return std::nullopt;
  return bytes;
}

// A listed file: there or not, and when it is a packet its size and
// messages.
Json ListedFile(Platform& sys, std::string_view path) {
  // When the file is missing, "exists" is the only key set; ListedText therefore looks at it
  // before the size.
  Json j;
  const std::optional<std::string> bytes = Bytes(sys, std::string(path));
  j["exists"] = bytes.has_value();
  if (!bytes) return j;
  j["size"] = bytes->size();
  PacketReader reader(*bytes);
  PacketHeader header;
  // The name is tested before the header is read, so a listed file that is no packet shows its
  // size only. A packet whose header does not read is shown the same way, without a message count.
  if (!IsPacketFileName(path) || !reader.ReadHeader(header)) return j;
  PackedMessage m;
  int messages = 0;
  PacketReader::Step step;
  while ((step = reader.Next(m)) == PacketReader::Step::kMessage) ++messages;
  // The count holds the messages read before the reader stopped. A packet that breaks in its
  // fourth message gives 3 and the reason of the break.
  j["messages"] = messages;
  if (step == PacketReader::Step::kBreak) j["packet_error"] = reader.error().reason;
  return j;
}

// Looks for the uplink's flow file of every flavour in one zone's folder and lists what each
// names. Flavours without a readable file are left out, so an empty array means there is no flow
// file to show.
Json FlowFiles(Platform& sys, const FidoAddress& uplink, const std::string& zone_outbound) {
  Json files = Json::array();
  for (const char* f = kFlavours; *f != 0; ++f) {
    const std::string path = zone_outbound + "/" + BsoFileName(uplink, std::string(1, *f) + "lo");
    const std::optional<std::string> bytes = Bytes(sys, path);
    if (!bytes) continue;
    Json file{{"path", Latin1(path)}, {"lines", Json::array()}};
    for (const FlowLine& line : ParseFlowFile(*bytes)) {
      // Starts from what ListedFile found of the file itself and adds the line's own keys to that
      // object.
      Json l = ListedFile(sys, line.path);
      // A prefix of 0 means that the line has none. It becomes null, which the text output shows
      // as a space to keep the paths in line.
      l["prefix"] = line.prefix == 0 ? Json(nullptr) : Json(std::string(1, line.prefix));
      l["action"] = FlowActionName(line.action);
      l["path"] = Latin1(line.path);
      file["lines"].push_back(l);
    }
    files.push_back(file);
  }
  return files;
}

// Null stands for no busy file, and RenderOutbound says so.
Json BusyFile(Platform& sys, const std::string& path) {
  const std::optional<std::string> bytes = Bytes(sys, path);
  if (!bytes) return nullptr;
  // Only the first line is kept. Without a newline, find gives npos and substr takes the whole
  // text.
  std::string first = bytes->substr(0, bytes->find('\n'));
  // The holder is told by the start of the line alone: "ZANTOR " with its space means the gateway,
  // and anything else, an empty file included, another program.
  return {{"path", Latin1(path)},
          {"holder", first.rfind("ZANTOR ", 0) == 0 ? "the gateway" : "another program"},
          {"text", Latin1(first)}};
}

// Shared by the error in the JSON and the line RenderOutbound prints, so both say the same.
constexpr const char* kNotDecoding =
    "does not decode: kept, and no packet is exported until it is settled";

// The lines ZANTOR.FLW owes, each listed next run only when its packet is
// at its name with the bytes written.
Json OwedLinesOf(Platform& sys, std::string_view bytes, Json& owed) {
  // Adds to what the caller put in `owed` either "lines" or "error", never both. The renderers
  // rely on that to choose what to print.
  std::vector<OwedLine> lines;
  size_t stop = 0;
  if (!DecodeOwedLines(bytes, lines, &stop)) {
    owed["error"] = Break(stop, kNotDecoding);
    return owed;
  }
  owed["lines"] = Json::array();
  for (const OwedLine& line : lines) {
    // A packet that is missing or cannot be read counts as not the one written, so its line is
    // told as dropped. Size and checksum must both match, because another packet may have taken
    // the same name since.
    const std::optional<std::string> packet = Bytes(sys, line.packet);
    const bool own = packet && static_cast<int64_t>(packet->size()) == line.size &&
                     Crc32(packet->data(), packet->size()) == line.crc;
    owed["lines"].push_back(
        {{"packet", Latin1(line.packet)},
         {"flow_file", Latin1(line.flow_file)},
         {"next_run", own ? "listed, unless the flow file lists it already"
                          : "dropped: the packet at that name is not the one written"}});
  }
  return owed;
}

// Null means that no owed-lines file could be read, which differs from a file that is there and
// owes nothing.
Json OwedLines(Platform& sys, const std::string& datapath) {
  const std::string path = InDataPath(datapath, kOwedLinesFile, NameCase::kUpper);
  const std::optional<std::string> bytes = Bytes(sys, path);
  if (!bytes) return nullptr;
  Json owed{{"path", Latin1(AbsolutePath(sys.WorkingDirectory(), sys.Resolve(path)))}};
  return OwedLinesOf(sys, *bytes, owed);
}

// Used for the outbound and for an owed-lines file shown on its own, so a line reads the same in
// both.
std::string OwedText(const Json& l) {
  return "    " + Shown(FromLatin1(l["packet"].get<std::string>())) + ": " +
         l["next_run"].get<std::string>() + "\n";
}

// The point is shown only when it is not 0: zone 1, net 2, node 3 gives "1:2/3", and with point 4
// "1:2/3.4".
std::string Address(const FidoAddress& a) {
  return a.point == 0 ? Sprintf("%d:%d/%d", a.zone, a.net, a.node)
                      : Sprintf("%d:%d/%d.%d", a.zone, a.net, a.node, a.point);
}

}  // namespace

// Gathers everything RenderOutbound prints. Without an outbound path or an uplink there is nothing
// to look for, and the null it returns becomes an empty text there.
Json DecodeOutbound(Platform& sys, const Plan& plan, const std::string& datapath) {
  const PacketSettings& p = plan.packets();
  if (p.outbound.empty() || !p.has_uplink) return nullptr;
  const std::string outbound = AbsolutePath(sys.WorkingDirectory(), p.outbound);
  // Each zone is kept once, in the order the areas first name it: areas in zones 2, 5 and 2 give
  // the folders for 2 and 5. Areas that do not go in packets are passed over.
  std::vector<int> zones;
  for (const Area& area : plan.ExportSecond().areas) {
    if (area.in_packets && std::find(zones.begin(), zones.end(), area.fido_zone) == zones.end()) {
      zones.push_back(area.fido_zone);
    }
  }
  // With no area in packets, the zone set at the end of the export configuration is used, so at
  // least one folder is always shown.
  if (zones.empty()) zones.push_back(plan.ExportSecond().at_end.fido_zone);
  Json doc{{"uplink", Address(p.uplink)}, {"folders", Json::array()}};
  for (const int zone : zones) {
    const std::string dir = BsoZoneOutbound(outbound, p.uplink.zone, zone);
    const std::string busy = dir + "/" + BsoFileName(p.uplink, "bsy");
    // The "/." makes the lookup go through the folder itself, so a plain file of that name does
    // not count, and a symbolic link to a folder does.
    doc["folders"].push_back({{"path", Latin1(dir)},
                              {"exists", sys.Stat(dir + "/.").directory},
                              {"flow_files", FlowFiles(sys, p.uplink, dir)},
                              {"busy_file", BusyFile(sys, busy)}});
  }
  doc["owed"] = OwedLines(sys, datapath);
  return doc;
}

namespace {

// A missing file has no size key, so it must return first. The message count and the break are
// added only where ListedFile could read the packet's header.
std::string ListedText(const Json& l) {
  if (!l["exists"].get<bool>()) return "not there";
  std::string s = Sprintf("%zu bytes", l["size"].get<size_t>());
  if (l.contains("messages")) s += Sprintf(", %d messages", l["messages"].get<int>());
  if (l.contains("packet_error")) s += ", breaks: " + l["packet_error"].get<std::string>();
  return s;
}

}  // namespace

std::string RenderOutbound(const Json& doc) {
  if (doc.is_null()) return "";
  std::string out = "\nThe outbound for the uplink " + doc["uplink"].get<std::string>() + ":\n";
  for (const Json& f : doc["folders"]) {
    out += "  " + Shown(FromLatin1(f["path"].get<std::string>())) +
           (f["exists"].get<bool>() ? "\n" : " (not there: make it)\n");
    if (f["flow_files"].empty()) out += "    no flow file\n";
    for (const Json& flow : f["flow_files"]) {
      out += "    " + Shown(FromLatin1(flow["path"].get<std::string>())) +
             Sprintf(": %zu lines\n", flow["lines"].size());
      for (const Json& l : flow["lines"]) {
        out += "      " +
               (l["prefix"].is_null() ? std::string(" ") : l["prefix"].get<std::string>()) +
               Shown(FromLatin1(l["path"].get<std::string>())) + "  " +
               l["action"].get<std::string>() + ", " + ListedText(l) + "\n";
      }
    }
    const Json& busy = f["busy_file"];
    out += busy.is_null() ? "    no busy file\n"
                          : "    " + Shown(FromLatin1(busy["path"].get<std::string>())) +
                                ": held by " + busy["holder"].get<std::string>() + " (" +
                                Shown(FromLatin1(busy["text"].get<std::string>())) + ")\n";
  }
  const Json& owed = doc["owed"];
  // Three cases: no file, a file that does not decode, and a list. The error has to be tested
  // before the lines, which are not set beside it.
  if (owed.is_null()) {
    out += "  no flow-file lines owed\n";
  } else if (owed.contains("error")) {
    out += "  " + Shown(FromLatin1(owed["path"].get<std::string>())) + " " + kNotDecoding + "\n";
  } else {
    out += Sprintf("  %zu flow-file lines owed (", owed["lines"].size()) +
           Shown(FromLatin1(owed["path"].get<std::string>())) + ")\n";
    for (const Json& l : owed["lines"]) out += OwedText(l);
  }
  return out;
}

// For an owed-lines file named on the command line. It starts from an empty object, so unlike
// OwedLines it sets no path.
Json DecodeOwedLinesFile(Platform& sys, std::string_view bytes) {
  Json doc = Json::object();
  return OwedLinesOf(sys, bytes, doc);
}

// An empty list gives an empty text. Unlike the outbound's text, this one names the flow file of
// each line and shows where a damaged file breaks.
std::string RenderOwedLines(const Json& doc) {
  std::string out;
  if (doc.contains("lines")) {
    for (const Json& l : doc["lines"]) {
      out += "  flow file " + Shown(FromLatin1(l["flow_file"].get<std::string>())) + "\n" +
             OwedText(l);
    }
  }
  if (doc.contains("error")) out += BreakLine(doc["error"], "  ");
  return out;
}

}  // namespace zantor::dump
