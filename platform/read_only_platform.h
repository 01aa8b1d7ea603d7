// The platform zantor-dump and the configuration check lend the gateway's
// own code when they run it: every read goes to the real platform, every
// change is refused (a file is only ever opened for reading), and what the
// code prints is kept instead of reaching the console or a log. The walk
// over FIDO.NET opens "<data path>/FIDO.NET"; zantor-dump may send that one
// name to the file being shown, whatever it is called.
#pragma once

#include <string>

#include "platform/forwarding_platform.h"

namespace zantor {

class ReadOnlyPlatform : public ForwardingPlatform {
 public:
  explicit ReadOnlyPlatform(Platform& base) : ForwardingPlatform(base) {}
  ReadOnlyPlatform(Platform& base, std::string config_name, std::string config_file)
      : ForwardingPlatform(base),
        config_name_(std::move(config_name)),
        config_file_(std::move(config_file)) {}

  // What the gateway's code printed, and how many changes it was refused.
  const std::string& Printed() const { return printed_; }
  void ClearPrinted() { printed_.clear(); }
  int Refused() const { return refused_; }

  std::unique_ptr<File> Open(const std::string& path, OpenMode mode) override;
  bool Rename(const std::string&, const std::string&) override { return Refuse(); }
  RenameResult RenameNoReplace(const std::string&, const std::string&) override {
    Refuse();
    return RenameResult::kError;
  }
  bool Delete(const std::string&) override { return Refuse(); }
  bool SetMode(const std::string&, uint32_t) override { return Refuse(); }
  bool SyncDir(const std::string&) override { return Refuse(); }
  FlushResult SyncFileSystems(const std::vector<std::string>&) override {
    Refuse();
    return FlushResult::kFailed;
  }
  std::unique_ptr<Lock> TryLock(const std::string&) override {
    Refuse();
    return nullptr;
  }
  void Print(std::string_view text) override { printed_.append(text); }
  void ShowProgress(std::string_view) override {}
  void Syslog(char, std::string_view) override {}

 private:
  bool Refuse() {
    ++refused_;
    return false;
  }

  std::string config_name_;
  std::string config_file_;
  std::string printed_;
  int refused_ = 0;
};

}  // namespace zantor
