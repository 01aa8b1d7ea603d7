#include "core/tosser_lock.h"

#include <cerrno>
#include <cstdlib>

#include "core/durable.h"
#include "core/error.h"
#include "formats/text.h"
#include "platform/case_index.h"

namespace zantor {

namespace {

constexpr const char* kMarkWord = "ZANTOR ";
constexpr const char* kBusyTempSuffix = ".ZANTOR.BS$";

// One spelling for one data path, however the command line wrote it
// ("data/", "./data", "/home/bbs//data"): absolute, from the working
// directory, without "." pieces, doubled or trailing slashes.
std::string OneSpelling(Platform& sys, const std::string& path) {
  return AbsolutePath(sys.WorkingDirectory(), path);
}

std::string Mark(int64_t pid, const std::string& datapath) {
  return Sprintf("%s%lld %s\n", kMarkWord, static_cast<long long>(pid), datapath.c_str());
}

// The busy file's bytes (a little of them; a mark is short), or nothing
// when it cannot be read.
std::string Contents(Platform& sys, const std::string& path) {
  std::unique_ptr<File> file = sys.Open(path, OpenMode::kRead);
  if (!file) return {};
  char buf[512];
  const int64_t n = file->Read(buf, sizeof buf);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

// A busy file a run of the gateway made and no running process holds: on
// this data path (whose lock this run holds) any, elsewhere one whose
// process is gone.
bool LeftByAnEarlierRun(Platform& sys, const std::string& bytes, const std::string& datapath) {
  const std::string word = kMarkWord;
  if (bytes.compare(0, word.size(), word) != 0 || bytes.back() != '\n') return false;
  const size_t blank = bytes.find(' ', word.size());
  if (blank == std::string::npos) return false;
  const int64_t pid = std::strtoll(bytes.c_str() + word.size(), nullptr, 10);
  const std::string other = bytes.substr(blank + 1, bytes.size() - blank - 2);
  if (OneSpelling(sys, other) == OneSpelling(sys, datapath)) return true;
  if (!other.empty() && other[0] == '/' && sys.SameFile(other, datapath)) return true;
  return pid != sys.ProcessId() && !sys.ProcessAlive(pid);
}

// Makes the busy file with this run's mark; false when it is there. The
// file takes its name with the mark in it: written unnamed where the
// platform can, else under the temporary "<busy file>.ZANTOR.BS$", then
// named without replacing. A run killed on the way leaves no busy file (an
// empty one would be taken for the tosser's by every later run), at most
// the temporary, which the next run removes before it writes its own.
bool Make(Platform& sys, const std::string& path, const std::string& mark) {
  // On disk before it has a name (1): after a power cut the name may
  // stay, and an empty busy file would be taken for another program's.
  return WriteNewFile(sys, path, path + kBusyTempSuffix, mark) == RenameResult::kOk;
}

}  // namespace

std::unique_ptr<TosserLock> TosserLock::Take(Platform& sys, const std::string& path,
                                             const std::string& datapath, int64_t wait_seconds,
                                             Report* report) {
  const int64_t start = sys.Now();
  std::unique_ptr<TosserLock> lock = TryTake(sys, path, datapath, wait_seconds, report, "tosser");
  if (!lock) throw TosserBusy(path, sys.Now() - start);
  return lock;
}

std::unique_ptr<TosserLock> TosserLock::TryTake(Platform& sys, const std::string& path,
                                                const std::string& datapath, int64_t wait_seconds,
                                                Report* report, const char* holder) {
  // A warning line; `prefixed` adds "Warning: " before it.
  auto warn = [&](const std::string& text, bool prefixed) {
    if (report == nullptr) {
      sys.Print((prefixed ? "Warning: " : "") + text);
    } else if (prefixed) {
      report->Warning(text);
    } else {
      report->WarningAsIs(text);
    }
  };
  const std::string mark = Mark(sys.ProcessId(), OneSpelling(sys, datapath));
  const int64_t start = sys.Now();
  bool warned = false;
  for (;;) {
    if (Make(sys, path, mark)) return std::unique_ptr<TosserLock>(new TosserLock(sys, path, mark));
    const std::string bytes = Contents(sys, path);
    if (!bytes.empty() && LeftByAnEarlierRun(sys, bytes, datapath)) {
      if (!sys.Delete(path) && sys.Stat(path).exists) throw WriteFailure(sys, path);
      warn(Sprintf("%s left by an earlier run: removed\n", path.c_str()), false);
      continue;
    }
    const FileInfo info = sys.Stat(path);
    const int64_t age = sys.Now() - info.mtime;
    if (!warned && info.exists && age > kStaleBusySeconds) {
      warn(Sprintf("%s is %lld seconds old; if the %s is not running, remove it\n", path.c_str(),
                   static_cast<long long>(age), holder),
           true);
      warned = true;
    }
    const int64_t waited = sys.Now() - start;
    if (waited >= wait_seconds) return nullptr;
    sys.Pause(1000);
  }
}

void TosserLock::RemoveLeftOver(Platform& sys, const std::string& path, const std::string& datapath,
                                Report& report) {
  // The temporary a run killed while making it left (never another's).
  sys.Delete(path + kBusyTempSuffix);
  const std::string bytes = Contents(sys, path);
  if (bytes.empty() || !LeftByAnEarlierRun(sys, bytes, datapath)) return;
  if (!sys.Delete(path) && sys.Stat(path).exists) throw WriteFailure(sys, path);
  report.WarningAsIs(Sprintf("%s left by an earlier run: removed\n", path.c_str()));
}

TosserLock::~TosserLock() {
  if (Contents(sys_, path_) == mark_) sys_.Delete(path_);
}

}  // namespace zantor
