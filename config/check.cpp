#include "config/check.h"

#include <algorithm>
#include <cctype>
#include <iterator>

#include "config/config.h"
#include "core/error.h"
#include "core/run_state.h"
#include "formats/node_list.h"
#include "formats/numbering.h"
#include "formats/text.h"
#include "platform/read_only_platform.h"

namespace zantor {

namespace {

// The keys whose absence leaves the gateway without an address.
constexpr const char* kAddressKeys[] = {"NODE", "LOCAL", "FZONE", "FNET", "FNODE"};

// The characters of a banner as the walk counts them: a colour code (byte
// 3) and the byte after it count none.
size_t CountedBannerChars(const std::string& text) {
  size_t counted = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == 3) {
      ++i;
    } else {
      ++counted;
    }
  }
  return counted;
}

// A line as written, as a sysop finds it in the file: up to a CR or a NUL.
std::string AsWritten(const std::string& line) {
  return line.substr(0, line.find_first_of(std::string("\r\0", 2)));
}

// Notes the address keys among the lines a walk read, and each banner the
// walks cut, once for both.
void NoteKeys(const Plan& plan, const PassPlan& walk, ConfigCheck& check) {
  std::vector<std::string>& seen = check.keys_seen;
  const std::vector<std::string>& lines = plan.lines();
  for (size_t i = 0; i < lines.size() && i < static_cast<size_t>(walk.lines_read); ++i) {
    // As far as the longest key looked for, "BANNER: ".
    const std::string upper = UpperAscii(std::string_view(lines[i]).substr(0, 8));
    const int number = static_cast<int>(i + 1);
    if (upper.rfind("BANNER: ", 0) == 0) {
      const size_t counted = CountedBannerChars(AsWritten(lines[i]).substr(8));
      std::vector<LongBanner>& banners = check.long_banners;
      const bool known = std::any_of(banners.begin(), banners.end(),
                                     [&](const LongBanner& b) { return b.line == number; });
      if (counted > kBannerCounted && !known) banners.push_back({number, counted});
    }
    for (const char* key : kAddressKeys) {
      const std::string prefix = std::string(key) + ": ";
      if (upper.rfind(prefix, 0) == 0 && std::find(seen.begin(), seen.end(), key) == seen.end()) {
        seen.push_back(key);
      }
    }
  }
}

// The line of an area as written (the walk keeps directories in upper
// case; a sysop looks for them as written).
std::string WrittenLine(const Plan& plan, const Area& area) {
  return AsWritten(plan.lines().at(static_cast<size_t>(area.line - 1)));
}

// The directory of an area line as written: the third field of a SUB:
// line, the rest of a MAIL: line.
std::string WrittenDirectory(const std::string& line, bool mail) {
  if (mail) return line.size() > 6 ? line.substr(6) : "";
  // Position 4 is the blank after "SUB:". Each round skips blanks to the start of a field, and the
  // first two rounds then move on to the blank behind it. In "SUB: 1 TEST /msg" the fields start
  // at 5, 7 and 12, so the result is "/msg". A line with fewer fields gives an empty string.
  size_t pos = 4;
  for (int field = 0; field < 3; ++field) {
    pos = line.find_first_not_of(' ', line.find(' ', pos));
    if (pos == std::string::npos) return "";
    if (field < 2) pos = line.find(' ', pos);
  }
  // When no blank follows, the count is npos - pos, which substr cuts to the rest of the line.
  return line.substr(pos, line.find(' ', pos) - pos);
}

CheckedArea AreaNow(const Plan& plan, const Area& area) {
  CheckedArea a;
  a.written_path = WrittenDirectory(WrittenLine(plan, area), MailArea(area));
  a.line = area.line;
  a.area = area.name;
  a.path = area.path;
  a.sub_type = area.sub_type;
  a.sub_name = area.sub_name;
  a.posts_by_name = !area.sub_name.empty();
  a.host_system = area.host;
  a.exported = area.exported;
  a.mail = MailArea(area);
  a.in_packets = area.in_packets;
  a.local_node = area.local_node;
  a.gateway_node = area.gateway_node;
  a.fido_zone = area.fido_zone;
  a.fido_net = area.fido_net;
  a.fido_node = area.fido_node;
  a.network_name = area.network_name;
  a.banner = area.banner;
  return a;
}

CheckedPass CheckedWalk(const Plan& plan, const PassPlan& walk, ConfigCheck& check) {
  CheckedPass p;
  p.ran = true;
  NoteKeys(plan, walk, check);
  for (const Area& area : walk.areas) p.areas.push_back(AreaNow(plan, area));
  if (walk.fatal) {
    p.fatal = true;
    p.fatal_text = walk.fatal->message();
  }
  p.stopped = walk.stopped();
  return p;
}

// --- the warnings ---

class Warnings {
 public:
  // Holds references only, so the platform, path and check must outlive it. The warnings are added
  // to the check that is being read.
  Warnings(Platform& sys, const std::string& datapath, ConfigCheck& check)
      : sys_(sys), datapath_(datapath), check_(check) {}

  void Add(int line, std::string text, bool check_only = false) {
    check_.warnings.push_back({line, std::move(text), check_only});
  }

  void All();

 private:
  std::vector<const CheckedArea*> AreasInFileOrder() const;
  void Directory(const CheckedArea& a, const std::string& resolved);
  void SameDirectory(const std::vector<const CheckedArea*>& areas,
                     const std::vector<std::string>& resolved, size_t i);
  void SameSubExported(const CheckedArea& a);
  void UpperCaseNames();
  void AreaSettings(const std::vector<const CheckedArea*>& areas);
  void Banners();
  void LogFile();
  void Addresses(const std::vector<const CheckedArea*>& areas);
  void OutboundPacket();
  void PacketAreas(const std::vector<const CheckedArea*>& areas);
  void SameTag(const std::vector<const CheckedArea*>& in_packets, size_t i);
  void PacketDirectory(const char* key, const std::string& written);
  void NodeList(const std::vector<const CheckedArea*>& areas, bool whole_file);

  Platform& sys_;
  const std::string& datapath_;
  ConfigCheck& check_;
};

// The cast matters for bytes above 127, for which isalpha is undefined when char is signed.
bool DosDrive(const std::string& path) {
  return path.size() >= 2 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':';
}

std::string Named(const CheckedArea& a) {
  return Sprintf("line %d (%s)", a.line, a.area.c_str());
}

// Every area line either pass stops at, once, in file order; an area the
// import pass reaches is taken as it saw it.
std::vector<const CheckedArea*> Warnings::AreasInFileOrder() const {
  std::vector<const CheckedArea*> areas;
  for (const CheckedPass& pass : check_.passes) {
    for (const CheckedArea& a : pass.areas) {
      const bool known = std::any_of(areas.begin(), areas.end(),
                                     [&](const CheckedArea* b) { return b->line == a.line; });
      if (!known) areas.push_back(&a);
    }
  }
  std::stable_sort(areas.begin(), areas.end(),
                   [](const CheckedArea* a, const CheckedArea* b) { return a->line < b->line; });
  return areas;
}

void Warnings::Directory(const CheckedArea& a, const std::string& resolved) {
  const bool exists = !a.path.empty() && sys_.Stat(resolved).exists;
  if (!exists) {
    Add(a.line, DosDrive(a.path) ? Sprintf("the directory %s is written with a DOS drive letter, "
                                           "which names no directory here",
                                           a.written_path.c_str())
                                 : Sprintf("the directory %s does not exist: the area is passed "
                                           "over",
                                           a.written_path.c_str()));
    return;
  }
  // "/." makes the status that of a directory a link names, as the scan sees it.
  if (!sys_.Stat(resolved + "/.").directory) {
    Add(a.line, Sprintf("%s names a file, not a directory: the area is passed over",
                        a.written_path.c_str()));
  } else if (!sys_.Writable(resolved + "/.")) {
    Add(a.line, Sprintf("the directory %s cannot be written by this user (imported files are "
                        "stamped there, exported ones written)",
                        resolved.c_str()));
  }
}

void Warnings::SameDirectory(const std::vector<const CheckedArea*>& areas,
                             const std::vector<std::string>& resolved, size_t i) {
  const CheckedArea& a = *areas[i];
  for (size_t j = 0; j < i; ++j) {
    if (areas[j]->in_packets) continue;
    const std::string& other = resolved[j];
    const bool same = other == resolved[i] || (sys_.Stat(resolved[i] + "/.").directory &&
                                               sys_.SameFile(resolved[i] + "/.", other + "/."));
    if (same) {
      Add(a.line, "the same directory as " + Named(*areas[j]) +
                      ": both areas read and write the same messages");
      return;
    }
  }
}

// Two exported areas of one sub: the first takes every post of it.
void Warnings::SameSubExported(const CheckedArea& a) {
  const std::vector<CheckedArea>& exported = check_.passes[PassIndex(Pass::kExport)].areas;
  const bool in_export = std::any_of(exported.begin(), exported.end(),
                                     [&](const CheckedArea& b) { return b.line == a.line; });
  if (!in_export) return;
  for (const CheckedArea& b : exported) {
    if (b.line == a.line) return;
    if (b.sub_type != a.sub_type || UpperAscii(b.sub_name) != UpperAscii(a.sub_name)) continue;
    if (a.posts_by_name) {
      Add(a.line, "exported with sub name " + a.sub_name + " like " + Named(b) +
                      ", which takes every post of that name first: this area gets none");
    } else {
      Add(a.line, Sprintf("exported with sub type %u like %s, which takes every %s of that type "
                          "first: this area gets none",
                          a.sub_type, Named(b).c_str(), a.sub_type == 0 ? "mail" : "post"));
    }
    return;
  }
}

// The export names its new files in the case of the area's highest
// numbered one; where that is "<n>.MSG", the Unix tossers that open only
// "<n>.msg" (hpt through smapi, crashmail) never see what it exports.
void Warnings::UpperCaseNames() {
  for (const CheckedArea& a : check_.passes[PassIndex(Pass::kExport)].areas) {
    if (a.in_packets) continue;
    const std::string resolved = sys_.Resolve(a.path);
    if (a.path.empty() || !sys_.Stat(resolved + "/.").directory) continue;
    const AreaNumbering numbering = ScanAreaNumbering(sys_, resolved);
    if (numbering.lower_case) continue;
    Add(a.line, Sprintf("the messages in %s are named in upper case (%u.MSG), so the files "
                        "exported there are too: a tosser that opens only lower-case <n>.msg "
                        "names (hpt, crashmail) does not see them",
                        a.written_path.c_str(), numbering.start));
  }
}

// The settings in force at each area, as the lines above it set them.
void Warnings::AreaSettings(const std::vector<const CheckedArea*>& areas) {
  for (const CheckedArea* a : areas) {
    if (a->local_node == 0) {
      Add(a->line,
          "LOCAL: is 0 here, so the import pass takes no message from this area (a "
          "LOCAL: line must stand above the areas)");
    } else if (a->local_node == a->gateway_node) {
      Add(a->line, Sprintf("NODE: and LOCAL: are both %d here: the gateway's own node must differ "
                           "from the local WWIV system's",
                           a->gateway_node));
    }
  }
}

void Warnings::Addresses(const std::vector<const CheckedArea*>& areas) {
  if (areas.empty()) return;
  const std::vector<std::string>& seen = check_.keys_seen;
  for (const char* key : kAddressKeys) {
    if (std::find(seen.begin(), seen.end(), key) == seen.end()) {
      Add(0, Sprintf("there is no %s: line", key));
    }
  }
  const CheckedArea& last = *areas.back();
  if (last.fido_net == 0 || last.fido_node == 0 || last.fido_zone == 0) {
    Add(0, Sprintf("the gateway's FidoNet address is %d:%d/%d: FZONE:, FNET: and FNODE: should "
                   "name the address the tosser uses",
                   last.fido_zone, last.fido_net, last.fido_node));
  }
  if (last.gateway_node == 0) Add(0, "NODE: is 0: the outbound packet read is s0.NET");
}

// WWIV writes the gateway's mail into s<NODE>.NET: another s*.NET beside a
// missing one is most likely a NODE: line with the wrong number.
void Warnings::OutboundPacket() {
  if (!check_.passes[PassIndex(Pass::kExport)].ran) return;
  const std::string own = Sprintf("S%d.NET", check_.gateway_node);
  std::vector<std::string> others;
  for (const std::string& name : sys_.ListNames(datapath_)) {
    const std::string upper = UpperAscii(name);
    if (upper == own) return;
    if (upper.size() > 5 && upper[0] == 'S' && upper.compare(upper.size() - 4, 4, ".NET") == 0 &&
        std::all_of(upper.begin() + 1, upper.end() - 4,
                    [](char c) { return c >= '0' && c <= '9'; })) {
      others.push_back(name);
    }
  }
  if (others.empty()) return;
  std::string list;
  for (const std::string& n : others) list += (list.empty() ? "" : ", ") + n;
  Add(0, Sprintf("there is no s%d.NET for NODE: %d, but %s is there: nothing is exported",
                 check_.gateway_node, check_.gateway_node, list.c_str()));
}

std::vector<int16_t> ReadNodeList(Platform& sys, const std::string& datapath, bool& found) {
  std::vector<int16_t> nodes;
  std::unique_ptr<File> f = sys.Open(datapath + "/BBSDATA.NET", OpenMode::kRead);
  // Lets the caller tell a list that could not be opened from one without entries, as both return
  // an empty vector.
  found = f != nullptr;
  if (!f) return nodes;
  uint8_t record[kNodeRecordSize];
  // An incomplete record at the end stops the loop and is dropped.
  while (f->Read(record, kNodeRecordSize) == kNodeRecordSize) {
    nodes.push_back(DecodeNodeEntry(record).node);
  }
  f->Close();
  return nodes;
}

// The coordinator and the subs' hosts are WWIV nodes the local system
// must be able to reach.
void Warnings::NodeList(const std::vector<const CheckedArea*>& areas, bool whole_file) {
  bool found = false;
  const std::vector<int16_t> nodes = ReadNodeList(sys_, datapath_, found);
  if (!found) {
    // A run says so itself, when its export pass begins.
    Add(0,
        "there is no BBSDATA.NET in the data path: the export pass ends the run with "
        "\"Can't find .../BBSDATA.NET\"",
        true);
    return;
  }
  auto listed = [&](int16_t node) {
    return std::find(nodes.begin(), nodes.end(), node) != nodes.end();
  };
  if (whole_file && check_.coordinator_node != 0 && !listed(check_.coordinator_node)) {
    Add(0, Sprintf("the coordinator %d is not in BBSDATA.NET: the weekly report cannot reach it",
                   check_.coordinator_node));
  }
  for (const CheckedArea* a : areas) {
    if (a->mail || a->host_system == 0 || a->host_system == a->local_node ||
        a->host_system == a->gateway_node || listed(a->host_system)) {
      continue;
    }
    Add(a->line, Sprintf("the sub's host %d is not in BBSDATA.NET", a->host_system));
  }
}

// A banner longer than the walk keeps is cut without a word in each
// imported message: said here, and by every run.
void Warnings::Banners() {
  for (const LongBanner& b : check_.long_banners) {
    Add(b.line, Sprintf("the BANNER: text is %zu characters long: imported messages carry only "
                        "its first %zu",
                        b.counted, kBannerCounted));
  }
}

// Whether the run can append to its log file; the run says so itself, with
// the system's reason, when it cannot.
void Warnings::LogFile() {
  const std::string& where = check_.log.where;
  if (where.empty() || where == kSyslogName) return;
  const std::string path = AbsolutePath(sys_.WorkingDirectory(), where);
  const FileInfo info = sys_.Stat(path);
  std::string why;
  if (info.exists) {
    if (info.directory) {
      why = "it is a directory";
    } else if (!sys_.Writable(path)) {
      why = "this user may not write it";
    }
  } else {
    const size_t slash = path.find_last_of('/');
    const std::string dir = slash == 0 ? "/" : path.substr(0, slash);
    if (!sys_.Stat(dir + "/.").directory) {
      why = "the directory " + dir + " does not exist";
    } else if (!sys_.Writable(dir + "/.")) {
      why = "this user may not make it in " + dir;
    }
  }
  if (why.empty()) return;
  Add(0,
      Sprintf("the log file %s cannot be written (%s): the run keeps no log", path.c_str(),
              why.c_str()),
      true);
}

// The mailer's directories are the gateway's to read and write: the
// import renames and removes packets in INBOUND, the export names its own
// in OUTBOUND.
void Warnings::PacketDirectory(const char* key, const std::string& written) {
  if (written.empty()) return;
  const std::string path = AbsolutePath(sys_.WorkingDirectory(), written);
  if (!sys_.Stat(path + "/.").directory) {
    Add(0, Sprintf("the %s directory %s does not exist", key, path.c_str()));
  } else if (!sys_.Writable(path + "/.")) {
    Add(0, Sprintf("the %s directory %s cannot be written by this user", key, path.c_str()));
  }
}

// "A", "A or B", "A, B or C".
std::string OneOf(const std::vector<std::string>& names) {
  std::string list;
  for (size_t i = 0; i < names.size(); ++i) {
    list += (i == 0 ? "" : i + 1 == names.size() ? " or " : ", ") + names[i];
  }
  return list;
}

// Two areas in packets of one tag would split its echomail between them.
void Warnings::SameTag(const std::vector<const CheckedArea*>& in_packets, size_t i) {
  const CheckedArea& a = *in_packets[i];
  for (size_t j = 0; j < i; ++j) {
    const CheckedArea& b = *in_packets[j];
    if (a.mail != b.mail || UpperAscii(a.area) != UpperAscii(b.area)) continue;
    Add(a.line, Sprintf("the area tag %s is that of %s already: its echomail is imported there "
                        "only",
                        a.area.c_str(), Named(b).c_str()));
    return;
  }
}

// Areas in packets need the mailer's directories and the uplink.
void Warnings::PacketAreas(const std::vector<const CheckedArea*>& areas) {
  const PacketSettings& p = check_.packets;
  std::vector<const CheckedArea*> in_packets;
  std::copy_if(areas.begin(), areas.end(), std::back_inserter(in_packets),
               [](const CheckedArea* a) { return a->in_packets; });
  for (size_t i = 0; i < in_packets.size(); ++i) SameTag(in_packets, i);
  std::vector<std::string> missing;
  if (p.inbound.empty()) missing.emplace_back("INBOUND:");
  if (p.outbound.empty()) missing.emplace_back("OUTBOUND:");
  if (!p.has_uplink) missing.emplace_back("UPLINK:");
  if (!in_packets.empty() && !missing.empty()) {
    Add(in_packets.front()->line,
        Sprintf("the area travels in packets (directory \"-\"), but there is no %s line: no "
                "packet is read or written",
                OneOf(missing).c_str()));
  }
  PacketDirectory("INBOUND:", p.inbound);
  PacketDirectory("OUTBOUND:", p.outbound);
}

void Warnings::All() {
  const std::vector<const CheckedArea*> areas = AreasInFileOrder();
  Banners();
  LogFile();
  // Each message directory named once: the checks below compare them all.
  std::vector<std::string> resolved;
  resolved.reserve(areas.size());
  for (const CheckedArea* a : areas) resolved.push_back(a->in_packets ? "" : sys_.Resolve(a->path));
  bool mail = false;
  for (size_t i = 0; i < areas.size(); ++i) {
    const CheckedArea& a = *areas[i];
    mail = mail || a.mail;
    SameSubExported(a);
    if (a.in_packets) continue;
    Directory(a, resolved[i]);
    SameDirectory(areas, resolved, i);
  }
  UpperCaseNames();
  AreaSettings(areas);
  PacketAreas(areas);
  // What the file as a whole sets is known only when the walk read all of
  // it: after a rejected line (a bad NODE:, say) the values it would have
  // set are not the run's, and warnings drawn from them would mislead.
  const CheckedPass& last = check_.passes[PassIndex(Pass::kExport)];
  const bool whole_file = last.ran && !last.stopped && !last.fatal;
  NodeList(areas, whole_file);
  if (whole_file) {
    Addresses(areas);
    OutboundPacket();
    if (!mail) Add(0, "no MAIL: area: netmail is carried neither way", true);
    if (check_.coordinator_node == 0) {
      Add(0, "COORDINATOR: is 0: the weekly traffic report is never sent", true);
    }
  }
  std::stable_sort(check_.warnings.begin(), check_.warnings.end(),
                   [](const ConfigWarning& a, const ConfigWarning& b) {
                     return (a.line == 0 ? 1 << 30 : a.line) < (b.line == 0 ? 1 << 30 : b.line);
                   });
}

}  // namespace

ConfigCheck CheckConfig(const Plan& plan, Platform& base, const std::string& datapath) {
  ReadOnlyPlatform sys(base, "", "");
  ConfigCheck check;
  check.tosser = plan.tosser();
  check.packets = plan.packets();
  check.passes[PassIndex(Pass::kImport)] = CheckedWalk(plan, plan.ImportFirst(), check);
  if (!plan.found()) return check;
  check.readable = true;
  const PassPlan& last = plan.ExportSecond();
  check.passes[PassIndex(Pass::kExport)] = CheckedWalk(plan, last, check);
  check.gateway_node = last.at_end.gateway_node;
  check.coordinator_node = last.at_end.coordinator_node;
  check.log = last.at_end.log;
  Warnings(sys, datapath, check).All();
  return check;
}

ConfigCheck CheckConfig(Platform& base, const std::string& datapath,
                        const std::string& config_file) {
  ReadOnlyPlatform sys(base, config_file.empty() ? "" : datapath + "/FIDO.NET", config_file);
  return CheckConfig(ReadPlan(sys, datapath), base, datapath);
}

LogTarget ReadLogTarget(Platform& base, const std::string& datapath) {
  ReadOnlyPlatform sys(base, "", "");
  const Plan plan = ReadPlan(sys, datapath);
  // A walk that ends the run leaves the LOG: it has read.
  const PassPlan& import = plan.ImportFirst();
  return (import.fatal ? import : plan.ExportSecond()).at_end.log;
}

std::string WarningText(const ConfigWarning& w) {
  if (w.line == 0) return "FIDO.NET: " + w.text;
  return Sprintf("FIDO.NET line %d: %s", w.line, w.text.c_str());
}

}  // namespace zantor
