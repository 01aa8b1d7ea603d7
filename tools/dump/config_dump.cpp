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

// The line the walk read last, as a sysop finds it in the file: a line
// longer than the walk's read is taken in pieces, each numbered as a line of
// its own, so from there on the walk's numbers run ahead of the editor's.
class LineWatcher : public WalkWatcher {
 public:
  void LineRead(int16_t number, const std::string& piece) override {
    continuation_ = open_;
    open_ = piece.empty() || piece.back() != '\n';
    if (!continuation_) ++file_line_;
    number_ = number;
    text_ = piece.substr(0, std::min(piece.find('\n'), piece.find('\0')));
    reason_.clear();
  }
  void LineRejected(const std::string& reason) override { reason_ = reason; }

  // The line's numbers and text, into `j`.
  void Describe(Json& j) const {
    j["line"] = number_;
    if (file_line_ != number_ || continuation_) j["file_line"] = file_line_;
    if (continuation_) j["continued"] = true;
    j["text"] = Latin1(text_);
  }
  const std::string& reason() const { return reason_; }

 private:
  int number_ = 0;
  int file_line_ = 0;
  bool open_ = false;  // the last piece did not end its line
  bool continuation_ = false;
  std::string text_;
  std::string reason_;
};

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

Json AreaNow(const RunState& rs, const Area& area, const LineWatcher& watcher) {
  Json a;
  watcher.Describe(a);
  a["area"] = Latin1(area.name);
  a["sub_type"] = area.sub_type;
  if (!area.sub_name.empty()) a["sub_name"] = Latin1(area.sub_name);
  a["host_system"] = area.host;
  a["exported"] = area.exported;
  a["LocalNode"] = rs.local_node;
  a["MyNode"] = rs.gateway_node;
  a["FidoZone"] = rs.fido_zone;
  a["FidoNet"] = rs.fido_net;
  a["FidoNode"] = rs.fido_node;
  a["NetString"] = Latin1(rs.network_name);
  a["Banner"] = Latin1(area.banner);
  a["CHARSET"] = area.wwiv_charset->chrs;
  a["FCHARSET"] = area.fido_charset->chrs;
  a["Path"] = Latin1(area.path);
  a["directory"] = DirectoryState(rs.sys, area.path);
  return a;
}

// One pass's walk, to its end: the areas, the alias table it ends with, and
// the line it stopped on, if any ("stop"). `fatal` is set when the run would
// end there at once.
Json WalkPass(RunState& rs, ReadOnlyPlatform& sys, Pass pass, bool& fatal) {
  Json p;
  p["pass"] = PassName(pass);
  p["ran"] = true;
  Json areas = Json::array();
  LineWatcher watcher;
  sys.ClearPrinted();
  std::string fatal_text;
  try {
    NetWalk walk(rs, pass);
    while (const std::optional<Area> area = NextEnt(rs, &watcher)) {
      areas.push_back(AreaNow(rs, *area, watcher));
    }
  } catch (const FatalError& e) {
    fatal = true;
    fatal_text = e.message();
  }
  p["areas"] = areas;
  Json aliases = Json::array();
  for (const AliasEntry& e : rs.aliases) {
    aliases.push_back({{"name", Latin1(e.name)}, {"replacement", Latin1(e.replacement)}});
  }
  p["aliases"] = aliases;
  if (!rs.config_error && !fatal) {
    p["stop"] = nullptr;
    return p;
  }
  Json stop;
  watcher.Describe(stop);
  if (fatal) {
    stop["reason"] = fatal_text.rfind("Error in ALIAS Command Line", 0) == 0
                         ? "the alias line has no \"=\""
                         : fatal_text.substr(0, fatal_text.find('\n'));
    stop["prints"] = Latin1(fatal_text);
    stop["ends_run"] = true;
  } else {
    stop["reason"] = watcher.reason();
    stop["prints"] = Latin1(sys.Printed());
    if (rs.net_read_failed) {
      // The walk had no line to take: the place is the read that failed.
      stop["line"] = rs.line_number;
      stop["text"] = "";
      stop["read_failed"] = true;
    }
  }
  stop["MyNode"] = rs.gateway_node;
  p["stop"] = stop;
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

// A bad TOSSER_LOCK: or TOSSER_WAIT: line, wherever it stands: the run
// stops at it before either pass.
void TosserLineRejected(Json& rejected, const TosserSettings& tosser) {
  if (tosser.bad_line == 0) return;
  const std::string effect =
      "the run ends at once with exit status 255, before either pass: it cannot tell how to keep "
      "out of the tosser's way, so nothing is imported or exported";
  bool listed = false;
  for (Json& r : rejected) {
    if (r["line"] == tosser.bad_line) {
      r["effect"] = effect;
      listed = true;
    } else {
      // The walks never get there: the run stops first.
      r["effect"] =
          Sprintf("no pass gets here: the run ends before either pass at line %d", tosser.bad_line);
    }
  }
  if (listed) return;
  Json r;
  r["line"] = tosser.bad_line;
  r["text"] = Latin1(tosser.bad_text);
  r["reason"] = tosser.bad_reason;
  r["prints"] = ConfigLineText(tosser.bad_line, tosser.bad_reason);
  r["passes"] = Json::array();
  r["effect"] = effect;
  auto at = rejected.begin();
  while (at != rejected.end() && (*at)["line"].get<int>() < tosser.bad_line) ++at;
  rejected.insert(at, r);
}

// The stops of both passes, one entry per line.
Json Rejected(const Json& passes, const TosserSettings& tosser) {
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
  TosserLineRejected(rejected, tosser);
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
  return s;
}

Json DecodeConfig(Platform& base, const std::string& path) {
  // The walk opens "<data path>/FIDO.NET"; the platform sends that name to
  // the file itself, so any name shows, and never a neighbour of another
  // letter case.
  const size_t slash = path.find_last_of('/');
  const std::string datapath = slash == std::string::npos ? "." : path.substr(0, slash);
  ReadOnlyPlatform sys(base, datapath + "/FIDO.NET", path);
  RunState rs(sys);
  rs.data_path = datapath;

  Json passes = Json::array();
  bool fatal = false;
  passes.push_back(WalkPass(rs, sys, Pass::kImport, fatal));
  passes.push_back(fatal ? NotRun(Pass::kExport) : WalkPass(rs, sys, Pass::kExport, fatal));

  Json doc;
  doc["passes"] = passes;
  doc["CNode"] = rs.coordinator_node;
  const ConfigCheck check = CheckConfig(base, datapath, path);
  doc["run_settings"] = RunSettings(base, check);
  doc["rejected"] = Rejected(passes, check.tosser);
  doc["warnings"] = Warnings(check);
  doc["refused_changes"] = sys.Refused();
  return doc;
}

}  // namespace zantor::dump
