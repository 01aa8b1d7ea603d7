// A platform that passes every call to another one, and a file that passes
// every call to another file. A wrapper (a test double that fails or counts
// operations, a file that notes its read errors) derives from these and
// overrides only the calls it changes, so a new platform call is added here
// once and every wrapper forwards it. Unnamed files are the exception: a
// wrapper would not see the operations on them, so every wrapper makes its
// files through the named calls it does see (the default CreateUnnamed).
#pragma once

#include <memory>

#include "platform/platform.h"

namespace zantor {

class ForwardingPlatform : public Platform {
 public:
  explicit ForwardingPlatform(Platform& target) : target_(target) {}
  // A wrapper made on another wrapper wraps it: never a copy that would
  // pass the calls past it to its own target.
  explicit ForwardingPlatform(ForwardingPlatform& target) : target_(target) {}
  ForwardingPlatform(const ForwardingPlatform&) = delete;
  ForwardingPlatform& operator=(const ForwardingPlatform&) = delete;
  Platform& target() const { return target_; }

  std::string Resolve(const std::string& path) override { return target_.Resolve(path); }
  std::unique_ptr<File> Open(const std::string& path, OpenMode mode) override {
    return target_.Open(path, mode);
  }
  bool Rename(const std::string& from, const std::string& to) override {
    return target_.Rename(from, to);
  }
  RenameResult RenameNoReplace(const std::string& from, const std::string& to) override {
    return target_.RenameNoReplace(from, to);
  }
  bool Delete(const std::string& path) override { return target_.Delete(path); }
  FileInfo Stat(const std::string& path) override { return target_.Stat(path); }
  bool Writable(const std::string& path) override { return target_.Writable(path); }
  bool SameFile(const std::string& a, const std::string& b) override {
    return target_.SameFile(a, b);
  }
  bool SetMode(const std::string& path, uint32_t mode) override {
    return target_.SetMode(path, mode);
  }
  bool SyncDir(const std::string& dir) override { return target_.SyncDir(dir); }
  FlushResult SyncFileSystems(const std::vector<std::string>& dirs) override {
    return target_.SyncFileSystems(dirs);
  }
  std::vector<DirEntry> ScanMsg(const std::string& dir) override { return target_.ScanMsg(dir); }
  std::vector<std::string> ListNames(const std::string& dir) override {
    return target_.ListNames(dir);
  }
  std::unique_ptr<Lock> TryLock(const std::string& path) override { return target_.TryLock(path); }
  std::unique_ptr<Lock> TryLockShared(const std::string& path) override {
    return target_.TryLockShared(path);
  }
  int LastError() override { return target_.LastError(); }
  std::string WorkingDirectory() override { return target_.WorkingDirectory(); }
  int64_t ProcessId() override { return target_.ProcessId(); }
  bool ProcessAlive(int64_t pid) override { return target_.ProcessAlive(pid); }
  void Pause(int64_t milliseconds) override { target_.Pause(milliseconds); }
  int64_t Now() override { return target_.Now(); }
  CalendarTime LocalTime(int64_t t) override { return target_.LocalTime(t); }
  int64_t MakeTime(const CalendarTime& c) override { return target_.MakeTime(c); }
  void Print(std::string_view text) override { target_.Print(text); }
  bool ConsoleIsTerminal() override { return target_.ConsoleIsTerminal(); }
  std::string ConsoleCharset() override { return target_.ConsoleCharset(); }
  void ShowProgress(std::string_view text) override { target_.ShowProgress(text); }
  void Syslog(char level, std::string_view line) override { target_.Syslog(level, line); }

 private:
  Platform& target_;
};

// Owns the file it forwards to, so wrapping a file from Open hands on its
// closing too.
class ForwardingFile : public File {
 public:
  explicit ForwardingFile(std::unique_ptr<File> target) : target_(std::move(target)) {}
  File& target() const { return *target_; }

  int64_t Read(void* buf, int64_t n) override { return target_->Read(buf, n); }
  bool Write(const void* buf, int64_t n) override { return target_->Write(buf, n); }
  bool Seek(int64_t offset) override { return target_->Seek(offset); }
  int64_t Tell() override { return target_->Tell(); }
  int64_t Size() override { return target_->Size(); }
  bool Sync() override { return target_->Sync(); }
  bool Status(FileStatus& out, bool now) override { return target_->Status(out, now); }
  bool Close() override { return target_->Close(); }
  bool Lock(LockKind kind, int wait_ms) override { return target_->Lock(kind, wait_ms); }
  bool Truncate(int64_t size) override { return target_->Truncate(size); }

 private:
  std::unique_ptr<File> target_;
};

}  // namespace zantor
