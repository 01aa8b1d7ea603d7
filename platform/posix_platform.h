// The real platform: POSIX files and the C library's clock, in the zone of TZ
// or, without it, the system's own zone (/etc/localtime).
#pragma once

#include <sys/stat.h>

#include <memory>

#include "platform/case_index.h"
#include "platform/platform.h"

namespace zantor {

class PosixPlatform : public Platform {
 public:
  // Local time is the C library's: the zone of TZ, or the system's zone when
  // TZ is unset (TZ is then set to name it, so it is read once a run). (On
  // DOS an unset TZ meant EST5EDT, but there the clock itself ran on local
  // time; on Linux that rule would shift every time shown.)
  PosixPlatform();
  std::string Resolve(const std::string& path) override;
  std::unique_ptr<File> Open(const std::string& path, OpenMode mode) override;
  bool Rename(const std::string& from, const std::string& to) override;
  RenameResult RenameNoReplace(const std::string& from, const std::string& to) override;
  bool Delete(const std::string& path) override;
  FileInfo Stat(const std::string& path) override;
  bool SameFile(const std::string& a, const std::string& b) override;
  bool Writable(const std::string& path) override;
  bool SetMode(const std::string& path, uint32_t mode) override;
  bool SyncDir(const std::string& dir) override;
  FlushResult SyncFileSystems(const std::vector<std::string>& dirs) override;
  std::unique_ptr<File> CreateUnnamed(const std::string& dir) override;
  RenameResult LinkUnnamed(File& file, const std::string& to) override;
  std::vector<DirEntry> ScanMsg(const std::string& dir) override;
  std::vector<std::string> ListNames(const std::string& dir) override;
  std::unique_ptr<Lock> TryLock(const std::string& path) override;
  std::unique_ptr<Lock> TryLockShared(const std::string& path) override;
  int LastError() override;
  std::string WorkingDirectory() override;
  int64_t ProcessId() override;
  bool ProcessAlive(int64_t pid) override;
  void Pause(int64_t milliseconds) override;
  int64_t Now() override;
  CalendarTime LocalTime(int64_t t) override;
  int64_t MakeTime(const CalendarTime& c) override;
  void Print(std::string_view text) override;
  bool ConsoleIsTerminal() override;
  std::string ConsoleCharset() override;
  void ShowProgress(std::string_view text) override;
  void PrintError(std::string_view text) override;
  void Syslog(char level, std::string_view line) override;

 private:
  // `path` resolved; `exists` tells whether that name is there, and then
  // `st` holds its status (of the name itself, a link not followed).
  // `fresh`: the name is about to be made, so most likely absent.
  std::string Locate(const std::string& path, struct stat& st, bool& exists, bool fresh = false);
  // The operations themselves; the public ones note their failure.
  std::unique_ptr<File> DoOpen(const std::string& path, OpenMode mode);
  bool DoRename(const std::string& from, const std::string& to);
  RenameResult DoRenameNoReplace(const std::string& from, const std::string& to);
  bool DoDelete(const std::string& path);
  bool DoSetMode(const std::string& path, uint32_t mode);
  bool DoSyncDir(const std::string& dir);
  FlushResult DoSyncFileSystems(const std::vector<std::string>& dirs);
  std::unique_ptr<File> DoCreateUnnamed(const std::string& dir);
  RenameResult DoLinkUnnamed(File& file, const std::string& to);
  std::unique_ptr<Lock> DoTryLock(const std::string& path);
  std::unique_ptr<Lock> DoTryLockShared(const std::string& path);
  void Noted(bool failed);
  // Why the last operation failed (0: it did not), shared with the files.
  std::shared_ptr<int> last_error_ = std::make_shared<int>(0);
  CaseIndex names_;  // listings for case-insensitive lookups
  // Unnamed files open now, against the most the process may hold open:
  // each keeps a descriptor until it is named.
  std::shared_ptr<size_t> unnamed_open_ = std::make_shared<size_t>(0);
  size_t unnamed_most_ = 0;
  bool unnamed_checked_ = false;
  bool link_by_descriptor_ = true;  // until the kernel refuses it
};

}  // namespace zantor
