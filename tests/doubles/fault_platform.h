// A wrapper around another platform that counts every operation (on the
// platform and on the files it opens) and fails the one chosen: a test runs
// a gateway pass once to count its operations, then once for each of them
// with that one failing. It can also fix the clock.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "platform/forwarding_platform.h"

namespace zantor {

class FaultPlatform : public ForwardingPlatform {
 public:
  using ForwardingPlatform::ForwardingPlatform;

  // Fail the n-th operation counted from now (1-based), of any kind.
  void FailNth(int64_t n) { fail_any_ = n > 0 ? count_ + n : 0; }
  // Fail the n-th operation of one kind counted from now (1-based).
  void FailNthOf(Op op, int64_t n);
  // Fail every operation of this kind from now on.
  void FailAll(Op op);
  // Fail the first operation of kind `op` from now on on a name whose last
  // part is `name` (in any case), or on a file opened from it, with the
  // errno value `code` as its reason.
  void FailOn(Op op, const std::string& name, int code);
  void ClearFaults();
  // Operations counted so far, in all and per kind. Files opened through
  // this platform count their reads, writes, seeks, syncs, closes and sizes
  // (as kStat) here too, so they must not outlive it.
  int64_t Count() const { return count_; }
  int64_t CountOf(Op op) const;
  // The operation that was made to fail, if any.
  std::optional<Op> Failed() const { return failed_; }
  // From now on a write made to fail is a full disk's: it writes the first
  // half of its bytes, then fails with ENOSPC.
  void FillDiskOnFailedWrites() { disk_full_ = true; }
  bool DiskFull() const { return disk_full_; }
  // A fixed clock instead of the wrapped one.
  void SetNow(int64_t t) { now_ = t; }

  // Called for each counted operation before it runs, with the name it
  // works on (a file's, for the operations on an open file); true fails it.
  bool ShouldFail(Op op, const std::string& path = "");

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
  std::unique_ptr<Lock> TryLock(const std::string& path) override;
  int64_t Now() override { return now_ ? *now_ : target().Now(); }
  // An operation made to fail failed with an I/O error, or with what
  // FailOn or FillDiskOnFailedWrites chose.
  int LastError() override;

 private:
  int64_t count_ = 0;
  std::array<int64_t, kOpKinds> counts_ = {};
  // Count values that fail; 0 when none (a counted operation is never 0th).
  int64_t fail_any_ = 0;
  std::array<int64_t, kOpKinds> fail_kind_at_ = {};
  std::array<bool, kOpKinds> fail_kind_all_ = {};
  std::optional<Op> failed_;
  bool last_failed_ = false;  // the last counted operation was made to fail
  std::optional<int64_t> now_;
  bool disk_full_ = false;
  struct Target {
    Op op;
    std::string name;  // upper case
    int code;
  };
  std::optional<Target> target_;
  int code_ = 0;  // the reason of the operation made to fail; 0 for EIO
};

}  // namespace zantor
