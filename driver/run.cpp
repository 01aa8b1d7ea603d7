#include "driver/run.h"

#include <algorithm>
#include <cerrno>
#include <new>

#include "config/check.h"
#include "config/config.h"
#include "core/charset.h"
#include "core/error.h"
#include "core/run_state.h"
#include "core/tosser_lock.h"
#include "export/export.h"
#include "formats/date_text.h"
#include "formats/file_names.h"
#include "formats/text.h"
#include "formats/version.h"
#include "import/import.h"
#include "platform/forwarding_platform.h"
#include "platform/overlay_platform.h"
#include "stats/stats.h"

namespace zantor {

namespace {

constexpr const char* kBanner = "Zantor " ZANTOR_VERSION " - WWIV to FidoNet gateway\n";
constexpr const char* kVersionLine = "Zantor " ZANTOR_VERSION "\n";
constexpr const char* kDryRunLine =
    "Dry run: this is what a run would do now; nothing is written\n";

const char* const kWeekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

struct Mode {
  const char* switch_text;  // nullptr: no switch at all
  const char* line;
  Pass passes[2];  // in order
  size_t count;    // how many of them run
};

const Mode kModes[] = {
    {nullptr, "Running Import then Export\n", {Pass::kImport, Pass::kExport}, 2},
    {"/WF", "Running Import then Export\n", {Pass::kImport, Pass::kExport}, 2},
    {"/FW", "Running Export then Import\n", {Pass::kExport, Pass::kImport}, 2},
    {"/W", "Running Import only\n", {Pass::kImport, Pass::kExport}, 1},
    {"/F", "Running Export only\n", {Pass::kExport, Pass::kImport}, 1},
};

const Mode* ModeOfSwitch(const std::string& text) {
  for (const Mode& m : kModes) {
    if (m.switch_text != nullptr && text == m.switch_text) return &m;
  }
  return nullptr;
}

// The long options that name the passes, beside the DOS switches.
struct LongPasses {
  const char* option;
  const char* switch_text;
};
constexpr LongPasses kLongPasses[] = {
    {"--import-export", "/WF"},
    {"--export-import", "/FW"},
    {"--import-only", "/W"},
    {"--export-only", "/F"},
};

struct Options {
  bool help = false;
  bool version = false;
  bool quiet = false;
  bool dry_run = false;
  std::string datapath;
  const Mode* mode = nullptr;  // nullptr: a wrong command line
};

bool ShortOptions(const std::string& arg, Options& o) {
  for (size_t i = 1; i < arg.size(); ++i) {
    switch (arg[i]) {
      case 'h':
        o.help = true;
        break;
      case 'q':
        o.quiet = true;
        break;
      case 'n':
        o.dry_run = true;
        break;
      default:
        return false;
    }
  }
  return arg.size() > 1;
}

// One option, true when it is one the gateway knows.
bool TakeOption(const std::string& arg, Options& o, std::vector<std::string>& words) {
  if (arg == "--help") {
    o.help = true;
  } else if (arg == "--version") {
    o.version = true;
  } else if (arg == "--quiet") {
    o.quiet = true;
  } else if (arg == "--dry-run") {
    o.dry_run = true;
  } else if (arg.rfind("--", 0) == 0) {
    for (const LongPasses& l : kLongPasses) {
      if (arg == l.option) {
        words.push_back(l.switch_text);
        return true;
      }
    }
    return false;
  } else {
    return ShortOptions(arg, o);
  }
  return true;
}

// The command line: options anywhere, then the data path and at most one
// switch, compared exactly (upper case only). "--" ends the options.
Options ParseCommandLine(const std::vector<std::string>& args) {
  Options o;
  std::vector<std::string> words;
  bool options = true;
  bool wrong = false;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (options && arg == "--") {
      options = false;
    } else if (options && arg.size() > 1 && arg[0] == '-') {
      wrong = wrong || !TakeOption(arg, o, words);
    } else {
      words.push_back(arg);
    }
  }
  // A pass option may stand before the data path.
  if (words.size() == 2 && ModeOfSwitch(words[0]) != nullptr && ModeOfSwitch(words[1]) == nullptr) {
    std::swap(words[0], words[1]);
  }
  if (wrong) o.help = o.version = false;
  if (wrong || words.empty() || words.size() > 2) return o;
  o.datapath = words[0];
  o.mode = words.size() == 1 ? &kModes[0] : ModeOfSwitch(words[1]);
  return o;
}

std::string UsageLine(const std::string& program) {
  return Sprintf("Usage: %s [-q] [-n] <DATAPATH> [/WF | /FW | /W | /F]\n", program.c_str());
}

std::string HelpText(const std::string& program) {
  return Sprintf(
      "Usage: %s [OPTION]... <DATAPATH> [/WF | /FW | /W | /F]\n"
      "Carries mail between a WWIV system (its data path DATAPATH) and FidoNet\n"
      "stored-message areas, as FIDO.NET in DATAPATH sets it up.\n"
      "\n"
      "Passes:\n"
      "  /WF, --import-export   import FidoNet messages, then export WWIV ones (default)\n"
      "  /FW, --export-import   export, then import\n"
      "  /W,  --import-only     import only\n"
      "  /F,  --export-only     export only\n"
      "\n"
      "Options:\n"
      "  -q, --quiet     print only warnings, errors and one summary line per pass\n"
      "  -n, --dry-run   read everything and list what a run would do, writing\n"
      "                  nothing: no message, packet, statistics, lock or log\n"
      "  -h, --help      print this help and exit\n"
      "      --version   print the version and exit\n"
      "\n"
      "Exit status:\n"
      "  0    a clean run\n"
      "  3    another run is working on this data path; nothing was done\n"
      "  4    the tosser is busy; nothing was done\n"
      "  255  an error (its message says which); what could be done was done\n"
      "\n"
      "A LOG: line in FIDO.NET (a file, or syslog, and a level 1 to 3) keeps a log.\n"
      "Check FIDO.NET with zantor-dump FIDO.NET; see zantor(1).\n",
      program.c_str());
}

std::string TimeLine(Platform& sys, int64_t t) {
  const CalendarTime c = sys.LocalTime(t);
  return Sprintf("%s %s %02d %02d:%02d:%02d %4d\n", kWeekdays[(c.weekday % 7 + 7) % 7],
                 kMonthNames[(c.month + 11) % 12], c.day, c.hour, c.minute, c.second, c.year);
}

// Only one run at a time may work on a data path: a second one would
// recover or commit the first one's import under its feet. The run locks
// the data path directory itself, which no one can unlink from under it
// while it holds FIDO.NET, and then ZANTOR.LCK, the lock that sysops and
// earlier versions know; a ZANTOR.LCK deleted or replaced during a run so
// lets no second run in. Only a lock some process holds is "another run";
// a lock that cannot be made or had for another reason (no permission, no
// locks on the file system) says so with the system's reason. A data path
// that is no directory ends the run before either lock, so nothing is
// made there (a lock's file would be made in its place).
struct DataPathLock {
  std::unique_ptr<Lock> directory;
  std::unique_ptr<Lock> file;
};

bool HeldByAnother(int code) {
  return code == EWOULDBLOCK || code == EAGAIN;
}

DataPathLock LockDataPath(Platform& sys, const std::string& datapath, NameCase names) {
  const std::string name = InDataPath(datapath, kLockFile, names);
  // "/." takes the status of a directory a link names.
  if (!sys.Stat(datapath + "/.").directory) {
    throw NoDataPath(datapath, sys.Stat(datapath).exists ? ENOTDIR : ENOENT);
  }
  DataPathLock lock;
  lock.directory = sys.TryLock(datapath);
  if (!lock.directory) {
    const int code = sys.LastError();
    if (HeldByAnother(code)) throw CantLock(sys.Resolve(name));
    if (code != ENOENT && code != ENOTDIR) throw CantMakeLock(sys.Resolve(datapath), code);
  }
  lock.file = sys.TryLock(name);
  if (lock.file) return lock;
  const int code = sys.LastError();
  if (HeldByAnother(code)) throw CantLock(sys.Resolve(name));
  if (code == ELOOP && sys.Stat(name).symlink) throw NotFollowed(sys.Resolve(name));
  if (code != ENOENT && code != ENOTDIR) throw CantMakeLock(sys.Resolve(name), code);
  return lock;
}

// The console the run's listing goes to: held back under -q, and logged
// line by line at LOG: level 3. The report's own lines (errors, warnings,
// summaries) go to the console past it. Only the console changes, so the
// unnamed files of the platform below are handed on too.
class RunConsole : public ForwardingPlatform {
 public:
  explicit RunConsole(Platform& base) : ForwardingPlatform(base) {}
  void Attach(Report& report) { report_ = &report; }
  // The listing's names and titles are in WWIV's set (the CHARSET: of the
  // area at hand); console and log get them in the locale's, and bytes
  // unchanged under the C locale.
  void SpeakIn(const RunState& rs) {
    rs_ = &rs;
    locale_ = FindCharset(target().ConsoleCharset());
  }
  // A progress line on the terminal, drawn over itself; the next console
  // text clears it first.
  void ShowProgress(std::string_view text) override {
    // Built by appending: gcc 12 warns falsely (-Wrestrict) on a literal
    // plus a temporary string.
    std::string line = "\r";
    line += text;
    line += "\033[K";
    target().ShowProgress(line);
    progress_shown_ = true;
  }
  void ClearProgress() {
    if (progress_shown_) target().ShowProgress("\r\033[K");
    progress_shown_ = false;
  }
  std::unique_ptr<File> CreateUnnamed(const std::string& dir) override {
    return target().CreateUnnamed(dir);
  }
  RenameResult LinkUnnamed(File& file, const std::string& to) override {
    return target().LinkUnnamed(file, to);
  }
  void Print(std::string_view text) override {
    const std::string_view shown = InLocale(text);
    if (report_ == nullptr || !report_->quiet()) {
      ClearProgress();
      target().Print(shown);
    }
    if (report_ != nullptr) report_->Listing(shown);
  }

 private:
  std::string_view InLocale(std::string_view text) {
    if (locale_ == nullptr || rs_ == nullptr || rs_->report.listing_charset() == locale_)
      return text;
    const bool ascii = std::all_of(text.begin(), text.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii) return text;
    try {
      converted_ = ConvertText(text, *rs_->report.listing_charset(), *locale_);
    } catch (const FatalError&) {
      return text;  // a set iconv cannot convert: the bytes as they are
    }
    return converted_;
  }

  Report* report_ = nullptr;
  bool progress_shown_ = false;
  const RunState* rs_ = nullptr;
  const Charset* locale_ = nullptr;
  std::string converted_;
};

// On a terminal only (never in the log or under cron): a line per pass
// with what it has carried so far against what it was given, and its rate,
// redrawn after each area; at the end the total of both passes.
class Progress {
 public:
  Progress(RunState& rs, RunConsole& console, const ConfigCheck& check, const std::string& datapath)
      : rs_(rs), console_(console), on_(rs.sys.ConsoleIsTerminal()) {
    if (!on_) return;
    for (const CheckedArea& a : check.passes[0].areas) {
      if (a.in_packets) continue;
      for (const DirEntry& e : rs.sys.ScanMsg(a.path)) {
        ++files_;
        file_bytes_ += e.size;
      }
    }
    packet_bytes_ = rs.sys.Stat(Sprintf("%s/s%d.NET", datapath.c_str(), check.gateway_node)).size;
    rs.traffic.area_done = [this](Pass pass) { Draw(pass); };
  }
  ~Progress() { rs_.traffic.area_done = nullptr; }
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  void PassStarts() { pass_start_ = rs_.sys.Now(); }
  void Total(int64_t seconds) {
    if (!on_) return;
    const int64_t messages = rs_.traffic.carried[0].messages + rs_.traffic.carried[1].messages;
    const int64_t bytes = rs_.traffic.carried[0].bytes + rs_.traffic.carried[1].bytes;
    console_.ShowProgress(Sprintf("Both passes: %lld messages, %s in %lld seconds, %s\n",
                                  static_cast<long long>(messages), Megabytes(bytes).c_str(),
                                  static_cast<long long>(seconds),
                                  Rate(messages, seconds).c_str()));
  }

 private:
  static std::string Megabytes(int64_t bytes) {
    return Sprintf("%.1f MB", static_cast<double>(bytes) / 1e6);
  }
  static std::string Rate(int64_t messages, int64_t seconds) {
    return Sprintf("%lld messages/s",
                   static_cast<long long>(messages / std::max<int64_t>(seconds, 1)));
  }
  void Draw(Pass pass) {
    const TrafficCounts::Carried& c = rs_.traffic.carried[PassIndex(pass)];
    const int64_t seconds = rs_.sys.Now() - pass_start_;
    const std::string of = pass == Pass::kImport
                               ? Sprintf(" (of %lld files, %s)", static_cast<long long>(files_),
                                         Megabytes(file_bytes_).c_str())
                               : Sprintf(" (packet %s)", Megabytes(packet_bytes_).c_str());
    console_.ShowProgress(Sprintf("%s: %lld messages, %s%s, %s",
                                  pass == Pass::kImport ? "Import" : "Export",
                                  static_cast<long long>(c.messages), Megabytes(c.bytes).c_str(),
                                  of.c_str(), Rate(c.messages, seconds).c_str()));
  }

  RunState& rs_;
  RunConsole& console_;
  bool on_;
  int64_t files_ = 0;
  int64_t file_bytes_ = 0;
  int64_t packet_bytes_ = 0;
  int64_t pass_start_ = 0;
};

void OpenRunLog(RunState& rs, const LogTarget& target) {
  if (!rs.report.OpenLog(rs.sys, target)) {
    const std::string reason = ErrorReason(rs.sys.LastError());
    Warn(rs, Sprintf("Can't open the log file %s%s%s; the run keeps no log", target.where.c_str(),
                     reason.empty() ? "" : ": ", reason.c_str()));
  }
}

// A run that ends before it opened its log (another run holds the data
// path, the lock cannot be had) still leaves its start and end there: the
// LOG: line is read on its own then.
void OpenLogLate(RunState& rs, const Options& o) {
  if (o.dry_run || o.mode == nullptr || rs.report.logging() || rs.report.log_tried()) return;
  if (!rs.report.OpenLog(rs.sys, ReadLogTarget(rs.sys, o.datapath))) return;
  rs.report.Event(Sprintf("started on %s (%s)", o.datapath.c_str(),
                          o.mode->switch_text ? o.mode->switch_text : "/WF"));
}

// The configuration check's warnings, once each; the ones only zantor-dump
// shows stay out of the run.
void WarnOfConfig(RunState& rs, const ConfigCheck& check) {
  for (const ConfigWarning& w : check.warnings) {
    if (!w.check_only) Warn(rs, WarningText(w));
  }
}

void PassSummary(RunState& rs, Pass pass) {
  const bool import = pass == Pass::kImport;
  const TrafficCounts::Carried& c = rs.traffic.carried[PassIndex(pass)];
  rs.report.Summary(Sprintf("%s: %lld Messages, %lld Bytes in %d areas\n",
                            import ? "Import" : "Export", static_cast<long long>(c.messages),
                            static_cast<long long>(c.bytes), static_cast<int>(c.areas)),
                    c.messages > 0);
}

void LogRunEnd(RunState& rs, int status, int64_t seconds) {
  rs.report.Event(
      Sprintf("ended, exit status %d, %lld seconds", status, static_cast<long long>(seconds)));
}

int Run(RunState& rs, RunConsole& console, const Options& o, const std::string& program,
        int64_t start) {
  Platform& sys = rs.sys;
  sys.Print(kBanner);
  sys.Print(TimeLine(sys, start) + "\n");

  if (o.mode == nullptr) {
    rs.report.Error(UsageLine(program));
    return 255;
  }
  sys.Print(o.mode->line);
  const std::string& datapath = o.datapath;
  // Before the lock, the run's first file: every name the run gives takes
  // the case of WWIV's own files.
  rs.data_path = datapath;
  rs.data_case = CaseOfDataPath(sys, datapath);
  const DataPathLock lock = LockDataPath(sys, datapath, rs.data_case);
  // FIDO.NET is read here once; the check and both passes work on its plan.
  const Plan plan = ReadPlan(sys, datapath);
  const ConfigCheck check = CheckConfig(plan, sys, datapath);
  Progress progress(rs, console, check, datapath);
  if (!o.dry_run) OpenRunLog(rs, check.log);
  rs.report.NoteLogTried();
  rs.report.Event(Sprintf("started on %s (%s)", datapath.c_str(),
                          o.mode->switch_text ? o.mode->switch_text : "/WF"));
  WarnOfConfig(rs, check);
  // The tosser waits while the run holds its busy file, and the run while
  // the tosser does.
  // Without knowing how to keep out of the tosser's way, nothing is done.
  const TosserSettings& tosser = check.tosser;
  // Nor without knowing where packets come from and go to; the first bad
  // line of either is the one told.
  const PacketSettings& packets = plan.packets();
  if (packets.bad_line != 0 && (tosser.bad_line == 0 || packets.bad_line < tosser.bad_line)) {
    throw BadConfigLine(packets.bad_line, packets.bad_reason);
  }
  if (tosser.bad_line != 0) throw BadConfigLine(tosser.bad_line, tosser.bad_reason);
  rs.settle_seconds = tosser.settle_seconds;
  std::unique_ptr<TosserLock> busy;
  if (!tosser.busy_file.empty()) {
    busy = TosserLock::Take(sys, tosser.busy_file, datapath, tosser.wait_seconds, &rs.report);
    rs.tosser_held = true;
  }
  RecoverImport(rs, datapath);
  RecoverExport(rs);
  LoadTrafficStats(rs);
  // A pass that walks after the other's starts with the settings that
  // walk left.
  bool walked = false;
  Settings last;  // as the run's last walk leaves them
  for (size_t i = 0; i < o.mode->count; ++i) {
    const Pass pass = o.mode->passes[i];
    progress.PassStarts();
    const bool took =
        pass == Pass::kImport ? Import(rs, datapath, plan, walked) : Export(rs, plan, walked);
    if (took) last = plan.Walk(pass, walked).at_end;
    walked = walked || took;
    PassSummary(rs, pass);
  }
  SaveTrafficStats(rs, last);
  const int64_t end = sys.Now();
  sys.Print(Sprintf("Total time: %ld Seconds\n", static_cast<long>(end - start)));
  progress.Total(end - start);
  const int status = rs.run_failed ? 255 : 0;
  LogRunEnd(rs, status, end - start);
  return status;
}

// The run on `files` (the real platform, or a dry run's overlay on it);
// the report's own lines go to `sys`'s console.
int RunOn(Platform& sys, Platform& files, const Options& o, const std::string& program) {
  RunConsole console(files);
  RunState rs(console);
  rs.dry_run = o.dry_run;
  console.Attach(rs.report);
  console.SpeakIn(rs);
  rs.report.SetConsole(sys);
  rs.report.SetQuiet(o.quiet);
  const int64_t start = sys.Now();
  try {
    return Run(rs, console, o, program, start);
  } catch (const FatalError& e) {
    OpenLogLate(rs, o);
    rs.report.Error(e.message());
    LogRunEnd(rs, e.status(), sys.Now() - start);
    return e.status();
  } catch (const std::bad_alloc&) {
    // Out of memory anywhere in the run: an error like any other, not a crash.
    const FatalError e = CantAllocate();
    rs.report.Error(e.message());
    LogRunEnd(rs, e.status(), sys.Now() - start);
    return e.status();
  }
}

// A dry run's last lines: what the run would have left changed on disk,
// the count and then each file by name.
void SayWhatWasNotWritten(Platform& sys, const OverlayPlatform& overlay) {
  const std::vector<std::string> written = overlay.Written();
  const std::vector<std::string> removed = overlay.Removed();
  const bool any = !written.empty() || !removed.empty();
  sys.Print(
      Sprintf("Dry run: nothing was written; a run would have made or changed %zu files "
              "and removed %zu%s\n",
              written.size(), removed.size(), any ? ":" : ""));
  for (const std::string& path : written) {
    sys.Print((sys.Stat(path).exists ? "  would change " : "  would make ") + path + "\n");
  }
  for (const std::string& path : removed) sys.Print("  would remove " + path + "\n");
}

}  // namespace

int RunMain(Platform& sys, const std::vector<std::string>& args) {
  const Options o = ParseCommandLine(args);
  const std::string program = args.empty() ? "" : args[0];
  if (o.help) {
    sys.Print(HelpText(program));
    return 0;
  }
  if (o.version) {
    sys.Print(kVersionLine);
    return 0;
  }
  if (!o.dry_run || o.mode == nullptr) return RunOn(sys, sys, o, program);
  sys.Print(kDryRunLine);
  OverlayPlatform overlay(sys);
  const int status = RunOn(sys, overlay, o, program);
  SayWhatWasNotWritten(sys, overlay);
  return status;
}

}  // namespace zantor
