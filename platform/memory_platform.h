// A platform whose files live in memory, with a fixed clock and a captured
// console: unit tests and fuzz targets run the real gateway code on it with
// no disk at all. Paths behave as on PosixPlatform (case-insensitive
// resolution, both separators); the root is "/", relative paths are taken
// from "/".
#pragma once

#include <map>
#include <set>

#include "platform/platform.h"

namespace zantor {

class MemoryPlatform : public Platform {
 public:
  MemoryPlatform();

  // Test set-up and inspection. Paths are normalised ("\" to "/", no
  // trailing "/"); parent directories are made as needed.
  void AddDir(const std::string& dir);
  void AddFile(const std::string& path, std::string bytes);
  bool HasFile(const std::string& path) const;  // exact name
  std::string FileBytes(const std::string& path) const;  // exact name; "" when absent
  std::vector<std::string> ListFiles() const;            // every file, sorted
  void SetNow(int64_t t) { now_ = t; }
  // Time zone for LocalTime and MakeTime, a POSIX TZ string.
  void SetTimeZone(const std::string& tz) { tz_ = tz; }
  const std::string& Console() const { return console_; }
  void ClearConsole() { console_.clear(); }

  std::string Resolve(const std::string& path) override;
  std::unique_ptr<File> Open(const std::string& path, OpenMode mode) override;
  bool Rename(const std::string& from, const std::string& to) override;
  RenameResult RenameNoReplace(const std::string& from, const std::string& to) override;
  bool Delete(const std::string& path) override;
  FileInfo Stat(const std::string& path) override;
  bool SameFile(const std::string& a, const std::string& b) override;
  bool SetMode(const std::string& path, uint32_t mode) override;
  bool SyncDir(const std::string& dir) override;
  std::vector<DirEntry> ScanMsg(const std::string& dir) override;
  std::unique_ptr<Lock> TryLock(const std::string& path) override;
  int64_t Now() override { return now_; }
  CalendarTime LocalTime(int64_t t) override;
  int64_t MakeTime(const CalendarTime& c) override;
  void Print(std::string_view text) override { console_.append(text); }

 private:
  std::shared_ptr<std::map<std::string, std::shared_ptr<std::string>>> files_;
  std::set<std::string> dirs_;
  std::set<std::string> locks_;
  int64_t now_ = 0;
  std::string tz_ = kDefaultTimeZone;
  std::string console_;
};

}  // namespace zantor
