// FIDO.NET as the two passes of a run without a switch see it (the import
// pass, then the export pass): the gateway's own walk runs over the file on
// a platform that refuses every change, and what it leaves in the run state
// at each area it stops at is taken down, with the area directory's state
// on disk. Then the warnings of the configuration check (config/check.h):
// what such a run would quietly do that a sysop does not expect.
#include <algorithm>
#include <cctype>

#include "config/check.h"
#include "config/config.h"
#include "core/error.h"
#include "core/run_state.h"
#include "formats/numbering.h"
#include "formats/text.h"
#include "platform/read_only_platform.h"
#include "tools/dump/dump.h"

namespace zantor::dump {

namespace {

const char* PassName(Pass pass) {
  return pass == Pass::kImport ? "import" : "export";
}

// Line `number` of the file, as a sysop finds it there (up to a NUL).
void DescribeLine(const Plan& plan, int number, Json& j) {
  j["line"] = number;
  const std::vector<std::string>& lines = plan.lines();
  const bool known = number >= 1 && static_cast<size_t>(number) <= lines.size();
  const std::string text = known ? lines[static_cast<size_t>(number - 1)] : "";
  j["text"] = Latin1(text.substr(0, text.find('\0')));
}

// The area directory as the passes will find it. "/." makes the status
// that of a directory a link names, as the scan sees it.
Json DirectoryState(Platform& sys, const std::string& path) {
  Json d;
  const std::string resolved = sys.Resolve(path);
  d["resolved"] = Latin1(resolved);
  const bool exists = !path.empty() && sys.Stat(resolved).exists;
  const bool directory = exists && sys.Stat(resolved + "/.").directory;
  d["exists"] = exists;
  d["is_directory"] = directory;
  d["writable"] = directory && sys.Writable(resolved + "/.");
  if (directory) {
    const std::vector<DirEntry> files = sys.ScanMsg(resolved);
    const uint32_t highest = HighestFileNumber(files);
    d["messages"] = files.size();
    d["highest"] = files.empty() ? Json(nullptr) : Json(highest);
  }
  return d;
}

Json AreaNow(Platform& sys, const Plan& plan, const Area& area) {
  Json a;
  DescribeLine(plan, area.line, a);
  a["area"] = Latin1(area.name);
  a["sub_type"] = area.sub_type;
  if (!area.sub_name.empty()) a["sub_name"] = Latin1(area.sub_name);
  a["host_system"] = area.host;
  a["exported"] = area.exported;
  a["in_packets"] = area.in_packets;
  a["LocalNode"] = area.local_node;
  a["MyNode"] = area.gateway_node;
  a["FidoZone"] = area.fido_zone;
  a["FidoNet"] = area.fido_net;
  a["FidoNode"] = area.fido_node;
  a["NetString"] = Latin1(area.network_name);
  a["Banner"] = Latin1(area.banner);
  a["CHARSET"] = area.wwiv_charset->chrs;
  a["FCHARSET"] = area.fido_charset->chrs;
  a["Path"] = Latin1(area.path);
  // An area in packets has no directory of its own: INBOUND: and OUTBOUND:
  // are the run's.
  a["directory"] = area.in_packets ? Json(nullptr) : DirectoryState(sys, area.path);
  return a;
}

// Where a walk stopped, and what the run prints there.
Json StopOf(const Plan& plan, const PassPlan& walk, const std::string& datapath) {
  Json stop;
  DescribeLine(plan, walk.stop_line, stop);
  if (walk.fatal) {
    const std::string& text = walk.fatal->message();
    stop["reason"] = text.rfind("Error in ALIAS Command Line", 0) == 0
                         ? "the alias line has no \"=\""
                         : text.substr(0, text.find('\n'));
    stop["prints"] = Latin1(text);
    stop["ends_run"] = true;
  } else if (walk.end == WalkEnd::kReadFailed) {
    // The walk had no line to take: the place is the read that failed.
    stop["reason"] = walk.stop_reason;
    stop["prints"] = Latin1(Sprintf("Can't read %s/FIDO.NET\n", datapath.c_str()));
    stop["text"] = "";
    stop["read_failed"] = true;
  } else {
    stop["reason"] = walk.stop_reason;
    stop["prints"] = Latin1(ConfigLineText(walk.stop_line, walk.stop_reason));
  }
  stop["MyNode"] = walk.at_end.gateway_node;
  return stop;
}

// One pass's walk, to its end: the areas, the alias table it ends with, and
// the line it stopped on, if any ("stop").
Json WalkPass(Platform& sys, const Plan& plan, const PassPlan& walk, const std::string& datapath) {
  Json p;
  p["pass"] = PassName(walk.pass);
  p["ran"] = true;
  Json areas = Json::array();
  for (const Area& area : walk.areas) areas.push_back(AreaNow(sys, plan, area));
  p["areas"] = areas;
  Json aliases = Json::array();
  for (const AliasEntry& e : *walk.at_end.aliases) {
    aliases.push_back({{"name", Latin1(e.name)}, {"replacement", Latin1(e.replacement)}});
  }
  p["aliases"] = aliases;
  const bool stops = walk.stopped() || walk.fatal;
  p["stop"] = stops ? StopOf(plan, walk, datapath) : Json(nullptr);
  return p;
}

Json NotRun(Pass pass) {
  Json p;
  p["pass"] = PassName(pass);
  p["ran"] = false;
  p["areas"] = Json::array();
  p["aliases"] = Json::array();
  p["stop"] = nullptr;
  return p;
}

std::string Effect(const Json& stop, bool import_stops, bool export_stops, bool export_runs) {
  // With no NODE: read there is no packet to name (a rejected NODE: sets none).
  const int node = stop["MyNode"].get<int>();
  const std::string packet = node == 0 ? "" : Sprintf(" s%d.NET", node);
  if (stop.contains("ends_run")) {
    if (import_stops) {
      return "the run ends at once with exit status 255: the import pass takes no area below "
             "this line, the export pass does not run and the statistics are not saved";
    }
    return "the run ends at once with exit status 255: no area below this line is exported, the "
           "outbound packet" +
           packet + " is kept and the statistics are not saved";
  }
  if (import_stops && export_stops) {
    return "both passes stop here: no area below this line is imported or exported, the "
           "outbound packet" +
           packet + " is kept, and the run ends with exit status 255";
  }
  if (import_stops) {
    return std::string("the import pass stops here: no area below this line is imported") +
           (export_runs ? "; the export pass reads on" : "") +
           "; the run ends with exit status 255";
  }
  return "the export pass stops here: no area below this line is exported, the outbound packet" +
         packet + " is kept, and the run ends with exit status 255";
}

// A bad line of the settings that govern the whole run (TOSSER_LOCK:,
// TOSSER_WAIT:, SETTLE_TIME:, INBOUND:, UPLINK:, ...), wherever it stands:
// the run stops at the first of them before either pass.
struct RunWideLine {
  int line = 0;
  std::string text;
  std::string reason;
};

void RunWideRejected(Json& rejected, std::vector<RunWideLine> bad) {
  bad.erase(
      std::remove_if(bad.begin(), bad.end(), [](const RunWideLine& b) { return b.line == 0; }),
      bad.end());
  if (bad.empty()) return;
  std::sort(bad.begin(), bad.end(),
            [](const RunWideLine& a, const RunWideLine& b) { return a.line < b.line; });
  const int stop = bad.front().line;
  for (const RunWideLine& b : bad) {
    const bool listed = std::any_of(rejected.begin(), rejected.end(),
                                    [&](const Json& r) { return r["line"] == b.line; });
    if (listed) continue;
    Json r;
    r["line"] = b.line;
    r["text"] = Latin1(b.text);
    r["reason"] = b.reason;
    r["prints"] = ConfigLineText(b.line, b.reason);
    r["passes"] = Json::array();
    auto at = rejected.begin();
    while (at != rejected.end() && (*at)["line"].get<int>() < b.line) ++at;
    rejected.insert(at, r);
  }
  for (Json& r : rejected) {
    // The walks never get to any other: the run stops first.
    r["effect"] =
        r["line"] == stop
            ? "the run ends at once with exit status 255, before either pass: it cannot "
              "tell how to keep out of the tosser's and the mailer's way, so nothing is "
              "imported or exported"
            : Sprintf("no pass gets here: the run ends before either pass at line %d", stop);
  }
}

// The stops of both passes, one entry per line.
Json Rejected(const Json& passes, const TosserSettings& tosser, const PacketSettings& packets) {
  Json rejected = Json::array();
  const Json& im = passes[PassIndex(Pass::kImport)]["stop"];
  const Json& ex = passes[PassIndex(Pass::kExport)]["stop"];
  const bool export_runs = passes[PassIndex(Pass::kExport)]["ran"].get<bool>();
  const bool same = !im.is_null() && !ex.is_null() && im["line"] == ex["line"];
  for (Pass pass : kPasses) {
    const Json& stop = passes[PassIndex(pass)]["stop"];
    if (stop.is_null() || (pass == Pass::kExport && same)) continue;
    Json r = stop;
    r.erase("MyNode");
    r["passes"] = same ? Json::array({"import", "export"}) : Json::array({PassName(pass)});
    const bool import_stops = pass == Pass::kImport;
    r["effect"] =
        Effect(same ? ex : stop, import_stops, same || pass == Pass::kExport, export_runs);
    rejected.push_back(r);
  }
  RunWideRejected(rejected, {{tosser.bad_line, tosser.bad_text, tosser.bad_reason},
                             {packets.bad_line, packets.bad_text, packets.bad_reason}});
  return rejected;
}

// The warnings come from the check every run makes, so zantor-dump and
// the run never disagree.
Json Warnings(const ConfigCheck& check) {
  Json warnings = Json::array();
  for (const ConfigWarning& w : check.warnings) {
    warnings.push_back({{"line", w.line == 0 ? Json(nullptr) : Json(w.line)},
                        {"warning", Latin1(w.text)},
                        {"run_warns", !w.check_only}});
  }
  return warnings;
}

}  // namespace

// The settings that govern the whole run, wherever they stand: each path
// as written and as the run will use it (taken from the current directory
// when relative).
Json RunSettings(Platform& sys, const ConfigCheck& check) {
  const std::string cwd = sys.WorkingDirectory();
  auto file = [&](const std::string& written) {
    if (written.empty()) return Json(nullptr);
    return Json({{"written", Latin1(written)}, {"used", Latin1(AbsolutePath(cwd, written))}});
  };
  Json s;
  if (check.log.where.empty()) {
    s["LOG"] = nullptr;
  } else if (check.log.where == kSyslogName) {
    s["LOG"] = {{"written", kSyslogName}, {"used", "the system log"}, {"level", check.log.level}};
  } else {
    s["LOG"] = file(check.log.where);
    s["LOG"]["level"] = check.log.level;
  }
  s["TOSSER_LOCK"] = file(check.tosser.busy_file);
  s["TOSSER_WAIT"] = check.tosser.wait_seconds;
  s["SETTLE_TIME"] = check.tosser.settle_seconds;
  const PacketSettings& p = check.packets;
  s["INBOUND"] = file(p.inbound);
  s["OUTBOUND"] = file(p.outbound);
  if (p.has_uplink) {
    const FidoAddress& u = p.uplink;
    // The password is never shown, only whether there is one.
    s["UPLINK"] = {
        {"address", u.point == 0 ? Sprintf("%d:%d/%d", u.zone, u.net, u.node)
                                 : Sprintf("%d:%d/%d.%d", u.zone, u.net, u.node, u.point)},
        {"password", p.password.empty() ? "(none)" : "(set)"}};
  } else {
    s["UPLINK"] = nullptr;
  }
  s["DUPE_DAYS"] = p.dupe_days;
  s["PACKET_SIZE"] = p.packet_kib;
  s["MAILER_WAIT"] = p.mailer_wait_seconds;
  return s;
}

Json DecodeConfig(Platform& base, const std::string& path) {
  // The walk opens "<data path>/FIDO.NET"; the platform sends that name to
  // the file itself, so any name shows, and never a neighbour of another
  // letter case.
  const size_t slash = path.find_last_of('/');
  const std::string datapath = slash == std::string::npos ? "." : path.substr(0, slash);
  ReadOnlyPlatform sys(base, datapath + "/FIDO.NET", path);
  const Plan plan = ReadPlan(sys, datapath);

  Json passes = Json::array();
  const PassPlan& import = plan.ImportFirst();
  passes.push_back(WalkPass(sys, plan, import, datapath));
  const bool export_runs = !import.fatal;
  passes.push_back(export_runs ? WalkPass(sys, plan, plan.ExportSecond(), datapath)
                               : NotRun(Pass::kExport));

  Json doc;
  doc["passes"] = passes;
  doc["CNode"] = (export_runs ? plan.ExportSecond() : import).at_end.coordinator_node;
  const ConfigCheck check = CheckConfig(plan, sys, datapath);
  doc["run_settings"] = RunSettings(base, check);
  doc["rejected"] = Rejected(passes, check.tosser, check.packets);
  doc["warnings"] = Warnings(check);
  doc["outbound"] = DecodeOutbound(base, plan, datapath);
  doc["refused_changes"] = sys.Refused();
  return doc;
}

}  // namespace zantor::dump
