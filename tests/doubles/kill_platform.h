// A platform for the crash tests: it forwards every operation (on the
// platform and on the files it opens) to the real one, counting them, and
// when the count reaches the chosen one it sends its own process SIGKILL,
// or SIGSTOP, before that operation runs. The process then dies (or halts)
// exactly where a power cut or a kill -9 could have hit it.
#pragma once

#include <signal.h>

#include <cstdio>
#include <memory>

#include "platform/forwarding_platform.h"

namespace zantor::test {

class KillPlatform : public ForwardingPlatform {
 public:
  // `at` 0: only count.
  KillPlatform(Platform& target, long at, int signal)
      : ForwardingPlatform(target), at_(at), signal_(signal) {}
  long Count() const { return count_; }
  // Each rename is noted there as "<operation number> <source path>".
  void TraceRenames(FILE* trace) { trace_ = trace; }

  void Tick() {
    if (++count_ == at_) raise(signal_);
  }

  std::unique_ptr<File> Open(const std::string& p, OpenMode m) override;
  bool Rename(const std::string& a, const std::string& b) override {
    Tick();
    Trace(a);
    return ForwardingPlatform::Rename(a, b);
  }
  RenameResult RenameNoReplace(const std::string& a, const std::string& b) override {
    Tick();
    Trace(a);
    return ForwardingPlatform::RenameNoReplace(a, b);
  }
  bool Delete(const std::string& p) override {
    Tick();
    return ForwardingPlatform::Delete(p);
  }
  FileInfo Stat(const std::string& p) override {
    Tick();
    return ForwardingPlatform::Stat(p);
  }
  bool SameFile(const std::string& a, const std::string& b) override {
    Tick();
    return ForwardingPlatform::SameFile(a, b);
  }
  bool SetMode(const std::string& p, uint32_t m) override {
    Tick();
    return ForwardingPlatform::SetMode(p, m);
  }
  bool SyncDir(const std::string& d) override {
    Tick();
    return ForwardingPlatform::SyncDir(d);
  }
  FlushResult SyncFileSystems(const std::vector<std::string>& dirs) override {
    Tick();
    return ForwardingPlatform::SyncFileSystems(dirs);
  }
  std::vector<DirEntry> ScanMsg(const std::string& d) override {
    Tick();
    return ForwardingPlatform::ScanMsg(d);
  }
  std::unique_ptr<Lock> TryLock(const std::string& p) override {
    Tick();
    return ForwardingPlatform::TryLock(p);
  }

 private:
  void Trace(const std::string& from) {
    if (trace_) std::fprintf(trace_, "%ld %s\n", count_, from.c_str());
  }

  long at_;
  int signal_;
  long count_ = 0;
  FILE* trace_ = nullptr;
};

class KillFile : public ForwardingFile {
 public:
  KillFile(KillPlatform& sys, std::unique_ptr<File> target)
      : ForwardingFile(std::move(target)), sys_(sys) {}
  int64_t Read(void* buf, int64_t n) override {
    sys_.Tick();
    return ForwardingFile::Read(buf, n);
  }
  bool Write(const void* buf, int64_t n) override {
    sys_.Tick();
    return ForwardingFile::Write(buf, n);
  }
  bool Seek(int64_t offset) override {
    sys_.Tick();
    return ForwardingFile::Seek(offset);
  }
  int64_t Size() override {
    sys_.Tick();
    return ForwardingFile::Size();
  }
  bool Sync() override {
    sys_.Tick();
    return ForwardingFile::Sync();
  }
  bool Close() override {
    sys_.Tick();
    return ForwardingFile::Close();
  }
  bool Lock(LockKind kind, int wait_ms) override {
    sys_.Tick();
    return ForwardingFile::Lock(kind, wait_ms);
  }
  bool Truncate(int64_t size) override {
    sys_.Tick();
    return ForwardingFile::Truncate(size);
  }

 private:
  KillPlatform& sys_;
};

inline std::unique_ptr<File> KillPlatform::Open(const std::string& p, OpenMode m) {
  Tick();
  std::unique_ptr<File> file = ForwardingPlatform::Open(p, m);
  if (!file) return nullptr;
  return std::make_unique<KillFile>(*this, std::move(file));
}

}  // namespace zantor::test
