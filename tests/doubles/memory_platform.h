// A platform whose files live in memory, with a fixed clock and a captured
// console: unit tests and fuzz targets run the real gateway code on it with
// no disk at all. Paths behave as on PosixPlatform (case-insensitive
// resolution, both separators); the root is "/", relative paths are taken
// from "/".
#pragma once

#include <map>
#include <optional>
#include <set>

#include "platform/platform.h"

namespace zantor {

class MemoryPlatform : public Platform {
 public:
  MemoryPlatform();
  // Back to the state of a new platform (only "/", clock at 0, the default
  // zone, nothing printed, no lock held), so that a fuzz target reuses one
  // platform for every input. Files still open keep their bytes.
  void Reset();

  // Test set-up and inspection. Paths are normalised ("\" to "/", no
  // trailing "/"); parent directories are made as needed.
  void AddDir(const std::string& dir);
  // A file added is changed last kSetUpAge seconds before the clock's time
  // (written a while before the run, as a tosser's messages are); one the
  // program makes gets the clock's time.
  void AddFile(const std::string& path, std::string bytes);
  static constexpr int64_t kSetUpAge = 60;
  // A symbolic link at `path` to the file `target` (an absolute path). Only
  // kRead opens through it; Stat, Delete and the renames act on the link.
  void AddSymlink(const std::string& path, const std::string& target);
  bool HasSymlink(const std::string& path) const { return IsLink(Normalize(path)); }
  bool HasFile(const std::string& path) const;           // exact name
  std::string FileBytes(const std::string& path) const;  // exact name; "" when absent
  std::vector<std::string> ListFiles() const;            // every file, sorted
  void SetNow(int64_t t) { now_ = t; }
  // Time zone for LocalTime and MakeTime, a POSIX TZ string.
  void SetTimeZone(const std::string& tz) { tz_ = tz; }
  // The time of last change of a file.
  void SetModTime(const std::string& path, int64_t t);
  // Processes other than this one that count as running.
  void SetAlive(int64_t pid, bool alive);
  const std::string& Console() const { return console_; }
  void ClearConsole() { console_.clear(); }
  // Standard output taken for a terminal (progress lines are drawn), and
  // what was drawn there and sent to the system log ("<level> <line>\n").
  void SetTerminal(bool terminal) { terminal_ = terminal; }
  const std::string& Progress() const { return progress_; }
  const std::string& SystemLog() const { return syslog_; }

  std::string Resolve(const std::string& path) override;
  std::unique_ptr<File> Open(const std::string& path, OpenMode mode) override;
  bool Rename(const std::string& from, const std::string& to) override;
  RenameResult RenameNoReplace(const std::string& from, const std::string& to) override;
  bool Delete(const std::string& path) override;
  FileInfo Stat(const std::string& path) override;
  bool SameFile(const std::string& a, const std::string& b) override;
  bool SetMode(const std::string& path, uint32_t mode) override;
  bool SyncDir(const std::string& dir) override;
  FlushResult SyncFileSystems(const std::vector<std::string>& dirs) override;
  std::vector<DirEntry> ScanMsg(const std::string& dir) override;
  std::vector<std::string> ListNames(const std::string& dir) override;
  std::unique_ptr<Lock> TryLock(const std::string& path) override;
  std::unique_ptr<Lock> TryLockShared(const std::string& path) override;
  int LastError() override { return last_error_; }
  int64_t ProcessId() override { return kOwnPid; }
  bool ProcessAlive(int64_t pid) override { return pid == kOwnPid || alive_.count(pid) != 0; }
  // A pause moves the clock on, so that waits end at once.
  void Pause(int64_t milliseconds) override { now_ += (milliseconds + 999) / 1000; }
  int64_t Now() override { return now_; }
  static constexpr int64_t kOwnPid = 4242;
  CalendarTime LocalTime(int64_t t) override;
  int64_t MakeTime(const CalendarTime& c) override;
  void Print(std::string_view text) override { console_.append(text); }
  bool ConsoleIsTerminal() override { return terminal_; }
  void ShowProgress(std::string_view text) override { progress_.append(text); }
  void Syslog(char level, std::string_view line) override {
    syslog_ += level;
    syslog_ += ' ';
    syslog_.append(line);
    syslog_ += '\n';
  }

 private:
  // One file's contents and permission bits, shared with the Files open on
  // it (so an open file outlives a rename or delete, as on POSIX).
  struct Node {
    std::string bytes;
    uint32_t mode = 0644;
    int64_t mtime = 0;
  };
  static std::string Normalize(const std::string& path);
  bool IsDir(const std::string& path) const { return dirs_.count(path) != 0; }
  bool IsFile(const std::string& path) const { return files_.count(path) != 0; }
  bool IsLink(const std::string& path) const { return links_.count(path) != 0; }
  std::unique_ptr<File> OpenLink(const std::string& path, OpenMode mode);
  bool ParentIsDir(const std::string& path) const;
  bool ListNamesOf(const std::string& dir, std::vector<std::string>& names) const;
  std::optional<std::string> CaseVariant(const std::string& dir, const std::string& name) const;
  std::shared_ptr<Node> MakeFile(const std::string& path);

  std::map<std::string, std::shared_ptr<Node>> files_;  // normalised path -> file
  std::map<std::string, uint32_t> dirs_;                // normalised path -> mode
  std::map<std::string, std::string> links_;            // normalised path -> target
  std::shared_ptr<std::set<std::string>> locks_;        // paths locked now
  std::shared_ptr<std::multiset<std::string>> shared_;  // paths locked shared now
  std::set<int64_t> alive_;
  int last_error_ = 0;
  int64_t now_ = 0;
  std::string tz_ = kDefaultTimeZone;
  std::string console_;
  bool terminal_ = false;
  std::string progress_;
  std::string syslog_;
};

}  // namespace zantor
