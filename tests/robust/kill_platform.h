// A platform for the crash tests: it forwards every operation (on the
// platform and on the files it opens) to the real one, counting them, and
// when the count reaches the chosen one it sends its own process SIGKILL,
// or SIGSTOP, before that operation runs. The process then dies (or halts)
// exactly where a power cut or a kill -9 could have hit it.
#pragma once

#include <signal.h>

#include <cstdio>
#include <memory>

#include "platform/platform.h"

namespace zantor::test {

class KillPlatform : public Platform {
 public:
  // `at` 0: only count.
  KillPlatform(Platform& base, long at, int signal) : base_(base), at_(at), signal_(signal) {}
  long Count() const { return count_; }
  // Each rename is noted there as "<operation number> <source path>".
  void TraceRenames(FILE* trace) { trace_ = trace; }

  void Tick() {
    if (++count_ == at_) raise(signal_);
  }

  std::string Resolve(const std::string& p) override { return base_.Resolve(p); }
  std::unique_ptr<File> Open(const std::string& p, OpenMode m) override;
  bool Rename(const std::string& a, const std::string& b) override {
    Tick();
    Trace(a);
    return base_.Rename(a, b);
  }
  RenameResult RenameNoReplace(const std::string& a, const std::string& b) override {
    Tick();
    Trace(a);
    return base_.RenameNoReplace(a, b);
  }
  bool Delete(const std::string& p) override {
    Tick();
    return base_.Delete(p);
  }
  FileInfo Stat(const std::string& p) override {
    Tick();
    return base_.Stat(p);
  }
  bool SameFile(const std::string& a, const std::string& b) override {
    Tick();
    return base_.SameFile(a, b);
  }
  bool SetMode(const std::string& p, uint32_t m) override {
    Tick();
    return base_.SetMode(p, m);
  }
  bool SyncDir(const std::string& d) override {
    Tick();
    return base_.SyncDir(d);
  }
  FlushResult SyncFileSystems(const std::vector<std::string>& dirs) override {
    Tick();
    return base_.SyncFileSystems(dirs);
  }
  std::vector<DirEntry> ScanMsg(const std::string& d) override {
    Tick();
    return base_.ScanMsg(d);
  }
  std::unique_ptr<Lock> TryLock(const std::string& p) override {
    Tick();
    return base_.TryLock(p);
  }
  int64_t Now() override { return base_.Now(); }
  CalendarTime LocalTime(int64_t t) override { return base_.LocalTime(t); }
  int64_t MakeTime(const CalendarTime& c) override { return base_.MakeTime(c); }
  void Print(std::string_view text) override { base_.Print(text); }

 private:
  void Trace(const std::string& from) {
    if (trace_) std::fprintf(trace_, "%ld %s\n", count_, from.c_str());
  }

  Platform& base_;
  long at_;
  int signal_;
  long count_ = 0;
  FILE* trace_ = nullptr;
};

class KillFile : public File {
 public:
  KillFile(KillPlatform& sys, std::unique_ptr<File> base) : sys_(sys), base_(std::move(base)) {}
  int64_t Read(void* buf, int64_t n) override {
    sys_.Tick();
    return base_->Read(buf, n);
  }
  bool Write(const void* buf, int64_t n) override {
    sys_.Tick();
    return base_->Write(buf, n);
  }
  bool Seek(int64_t offset) override {
    sys_.Tick();
    return base_->Seek(offset);
  }
  int64_t Tell() override { return base_->Tell(); }
  int64_t Size() override {
    sys_.Tick();
    return base_->Size();
  }
  bool Sync() override {
    sys_.Tick();
    return base_->Sync();
  }
  bool Close() override {
    sys_.Tick();
    return base_->Close();
  }

 private:
  KillPlatform& sys_;
  std::unique_ptr<File> base_;
};

inline std::unique_ptr<File> KillPlatform::Open(const std::string& p, OpenMode m) {
  Tick();
  std::unique_ptr<File> file = base_.Open(p, m);
  if (!file) return nullptr;
  return std::make_unique<KillFile>(*this, std::move(file));
}

}  // namespace zantor::test
