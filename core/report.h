// What a run tells the sysop beside its listing: errors, warnings, notes
// and each pass's one-line summary. They go to the console and, when
// FIDO.NET names one with LOG:, to a log file or the system log, one line
// each in the manner of binkd and hpt:
//
//   ? 26 Dec 2026 11:20:33 [4321] FIDO.NET line 7: the directory ... does not exist
//   level, local date and time, process id, text
//
//   level  what                                  console           logged from LOG: level
//   !      an error                              always            1
//   ?      a warning ("Warning: " before it)     always, once      1
//   +      the run's start and end, a summary    only under -q,    2
//                                                when it carried
//                                                something
//   -      a note (recovery, DEAD.NET)           unless -q         2
//   ' '    a line of the listing                 unless -q         3
//
// Under -q (for cron) the console shows only errors and warnings, on
// standard error, and the summaries of passes that carried something: a
// run with nothing to carry and nothing to say prints nothing. Without it
// the console listing is what it always was.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "core/charset.h"

namespace zantor {

class File;
class Platform;

inline constexpr int kLogProblems = 1;  // errors and warnings
inline constexpr int kLogRun = 2;       // and the run's start, end, summaries, notes
inline constexpr int kLogListing = 3;   // and the listing
inline constexpr const char* kSyslogName = "syslog";

// Where LOG: sends the log: a file (taken from the current directory when
// relative) or, for "syslog", the system log; nothing when `where` is empty.
struct LogTarget {
  std::string where;
  int level = kLogRun;
};

class Report {
 public:
  explicit Report(Platform& console) : console_(&console) {}
  ~Report();
  Report(const Report&) = delete;
  Report& operator=(const Report&) = delete;

  // The console the report's own lines go to (the run's listing may be
  // held back under -q; these are not).
  void SetConsole(Platform& console) { console_ = &console; }
  void SetQuiet(bool quiet) { quiet_ = quiet; }
  bool quiet() const { return quiet_; }

  // Starts the log LOG: names, its lines timed and tagged through `sys`.
  // False when the file cannot be opened for appending (no log then).
  bool OpenLog(Platform& sys, const LogTarget& target);
  void CloseLog();
  bool logging() const { return log_sys_ != nullptr; }
  // Whether the run has tried to open its log (LOG:), with or without luck.
  void NoteLogTried() { log_tried_ = true; }
  bool log_tried() const { return log_tried_; }

  // The set the listing's names and titles are in: WWIV's (CHARSET:) of
  // the area a pass works on, as the pass last set it; the console and the
  // log take them from it into the locale's.
  void SetListingCharset(const Charset* charset) { listing_charset_ = charset; }
  const Charset* listing_charset() const { return listing_charset_; }

  // A message printed as it is (the texts sysops know, newline included).
  void Error(std::string_view text);
  // "Warning: <text>\n"; the same warning is given once per run.
  void Warning(std::string_view text);
  // An error line of FIDO.NET, `text` as read: "Error in FIDO.NET file
  // Line <number>", then why (`reason`, when known) and where to see the
  // whole file; each line once per run, however many walks stop on it.
  void ConfigLineError(int number, std::string_view text, std::string_view reason);
  // A warning of the gateway's older kind, printed as it is.
  void WarningAsIs(std::string_view text);
  void Note(std::string_view text);
  // A pass's one line; under -q printed only when the pass carried
  // something, so an idle run from cron prints nothing at all.
  void Summary(std::string_view text, bool carried = true);
  // A line for the log only, at level '+' (the run's start and end).
  void Event(std::string_view text);
  // Console text of the listing, logged line by line at level 3.
  void Listing(std::string_view text);

 private:
  void Problem(std::string_view text);
  void Log(char level, int from, std::string_view text);
  void LogLine(char level, std::string_view line);

  Platform* console_;
  bool quiet_ = false;
  Platform* log_sys_ = nullptr;  // set while a log is open
  bool log_tried_ = false;
  const Charset* listing_charset_ = &DefaultCharset();
  std::unique_ptr<File> log_file_;
  int log_level_ = 0;
  std::set<std::string, std::less<>> warned_;
  std::set<std::pair<int, std::string>, std::less<>> config_lines_said_;
  std::string listing_line_;  // listing text not yet ended by a newline
};

}  // namespace zantor
