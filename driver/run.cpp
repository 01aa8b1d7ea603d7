#include "driver/run.h"

#include <cerrno>
#include <new>

#include "config/config.h"
#include "core/error.h"
#include "core/run_state.h"
#include "core/tosser_lock.h"
#include "export/export.h"
#include "formats/date_text.h"
#include "formats/file_names.h"
#include "formats/text.h"
#include "import/import.h"
#include "stats/stats.h"

namespace zantor {

namespace {

constexpr const char* kBanner = "Zantor 1.00 - WWIV to FidoNet gateway\n";

const char* const kWeekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

// The working buffers' sizes, in the order they are obtained.
constexpr size_t kBufferSize = 240;
constexpr size_t kBannerSize = 161;
constexpr size_t kPathSize = 81;
constexpr size_t kMailDirSize = 81;
constexpr size_t kSearchSize = 81;
constexpr size_t kWwivpathSize = 80;
constexpr size_t kTnameSize = 80;

using PassFn = void (*)(RunState&, const std::vector<std::string>&);

struct Mode {
  const char* switch_text;  // nullptr: no switch at all
  const char* line;
  PassFn passes[2];  // in order; nullptr when only one runs
};

const Mode kModes[] = {
    {nullptr, "Running Import then Export\n", {Import, Export}},
    {"/WF", "Running Import then Export\n", {Import, Export}},
    {"/FW", "Running Export then Import\n", {Export, Import}},
    {"/W", "Running Import only\n", {Import, nullptr}},
    {"/F", "Running Export only\n", {Export, nullptr}},
};

// The mode the command line asks for, or nullptr for a wrong command line.
// The switch is compared exactly: upper case only.
const Mode* ChooseMode(const std::vector<std::string>& args) {
  if (args.size() != 2 && args.size() != 3) return nullptr;
  for (const Mode& m : kModes) {
    if (args.size() == 2 && m.switch_text == nullptr) return &m;
    if (args.size() == 3 && m.switch_text != nullptr && args[2] == m.switch_text) return &m;
  }
  return nullptr;
}

std::string TimeLine(Platform& sys, int64_t t) {
  const CalendarTime c = sys.LocalTime(t);
  return Sprintf("%s %s %02d %02d:%02d:%02d %4d\n", kWeekdays[(c.weekday % 7 + 7) % 7],
                 kMonthNames[(c.month + 11) % 12], c.day, c.hour, c.minute, c.second, c.year);
}

// Only one run at a time may work on a data path: a second one would
// recover or commit the first one's import under its feet. The run locks
// the data path directory itself, which no one can unlink from under it
// while it holds FIDO.NET, and then ZANTOR.LCK, the lock that sysops and
// earlier versions know; a ZANTOR.LCK deleted or replaced during a run so
// lets no second run in. Only a lock some process holds is "another run";
// a lock file that cannot be made for lack of permission says so. A data
// path that does not exist goes on to the error its missing files give.
struct DataPathLock {
  std::unique_ptr<Lock> directory;
  std::unique_ptr<Lock> file;
};

bool HeldByAnother(int code) {
  return code == EWOULDBLOCK || code == EAGAIN;
}

DataPathLock LockDataPath(Platform& sys, const std::string& datapath) {
  const std::string name = InDataPath(datapath, kLockFile);
  DataPathLock lock;
  lock.directory = sys.TryLock(datapath);
  if (!lock.directory && HeldByAnother(sys.LastError())) throw CantLock(sys.Resolve(name));
  lock.file = sys.TryLock(name);
  if (lock.file) return lock;
  const int code = sys.LastError();
  if (HeldByAnother(code)) throw CantLock(sys.Resolve(name));
  if (code != ENOENT && code != ENOTDIR) throw CantMakeLock(sys.Resolve(name), code);
  return lock;
}

int Run(RunState& rs, const std::vector<std::string>& args) {
  Platform& sys = rs.sys;
  const int64_t start = sys.Now();
  sys.Print(kBanner);
  sys.Print(TimeLine(sys, start) + "\n");
  rs.NetString.clear();
  rs.CNode = 0;
  Alloc(rs);

  const Mode* mode = ChooseMode(args);
  if (mode == nullptr) {
    sys.Print(Sprintf("Usage: %s <DATAPATH> [/FW]\n", args.empty() ? "" : args[0].c_str()));
    Free(rs);
    return 255;
  }
  sys.Print(mode->line);
  const std::string& datapath = args[1];
  const DataPathLock lock = LockDataPath(sys, datapath);
  // The tosser waits while the run holds its busy file, and the run while
  // the tosser does.
  const TosserSettings tosser = ReadTosserSettings(rs, datapath);
  std::unique_ptr<TosserLock> busy;
  if (!tosser.busy_file.empty()) {
    busy = TosserLock::Take(sys, tosser.busy_file, datapath, tosser.wait_seconds);
    rs.tosser_held = true;
  }
  RecoverImport(rs, datapath);
  RecoverExport(rs, datapath);
  Load_Log(rs, datapath);
  for (PassFn pass : mode->passes) {
    if (pass != nullptr) pass(rs, args);
  }
  Save_Log(rs, datapath);
  Free(rs);
  const int64_t end = sys.Now();
  sys.Print(Sprintf("Total time: %ld Seconds\n", static_cast<long>(end - start)));
  return rs.run_failed ? 255 : 0;
}

template <typename T>
void Release(T& buffer) {
  T().swap(buffer);
}

}  // namespace

void Alloc(RunState& rs) {
  try {
    rs.MBuf.reserve(kMBufSize);
    rs.file_name.reserve(kBufferSize);
    rs.Banner.reserve(kBannerSize);
    rs.Path.reserve(kPathSize);
    rs.MailDir.reserve(kMailDirSize);
    rs.Search.reserve(kSearchSize);
    rs.wwivpath.reserve(kWwivpathSize);
    rs.tname.reserve(kTnameSize);
  } catch (const std::bad_alloc&) {
    Free(rs);
    throw CantAllocate();
  }
}

void Free(RunState& rs) {
  Release(rs.file_name);
  Release(rs.Banner);
  Release(rs.wwivpath);
  Release(rs.MBuf);
  Release(rs.Path);
  Release(rs.MailDir);
  Release(rs.Search);
  Release(rs.Alias);
  Release(rs.tname);
}

int RunMain(Platform& sys, const std::vector<std::string>& args) {
  RunState rs(sys);
  try {
    return Run(rs, args);
  } catch (const FatalError& e) {
    sys.Print(e.message());
    return e.status();
  } catch (const std::bad_alloc&) {
    // Out of memory anywhere later: an error like any other, not a crash.
    sys.Print("Can't allocate Memory");
    return 255;
  }
}

}  // namespace zantor
