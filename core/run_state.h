// The run state: what the whole run shares (the platform with its clock,
// the report and log, the data path, the node list, the statistics, the
// run's flags). FIDO.NET's settings are in its plan (config/config.h), each
// area with those in force at its line; areas and messages travel between
// the functions as arguments and results, never here. One RunState lives
// for one run; tests build a fresh one per case on a platform of their
// choice. It sits at the
// bottom of the passes: it holds records of formats/ and knows no pass.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/area.h"
#include "core/report.h"
#include "formats/area_stats.h"
#include "formats/file_names.h"
#include "formats/node_list.h"
#include "platform/platform.h"

namespace zantor {

// The two passes of a run, the one spelling of which pass runs or is meant.
enum class Pass : uint8_t { kImport, kExport };
inline constexpr Pass kPasses[] = {Pass::kImport, Pass::kExport};
// Where a pass's entry stands in arrays of both ([0] import, [1] export).
inline constexpr size_t PassIndex(Pass pass) {
  return pass == Pass::kImport ? 0 : 1;
}

// The run's traffic statistics (ZANTOR.DAT, stats/stats.h): the areas'
// counters, the start of the period they count, whether this run sends the
// report, and what each pass carried.
struct TrafficCounts {
  std::vector<AreaStats> area_stats;
  int32_t period_start = 0;
  uint8_t report_due = 0;
  // What the passes of this run carried (CountAreaTraffic adds each area),
  // for each pass's summary, at PassIndex.
  struct Carried {
    int64_t messages = 0;
    int64_t bytes = 0;
    int32_t areas = 0;
  };
  Carried carried[2];
  // Told after each area CountAreaTraffic counts, with its pass: the driver
  // draws its progress line from it.
  std::function<void(Pass)> area_done;
};

// Seconds a message file must have been left unchanged before a run that
// does not hold the tosser's busy file imports or stamps it (SETTLE_TIME:).
inline constexpr int64_t kDefaultSettleSeconds = 10;

struct RunState {
  explicit RunState(Platform& platform)
      : sys(platform), report(platform), working_dir(platform.WorkingDirectory()) {}
  RunState(const RunState&) = delete;
  RunState& operator=(const RunState&) = delete;

  Platform& sys;
  // Errors, warnings, notes and summaries: to the console and the log.
  Report report;
  // The working directory at the start of the run, which relative paths
  // (the data path, area directories) mean for the whole run: the paths a
  // record names for the next run's recovery are absolute (RunPath), so it
  // finds the same files from any working directory. "" when unknown.
  std::string working_dir;

  std::string data_path;  // the WWIV data path the run works on
  // The case of the gateway's new file names in the data path, decided by
  // the run before it makes any file there (formats/file_names.h).
  NameCase data_case = NameCase::kUpper;

  // The node list BBSDATA.NET (export pass).
  std::vector<NodeEntry> nodes;

  // The traffic statistics.
  TrafficCounts traffic;

  // A dry run (-n): the platform keeps every change in memory, and the
  // lines that tell what the run did say what a run would do.
  bool dry_run = false;

  // The run holds the tosser's busy file (TOSSER_LOCK:), so no stored
  // message is being written while it reads them.
  bool tosser_held = false;
  // Without it, a message file changed less than this many seconds ago
  // (SETTLE_TIME:) may still be being written: it is neither imported nor
  // stamped.
  int64_t settle_seconds = kDefaultSettleSeconds;

  // Set when the import journal is there but does not decode: the import
  // pass does not run, and the journal stays for the sysop to look at.
  bool journal_damaged = false;

  // Set when a pass met an error it survives (an error line in FIDO.NET, a
  // pass that could not deliver): the run finishes, then exits with 255.
  bool run_failed = false;
};

// `path` (relative to the run's working directory, or absolute) as an
// absolute path, for the records a later run reads.
inline std::string RunPath(const RunState& rs, const std::string& path) {
  return AbsolutePath(rs.working_dir, path);
}

// The one way to warn the sysop: the console (under -q too) and the log,
// each warning once per run.
inline void Warn(RunState& rs, std::string_view text) {
  rs.report.Warning(text);
}

// An error the run survives: printed as it is and logged.
inline void ReportError(RunState& rs, std::string_view text) {
  rs.report.Error(text);
}

}  // namespace zantor
