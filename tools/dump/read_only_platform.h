// The platform zantor-dump lends the gateway's own code when it runs it:
// every read goes to the real platform, every change is refused (a file is
// only ever opened for reading), and what the code prints is kept for the
// listing instead of reaching the console. The walk over FIDO.NET opens
// "<data path>/FIDO.NET"; that one name is sent to the file being shown,
// whatever it is called.
#pragma once

#include <string>

#include "platform/platform.h"

namespace zantor::dump {

class ReadOnlyPlatform : public Platform {
 public:
  ReadOnlyPlatform(Platform& base, std::string config_name, std::string config_file)
      : base_(base), config_name_(std::move(config_name)), config_file_(std::move(config_file)) {}

  // What the gateway's code printed, and how many changes it was refused.
  const std::string& Printed() const { return printed_; }
  void ClearPrinted() { printed_.clear(); }
  int Refused() const { return refused_; }

  std::string Resolve(const std::string& path) override { return base_.Resolve(path); }
  std::unique_ptr<File> Open(const std::string& path, OpenMode mode) override;
  bool Rename(const std::string&, const std::string&) override { return Refuse(); }
  RenameResult RenameNoReplace(const std::string&, const std::string&) override {
    Refuse();
    return RenameResult::kError;
  }
  bool Delete(const std::string&) override { return Refuse(); }
  FileInfo Stat(const std::string& path) override { return base_.Stat(path); }
  bool Writable(const std::string& path) override { return base_.Writable(path); }
  bool SameFile(const std::string& a, const std::string& b) override {
    return base_.SameFile(a, b);
  }
  bool SetMode(const std::string&, uint32_t) override { return Refuse(); }
  bool SyncDir(const std::string&) override { return Refuse(); }
  FlushResult SyncFileSystems(const std::vector<std::string>&) override {
    Refuse();
    return FlushResult::kFailed;
  }
  std::vector<DirEntry> ScanMsg(const std::string& dir) override { return base_.ScanMsg(dir); }
  std::unique_ptr<Lock> TryLock(const std::string&) override {
    Refuse();
    return nullptr;
  }
  int64_t Now() override { return base_.Now(); }
  CalendarTime LocalTime(int64_t t) override { return base_.LocalTime(t); }
  int64_t MakeTime(const CalendarTime& c) override { return base_.MakeTime(c); }
  void Print(std::string_view text) override { printed_.append(text); }

 private:
  bool Refuse() {
    ++refused_;
    return false;
  }

  Platform& base_;
  std::string config_name_;
  std::string config_file_;
  std::string printed_;
  int refused_ = 0;
};

}  // namespace zantor::dump
