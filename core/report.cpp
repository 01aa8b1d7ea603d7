/*
 * Sends each message to the console, the log or both. The public methods choose wording and
 * destination; errors and warnings reach the console through Problem, and log text goes through
 * Log, which drops what the level excludes and splits the rest into lines for LogLine to write to
 * the file or the system log. Until OpenLog has opened a log the logging calls do nothing, and
 * what was said earlier is not added afterwards.
 */
#include "core/report.h"

#include "core/error.h"
#include "formats/date_text.h"
#include "formats/text.h"
#include "platform/platform.h"

namespace zantor {

namespace {

constexpr std::string_view kWarningPrefix = "Warning: ";

std::string_view WithoutNewline(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

}  // namespace

Report::~Report() {
  CloseLog();
}

bool Report::OpenLog(Platform& sys, const LogTarget& target) {
  CloseLog();
  if (target.where.empty()) return true;
  // For the system log log_file_ stays null, which is how LogLine knows where to send a line.
  if (target.where != kSyslogName) {
    log_file_ = sys.Open(target.where, OpenMode::kAppend);
    if (!log_file_) return false;
  }
  log_sys_ = &sys;
  log_level_ = target.level;
  return true;
}

void Report::CloseLog() {
  if (log_file_) log_file_->Close();
  log_file_.reset();
  log_sys_ = nullptr;
}

void Report::Error(std::string_view text) {
  Problem(text);
  Log('!', kLogProblems, text);
}

void Report::Warning(std::string_view text) {
  text = WithoutNewline(text);
  // The newline is gone by now, so a text with and without one counts as the same warning; a
  // repeat is neither printed nor logged.
  if (!warned_.emplace(text).second) return;
  Problem(std::string(kWarningPrefix) + std::string(text) + "\n");
  Log('?', kLogProblems, text);
}

// Under -q on standard error, which a cron line's ">/dev/null" leaves to
// cron's mail; otherwise in the listing, where it always stood.
void Report::Problem(std::string_view text) {
  if (quiet_) {
    console_->PrintError(text);
  } else {
    console_->Print(text);
  }
}

void Report::ConfigLineError(int number, std::string_view text, std::string_view reason) {
  // Number and text form the key together, so two different texts under one number are both
  // reported.
  if (!config_lines_said_.emplace(number, std::string(text)).second) return;
  Error(ConfigLineText(number, reason));
}

void Report::WarningAsIs(std::string_view text) {
  Problem(text);
  Log('?', kLogProblems, text);
}

void Report::Note(std::string_view text) {
  if (!quiet_) console_->Print(text);
  Log('-', kLogRun, text);
}

void Report::Summary(std::string_view text, bool carried) {
  if (quiet_ && carried) console_->Print(text);
  Log('+', kLogRun, text);
}

void Report::Event(std::string_view text) {
  Log('+', kLogRun, text);
}

void Report::Listing(std::string_view text) {
  if (!logging() || log_level_ < kLogListing) return;
  // Text may arrive in pieces: "Mail", then ":", a newline and "Date" logs "Mail:" and keeps
  // "Date" until its own newline comes.
  for (;;) {
    const size_t end = text.find('\n');
    if (end == std::string_view::npos) break;
    listing_line_.append(text.substr(0, end));
    if (!listing_line_.empty()) LogLine(' ', listing_line_);
    listing_line_.clear();
    text.remove_prefix(end + 1);
  }
  listing_line_.append(text);
}

// Each line of `text` a line of the log; empty lines are left out.
void Report::Log(char level, int from, std::string_view text) {
  if (!logging() || log_level_ < from) return;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    const std::string_view line = WithoutNewline(text.substr(0, end));
    if (!line.empty()) LogLine(level, line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
}

void Report::LogLine(char level, std::string_view line) {
  if (!log_file_) {
    log_sys_->Syslog(level, line);
    return;
  }
  const CalendarTime c = log_sys_->LocalTime(log_sys_->Now());
  // Months count from 1 and the table from 0: month 1 gives 12 % 12 = 0, month 12 gives 23 % 12 =
  // 11.
  std::string out = Sprintf("%c %02d %s %04d %02d:%02d:%02d [%lld] ", level, c.day,
                            kMonthNames[(c.month + 11) % 12], c.year, c.hour, c.minute, c.second,
                            static_cast<long long>(log_sys_->ProcessId()));
  out.append(line);
  out += '\n';
  // One write per line, so the lines of runs on other data paths sharing
  // the file stay whole.
  log_file_->Write(out.data(), static_cast<int64_t>(out.size()));
}

}  // namespace zantor
