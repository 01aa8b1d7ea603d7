// One run at a time: a run that finds the data path's lock taken, by the
// test process or by a real run halted in its middle, prints one line and
// ends with status 3 without touching a file; the lock goes with the
// process that held it, so a run after a killed one goes through.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <map>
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

}  // namespace
}  // namespace zantor
