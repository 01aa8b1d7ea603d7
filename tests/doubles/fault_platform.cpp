/*
 * Counts each operation and makes the chosen ones fail before they reach the wrapped platform. An
 * override asks ShouldFail first, which does the counting and the choosing; only a false answer
 * lets the call through. Open wraps what it gets in a FaultFile, whose operations go back to the
 * same ShouldFail, so one running count covers the platform and its open files. LastError then
 * gives a made-up reason if the last counted operation was made to fail, and the wrapped
 * platform's own otherwise.
 */
#include "tests/doubles/fault_platform.h"

#include <cerrno>

namespace zantor {

namespace {

size_t Index(Op op) {
  return static_cast<size_t>(op);
}

// A file of the wrapped platform whose operations count (and may fail) in
// the FaultPlatform that opened it.
class FaultFile : public ForwardingFile {
 public:
  FaultFile(FaultPlatform& faults, std::unique_ptr<File> target, std::string path)
      : ForwardingFile(std::move(target)), faults_(faults), path_(std::move(path)) {}

  int64_t Read(void* buf, int64_t n) override {
    return Fails(Op::kRead) ? -1 : ForwardingFile::Read(buf, n);
  }
  bool Write(const void* buf, int64_t n) override {
    if (!Fails(Op::kWrite)) return ForwardingFile::Write(buf, n);
    // The half goes straight to the wrapped file and is not counted again: of 9 bytes, 4 are
    // written.
    if (faults_.DiskFull()) ForwardingFile::Write(buf, n / 2);
    return false;
  }
  bool Seek(int64_t offset) override { return !Fails(Op::kSeek) && ForwardingFile::Seek(offset); }
  int64_t Size() override { return Fails(Op::kStat) ? -1 : ForwardingFile::Size(); }
  bool Sync() override { return !Fails(Op::kSync) && ForwardingFile::Sync(); }
  bool Close() override { return !Fails(Op::kClose) && ForwardingFile::Close(); }
  bool Lock(LockKind kind, int wait_ms) override {
    return !Fails(Op::kLock) && ForwardingFile::Lock(kind, wait_ms);
  }
  // Counted as a write, but when made to fail it changes nothing, even on a full disk.
  bool Truncate(int64_t size) override {
    return !Fails(Op::kWrite) && ForwardingFile::Truncate(size);
  }

 private:
  bool Fails(Op op) { return faults_.ShouldFail(op, path_); }
  FaultPlatform& faults_;
  std::string path_;
};

// Folds ASCII letters only: "/d/zantor.dnt" gives "ZANTOR.DNT".
std::string UpperLastPart(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  for (char& c : name) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return name;
}

}  // namespace

void FaultPlatform::FailNthOf(Op op, int64_t n) {
  // With 7 counted and n = 2 this holds 9, so the ninth one fails. An n of 0 or less calls the
  // fault off.
  fail_kind_at_[Index(op)] = n > 0 ? counts_[Index(op)] + n : 0;
}

void FaultPlatform::FailAll(Op op) {
  fail_kind_all_[Index(op)] = true;
}

void FaultPlatform::FailOn(Op op, const std::string& name, int code) {
  // One target at a time: a second call replaces the first.
  target_ = Target{op, UpperLastPart(name), code};
}

// The counts, the fixed clock and the full-disk setting stay.
void FaultPlatform::ClearFaults() {
  fail_any_ = 0;
  fail_kind_at_.fill(0);
  fail_kind_all_.fill(false);
  target_.reset();
  failed_.reset();
}

int64_t FaultPlatform::CountOf(Op op) const {
  return counts_[Index(op)];
}

bool FaultPlatform::ShouldFail(Op op, const std::string& path) {
  const size_t k = Index(op);
  // Counted before the comparison, so the first operation has the number 1 and a stored 0 matches
  // nothing.
  ++count_;
  ++counts_[k];
  last_failed_ = false;
  code_ = 0;
  // The target is looked at first, so its errno wins when another fault falls on the same
  // operation. It is used up by one hit.
  if (target_ && target_->op == op && UpperLastPart(path) == target_->name) {
    code_ = target_->code;
    target_.reset();
  } else if (count_ != fail_any_ && counts_[k] != fail_kind_at_[k] && !fail_kind_all_[k]) {
    return false;
  }
  failed_ = op;
  last_failed_ = true;
  return true;
}

// A later counted operation that goes through ends the made-up reason, so callers must ask right
// after the failure.
int FaultPlatform::LastError() {
  if (!last_failed_) return ForwardingPlatform::LastError();
  if (code_ != 0) return code_;
  return disk_full_ && failed_ == Op::kWrite ? ENOSPC : EIO;
}

std::unique_ptr<File> FaultPlatform::Open(const std::string& path, OpenMode mode) {
  if (ShouldFail(OpensExisting(mode) ? Op::kOpen : Op::kCreate, path)) return nullptr;
  std::unique_ptr<File> file = ForwardingPlatform::Open(path, mode);
  if (!file) return nullptr;
  return std::make_unique<FaultFile>(*this, std::move(file), path);
}

// Counted under the new name: FailOn for a rename must give the destination, not the source.
bool FaultPlatform::Rename(const std::string& from, const std::string& to) {
  return !ShouldFail(Op::kRename, to) && ForwardingPlatform::Rename(from, to);
}

RenameResult FaultPlatform::RenameNoReplace(const std::string& from, const std::string& to) {
  return ShouldFail(Op::kRename, to) ? RenameResult::kError
                                     : ForwardingPlatform::RenameNoReplace(from, to);
}

bool FaultPlatform::Delete(const std::string& path) {
  return !ShouldFail(Op::kDelete, path) && ForwardingPlatform::Delete(path);
}

FileInfo FaultPlatform::Stat(const std::string& path) {
  return ShouldFail(Op::kStat, path) ? FileInfo{} : ForwardingPlatform::Stat(path);
}

bool FaultPlatform::SameFile(const std::string& a, const std::string& b) {
  // No name is passed, so FailOn cannot aim here by file name; the counted faults can.
  return !ShouldFail(Op::kStat) && ForwardingPlatform::SameFile(a, b);
}

bool FaultPlatform::SetMode(const std::string& path, uint32_t mode) {
  return !ShouldFail(Op::kSetMode, path) && ForwardingPlatform::SetMode(path, mode);
}

bool FaultPlatform::SyncDir(const std::string& dir) {
  return !ShouldFail(Op::kSync, dir) && ForwardingPlatform::SyncDir(dir);
}

FlushResult FaultPlatform::SyncFileSystems(const std::vector<std::string>& dirs) {
  return ShouldFail(Op::kSync) ? FlushResult::kFailed : ForwardingPlatform::SyncFileSystems(dirs);
}

std::vector<DirEntry> FaultPlatform::ScanMsg(const std::string& dir) {
  if (ShouldFail(Op::kScan, dir)) return {};
  return ForwardingPlatform::ScanMsg(dir);
}

std::unique_ptr<Lock> FaultPlatform::TryLock(const std::string& path) {
  return ShouldFail(Op::kLock, path) ? nullptr : ForwardingPlatform::TryLock(path);
}

}  // namespace zantor
