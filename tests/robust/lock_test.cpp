// One run at a time: a run that finds the data path's lock taken, by the
// test process or by a real run halted in its middle, prints one line and
// ends with status 3 without touching a file; the lock goes with the
// process that held it, so a run after a killed one goes through.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "platform/posix_platform.h"
#include "tests/support/robust_fixtures.h"
#include "tests/support/support.h"

namespace zantor {
namespace {

namespace fs = std::filesystem;
using test::Traffic;

const Traffic kTraffic{.areas = 2, .stored = 30, .outbound = 15};

// Every entry under `dir` with its kind, bytes, permission bits and time of
// last change, to the nanosecond.
std::map<std::string, std::string> Snapshot(const std::string& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    struct stat st;
    if (lstat(e.path().c_str(), &st) != 0) continue;
    std::string& s = out[fs::relative(e.path(), dir).string()];
    s = std::to_string(st.st_mode) + " " + std::to_string(st.st_mtim.tv_sec) + "." +
        std::to_string(st.st_mtim.tv_nsec) + " " + std::to_string(st.st_ctim.tv_sec) + "." +
        std::to_string(st.st_ctim.tv_nsec);
    if (S_ISREG(st.st_mode)) s += " " + test::ReadFile(e.path().string());
  }
  return out;
}

// The data path with the traffic of kTraffic and left-over temporary files
// that any run would remove first.
void MakeDataPath(const std::string& dir) {
  test::MakeTrafficDataPath(dir, kTraffic);
  test::WriteFile(dir + "/ZANTOR.JN$", "half a journal");
  test::WriteFile(dir + "/ZANTOR.PKT", "half a packet");
  test::WriteFile(dir + "/echo1/ZANTOR.ST$", "half a stamp");
}

// The configuration check's warnings for the data path's areas: their
// messages are named N.MSG, so the export names its files so too.
std::string UpperCaseWarnings(const std::string& dir) {
  std::string out;
  const std::pair<int, const char*> areas[] = {{6, "echo1"}, {7, "echo2"}, {8, "netmail"}};
  for (const auto& [line, area] : areas) {
    out += "Warning: FIDO.NET line " + std::to_string(line) + ": the messages in " + dir + "/" +
           area +
           " are named in upper case (10.MSG), so the files exported there are too: a tosser "
           "that opens only lower-case <n>.msg names (hpt, crashmail) does not see them\n";
  }
  return out;
}

// What the refused run prints after its banner and start time.
std::string Refusal(const std::string& dir, const char* mode_line) {
  return std::string(mode_line) + "Can't lock " + dir +
         "/ZANTOR.LCK: another run is using the data path\n";
}

std::string AfterOpening(const std::string& out) {
  // Banner line, start-time line, empty line.
  size_t at = 0;
  for (int i = 0; i < 3 && at != std::string::npos; ++i) at = out.find('\n', at) + 1;
  return at == std::string::npos ? out : out.substr(at);
}

void ExpectAllDelivered(const std::string& dir) {
  const test::TrafficCheck c = test::CheckTraffic(dir, kTraffic, true);
  std::string problems;
  for (const std::string& p : c.problems) problems += "  " + p + "\n";
  EXPECT_TRUE(c.problems.empty()) << problems;
}

TEST(RunLock, HeldByAnotherProcessTheRunTouchesNothing) {
  test::TempDir dir;
  MakeDataPath(dir.str());
  PosixPlatform posix;
  std::unique_ptr<Lock> lock = posix.TryLock(dir / "ZANTOR.LCK");
  ASSERT_NE(lock, nullptr);
  const auto before = Snapshot(dir.str());
  const struct {
    std::vector<std::string> switches;
    const char* line;
  } modes[] = {{{}, "Running Import then Export\n"},
               {{"/W"}, "Running Import only\n"},
               {{"/F"}, "Running Export only\n"},
               {{"/FW"}, "Running Export then Import\n"}};
  for (const auto& mode : modes) {
    SCOPED_TRACE(mode.line);
    std::vector<std::string> args{dir.str()};
    args.insert(args.end(), mode.switches.begin(), mode.switches.end());
    const test::RunResult r = test::RunZantor(args);
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(AfterOpening(r.out), Refusal(dir.str(), mode.line));
    EXPECT_EQ(Snapshot(dir.str()), before);
  }
  lock.reset();
  ASSERT_EQ(test::RunZantor({dir.str()}).status, 0);
  ExpectAllDelivered(dir.str());
}

std::string SelfPath() {
  char buf[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

// A real run halted in the middle of its import holds the data path: a
// second run is refused and changes nothing. The first then either goes
// on to its end or is killed; after a kill the lock is gone with it.
TEST(RunLock, HeldByARunHaltedInItsMiddle) {
  for (const bool kill_it : {false, true}) {
    SCOPED_TRACE(kill_it ? "then killed" : "then continued");
    test::TempDir dir;
    MakeDataPath(dir.str());
    // Operation 150 lies well inside the import pass of this data path.
    const int pid = test::StartProgram(SelfPath(), {"zantor", dir.str()}, {"ZANTOR_STOP_AT=150"});
    // A halted run must not outlive a failing test.
    struct Reaper {
      int pid;
      bool done = false;
      ~Reaper() {
        if (!done) {
          kill(pid, SIGKILL);
          test::WaitProgram(pid);
        }
      }
    } reaper{pid};
    ASSERT_EQ(test::WaitProgram(pid, true), -1) << "the first run did not halt";
    const auto before = Snapshot(dir.str());
    const test::RunResult r = test::RunZantor({dir.str(), "/W"});
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(AfterOpening(r.out), Refusal(dir.str(), "Running Import only\n"));
    EXPECT_EQ(Snapshot(dir.str()), before);

    if (kill_it) {
      kill(pid, SIGKILL);
      reaper.done = true;
      EXPECT_EQ(test::WaitProgram(pid), 128 + SIGKILL);
      EXPECT_EQ(test::RunZantor({dir.str()}).status, 0);
    } else {
      kill(pid, SIGCONT);
      reaper.done = true;
      EXPECT_EQ(test::WaitProgram(pid), 0);
    }
    ExpectAllDelivered(dir.str());
  }
}

// ZANTOR.LCK deleted or replaced while a run holds it lets no second run
// in: the run holds its data path directory as well.
TEST(RunLock, DeletingOrReplacingTheLockFileLetsNoSecondRunIn) {
  for (const bool replace : {false, true}) {
    SCOPED_TRACE(replace ? "replaced" : "deleted");
    test::TempDir dir;
    MakeDataPath(dir.str());
    const int pid = test::StartProgram(SelfPath(), {"zantor", dir.str()}, {"ZANTOR_STOP_AT=150"});
    struct Reaper {
      int pid;
      ~Reaper() {
        kill(pid, SIGKILL);
        test::WaitProgram(pid);
      }
    } reaper{pid};
    ASSERT_EQ(test::WaitProgram(pid, true), -1) << "the first run did not halt";
    ASSERT_EQ(unlink((dir / "ZANTOR.LCK").c_str()), 0);
    if (replace) test::WriteFile(dir / "ZANTOR.LCK", "");
    const auto before = Snapshot(dir.str());
    const test::RunResult r = test::RunZantor({dir.str(), "/W"});
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(AfterOpening(r.out), Refusal(dir.str(), "Running Import only\n"));
    EXPECT_EQ(Snapshot(dir.str()), before);
  }
}

// Runs zantor on `dir` as a user that may read the data path but write
// nothing in it: as root, as nobody; otherwise with every write permission
// taken away for the run.
// Run as root, the test runs the gateway as the user nobody, who may enter
// only directories every user may enter: the clone (root's home, a
// private temporary directory) may be none of them. This place, under
// /tmp, holds a copy of the gateway (its own libraries are linked in) and
// the test's data paths, readable by every user and writable by root only.
class NobodysPlace {
 public:
  NobodysPlace() {
    std::string name = "/tmp/zantor-nobody.XXXXXX";
    if (mkdtemp(name.data()) == nullptr) {
      why_ = "cannot make a directory under /tmp: " + std::string(strerror(errno));
      return;
    }
    root_ = name;
    chmod(root_.c_str(), 0755);
    for (const char* dir : {"/", "/tmp"}) {
      struct stat st;
      if (stat(dir, &st) != 0 || (st.st_mode & S_IXOTH) == 0) {
        why_ = std::string(dir) + " may not be entered by every user";
        return;
      }
    }
    std::error_code error;
    fs::copy_file(ZANTOR_BIN, root_ + "/zantor", error);
    if (error) {
      why_ = "cannot copy the gateway to " + root_ + ": " + error.message();
      return;
    }
    chmod((root_ + "/zantor").c_str(), 0755);
  }
  ~NobodysPlace() {
    std::error_code ignored;
    if (!root_.empty()) fs::remove_all(root_, ignored);
  }
  NobodysPlace(const NobodysPlace&) = delete;
  NobodysPlace& operator=(const NobodysPlace&) = delete;

  // Why the gateway cannot be run as nobody; empty when it can.
  const std::string& why() const { return why_; }
  std::string Binary() const { return root_ + "/zantor"; }
  // A new data path directory nobody may enter and read.
  std::string NewDataPath() {
    std::string dir = root_ + "/data" + std::to_string(++paths_);
    fs::create_directories(dir);
    chmod(dir.c_str(), 0755);
    return dir;
  }

 private:
  std::string root_;
  std::string why_;
  int paths_ = 0;
};

test::RunResult RunWithoutWriteAccess(const std::string& dir, const NobodysPlace* place) {
  if (place != nullptr) {
    test::RunOptions options;
    options.env = {std::string("TZ=") + test::kRunZone};
    return test::RunCaptured(
        "/usr/bin/setpriv",
        {"--reuid=65534", "--regid=65534", "--clear-groups", place->Binary(), dir}, options);
  }
  std::vector<fs::path> all{dir};
  for (const auto& e : fs::recursive_directory_iterator(dir)) all.push_back(e.path());
  for (const fs::path& p : all) {
    fs::permissions(p, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
  }
  test::RunResult r = test::RunZantor({dir});
  for (const fs::path& p : all) fs::permissions(p, fs::perms::owner_write, fs::perm_options::add);
  return r;
}

// A run that may not write the data path is no "another run": it names the
// file it could not make or change, as it is on disk, with the system's
// reason, and changes nothing. As root the gateway runs as nobody, from a
// place nobody can reach.
TEST(RunLock, WithoutWriteAccessTheRunSaysPermissionDenied) {
  std::unique_ptr<NobodysPlace> place;
  if (geteuid() == 0) {
    if (access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "no setpriv";
    place = std::make_unique<NobodysPlace>();
    if (!place->why().empty()) {
      GTEST_SKIP() << "the gateway cannot be run as nobody: " << place->why();
    }
  }
  for (const bool lock_there : {false, true}) {
    SCOPED_TRACE(lock_there ? "with ZANTOR.LCK" : "without ZANTOR.LCK");
    test::TempDir temp;
    const std::string dir = place ? place->NewDataPath() : temp.str();
    MakeDataPath(dir);
    fs::remove(dir + "/ZANTOR.LCK");
    if (lock_there) test::WriteFile(dir + "/ZANTOR.LCK", "");
    const auto before = Snapshot(dir);
    const test::RunResult r = RunWithoutWriteAccess(dir, place.get());
    EXPECT_EQ(r.status, 255);
    const std::string out = AfterOpening(r.out);
    if (!lock_there) {
      EXPECT_EQ(out, "Running Import then Export\nCan't lock " + dir + "/ZANTOR.LCK" +
                         ": Permission denied\n");
    } else {
      EXPECT_EQ(out.find("another run"), std::string::npos) << out;
      EXPECT_NE(out.find("Can't write to " + dir + "/echo1/"), std::string::npos) << out;
      // Every error names a file of the data path and the reason.
      size_t lines = 0;
      for (size_t at = out.find("Can't "); at != std::string::npos;
           at = out.find("Can't ", at + 1)) {
        const std::string line = out.substr(at, out.find('\n', at) - at);
        EXPECT_NE(line.find(" " + dir + "/"), std::string::npos) << line;
        EXPECT_TRUE(line.size() > 19 && line.substr(line.size() - 19) == ": Permission denied")
            << line;
        ++lines;
      }
      EXPECT_GT(lines, 0u);
    }
    EXPECT_EQ(Snapshot(dir), before);
  }
}

// FIDO.NET of the data path made to name a tosser's busy file.
std::string NameTosserLock(const std::string& dir) {
  std::string busy = dir + "/crashmail.prefs.busy";
  test::WriteFile(dir + "/FIDO.NET", test::ReadFile(dir + "/FIDO.NET") + "TOSSER_LOCK: " + busy +
                                         "\nTOSSER_WAIT: 1\n");
  return busy;
}

// While the tosser's busy file is there the run waits, then changes nothing
// and ends with status 4; once it is gone the run works.
TEST(TosserLock, WhileTheTosserRunsTheGatewayChangesNothing) {
  test::TempDir dir;
  MakeDataPath(dir.str());
  const std::string busy = NameTosserLock(dir.str());
  test::WriteFile(busy, "");
  test::WriteFile(dir / "ZANTOR.LCK", "");  // as an earlier run left it
  const auto before = Snapshot(dir.str());
  const test::RunResult r = test::RunZantor({dir.str()});
  EXPECT_EQ(r.status, 4);
  EXPECT_EQ(AfterOpening(r.out), "Running Import then Export\n" + UpperCaseWarnings(dir.str()) +
                                     "The tosser is busy: " + busy +
                                     " is still there after 1 seconds; nothing done\n");
  EXPECT_EQ(Snapshot(dir.str()), before);
  fs::remove(busy);
  EXPECT_EQ(test::RunZantor({dir.str()}).status, 0);
  EXPECT_FALSE(fs::exists(busy));
  ExpectAllDelivered(dir.str());
}

// A run holds the busy file, marked as its own, so the tosser waits; killed
// with it held, it leaves the file, and the next run removes it and works.
TEST(TosserLock, ARunKilledHoldingTheBusyFileBlocksNothing) {
  test::TempDir dir;
  MakeDataPath(dir.str());
  const std::string busy = NameTosserLock(dir.str());
  const int pid = test::StartProgram(SelfPath(), {"zantor", dir.str()}, {"ZANTOR_STOP_AT=150"});
  ASSERT_EQ(test::WaitProgram(pid, true), -1) << "the first run did not halt";
  EXPECT_EQ(test::ReadFile(busy), "ZANTOR " + std::to_string(pid) + " " + dir.str() + "\n");
  kill(pid, SIGKILL);
  EXPECT_EQ(test::WaitProgram(pid), 128 + SIGKILL);
  const test::RunResult r = test::RunZantor({dir.str()});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(
      AfterOpening(r.out).rfind("Running Import then Export\n" + UpperCaseWarnings(dir.str()) +
                                    busy + " left by an earlier run: removed\n",
                                0),
      0u)
      << r.out;
  EXPECT_FALSE(fs::exists(busy));
  ExpectAllDelivered(dir.str());
}

}  // namespace
}  // namespace zantor
