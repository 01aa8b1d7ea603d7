// Dry runs (-n): a data path with mail both ways, a log and a tosser's busy
// file. In-process on files in memory with a fixed clock, the run through
// the overlay leaves in it exactly the files a real run leaves on disk, and
// prints the real run's listing; with the built zantor on a temporary
// directory, nothing of the data path changes (names, sizes, bytes, modes,
// times) and the real run afterwards lists what the dry run listed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "driver/run.h"
#include "platform/overlay_platform.h"
#include "tests/doubles/memory_platform.h"
#include "tests/support/export_fixtures.h"
#include "tests/support/support.h"

namespace zantor {
namespace {

namespace fs = std::filesystem;
using test::StoredMsg;

constexpr int64_t kNow = 636545167;  // 04 Mar 90  05:06:07 EST
const std::string kFirstLine = "Dry run: this is what a run would do now; nothing is written\n";

// The data path under `root`: one echomail area and the mail area, each
// with a message to import, and an outbound packet with a post and a mail.
void BothWays(const std::string& root,
              const std::function<void(const std::string&, const std::string&)>& put) {
  put(root + "/FIDO.NET",
      test::ExportConfig({"LOG: " + root + "/zantor.log 3", "TOSSER_LOCK: " + root + "/tosser.busy",
                          "SUB: 12 1234 " + root + "/echo ECHO Y", "MAIL: " + root + "/netmail"}));
  put(root + "/BBSDATA.NET", test::ExportNodeList());
  StoredMsg echo;
  echo.from = "Ken Wood";
  echo.to = "All";
  echo.subject = "Echo news";
  echo.date = "21 Dec 89  20:15:00";
  echo.text = "Hello echo\r";
  put(root + "/echo/1.msg", echo.Build());
  StoredMsg mail;
  mail.from = "Tom Hart";
  mail.to = "Sysop";
  mail.subject = "Netmail";
  mail.date = "22 Dec 89  07:30:00";
  mail.orig_net = 100;
  mail.orig_node = 9;
  mail.dest_net = 100;
  mail.dest_node = 5;
  mail.text = "Hi sysop\r";
  put(root + "/netmail/1.msg", mail.Build());
  put(root + "/s7.NET", test::Post(12, "Post title", "Post body\r\n") +
                            test::Mail("ken wood of 1:100/9", "Mail title", "Mail body\r\n"));
}

// The dry run's last lines for BothWays under `root`: every file by name.
std::string WouldMake(const std::string& root) {
  std::string lines;
  for (const char* made :
       {"made P1.NET", "made ZANTOR.DAT", "made ZANTOR.MID", "changed echo/1.msg",
        "made echo/2.msg", "changed netmail/1.msg", "made netmail/2.msg", "changed s7.NET"}) {
    const std::string_view m = made;
    const bool changed = m.starts_with("changed");
    lines += std::string(changed ? "  would change " : "  would make ") + root + "/" +
             std::string(m.substr(m.find(' ') + 1)) + "\n";
  }
  return lines;
}

void BothWaysInMemory(MemoryPlatform& mem) {
  mem.SetNow(kNow);
  BothWays("/d",
           [&mem](const std::string& path, const std::string& bytes) { mem.AddFile(path, bytes); });
}

std::string BytesThrough(Platform& sys, const std::string& path) {
  std::unique_ptr<File> f = sys.Open(path, OpenMode::kRead);
  if (!f) return "<absent>";
  std::string out;
  char buf[4096];
  for (int64_t n; (n = f->Read(buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
  return out;
}

std::map<std::string, std::string> FilesOf(const MemoryPlatform& mem) {
  std::map<std::string, std::string> files;
  for (const std::string& path : mem.ListFiles()) files[path] = mem.FileBytes(path);
  return files;
}

TEST(DryRun, OverlayHoldsWhatARealRunWrites) {
  MemoryPlatform real;
  BothWaysInMemory(real);
  const std::map<std::string, std::string> before = FilesOf(real);
  ASSERT_EQ(RunMain(real, {"zantor", "/d"}), 0) << real.Console();
  const std::map<std::string, std::string> after = FilesOf(real);

  MemoryPlatform dry;
  BothWaysInMemory(dry);
  OverlayPlatform overlay(dry);
  ASSERT_EQ(RunMain(overlay, {"zantor", "/d"}), 0) << dry.Console();

  EXPECT_EQ(dry.Console(), real.Console());
  EXPECT_EQ(FilesOf(dry), before);
  std::vector<std::string> changed, removed;
  for (const auto& [path, bytes] : after) {
    // The lock file alone is not made: a dry run locks what is there.
    if (path == "/d/ZANTOR.LCK") continue;
    EXPECT_EQ(BytesThrough(overlay, path), bytes) << path;
    if (before.count(path) == 0 || before.at(path) != bytes) changed.push_back(path);
  }
  for (const auto& [path, bytes] : before) {
    if (after.count(path) == 0) removed.push_back(path);
  }
  EXPECT_FALSE(overlay.Stat("/d/ZANTOR.LCK").exists);
  // Mail both ways, the statistics, the log: all the run writes is there.
  EXPECT_GE(changed.size(), 8u);
  EXPECT_EQ(overlay.Written(), changed);
  EXPECT_EQ(overlay.Removed(), removed);
  for (const char* dir : {"/d", "/d/echo", "/d/netmail"}) {
    std::vector<std::string> names = real.ListNames(dir);
    std::erase(names, "ZANTOR.LCK");
    EXPECT_EQ(overlay.ListNames(dir), names) << dir;
  }
}

TEST(DryRun, ListsARunsListingBetweenItsOwnLines) {
  MemoryPlatform real;
  BothWaysInMemory(real);
  ASSERT_EQ(RunMain(real, {"zantor", "/d"}), 0);
  struct Case {
    std::vector<std::string> args;
    bool quiet;
  };
  for (const Case& c :
       {Case{{"zantor", "-n", "/d"}, false}, Case{{"zantor", "/d", "--dry-run"}, false},
        Case{{"zantor", "-qn", "/d"}, true}}) {
    SCOPED_TRACE(c.args[1]);
    MemoryPlatform dry;
    BothWaysInMemory(dry);
    const std::map<std::string, std::string> before = FilesOf(dry);
    EXPECT_EQ(RunMain(dry, c.args), 0);
    const std::string last =
        "Dry run: nothing was written; a run would have made or changed 8 files and removed 0:\n" +
        WouldMake("/d");
    const std::string quiet_listing =
        "Import: 2 Messages, 33 Bytes in 2 areas\nExport: 2 Messages, 52 Bytes in 2 areas\n";
    EXPECT_EQ(dry.Console(), kFirstLine + (c.quiet ? quiet_listing : real.Console()) + last);
    EXPECT_EQ(FilesOf(dry), before);
  }
}

// What the run does to a message it cannot send, a dry run says it would
// do: a post of a sub no area takes, mail to a plain name.
TEST(DryRun, SaysWhatItWouldKeepAndReturn) {
  MemoryPlatform mem;
  BothWaysInMemory(mem);
  mem.AddFile("/d/s7.NET", test::Post(99, "Nowhere", "No area\r\n") +
                               test::Mail("ken wood", "No address", "Mail body\r\n"));
  ASSERT_EQ(RunMain(mem, {"zantor", "-n", "/d"}), 0) << mem.Console();
  const std::string out = mem.Console();
  EXPECT_NE(out.find("1 Messages would be kept in /d/DEAD.NET, 0 dropped\n"), std::string::npos)
      << out;
  EXPECT_NE(out.find("  no FidoNet address: not sent, would be returned to N1234 U5\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("  would make /d/DEAD.NET\n"), std::string::npos) << out;
  EXPECT_EQ(out.find(" Messages kept in "), std::string::npos) << out;
  EXPECT_EQ(out.find("not sent, returned"), std::string::npos) << out;
}

// A real run that holds the data path keeps a dry run out, as it keeps out
// another run; a dry run holding it keeps a real run out, not another dry run.
TEST(DryRun, SharesTheDataPathOnlyWithReaders) {
  MemoryPlatform mem;
  BothWaysInMemory(mem);
  {
    std::unique_ptr<Lock> running = mem.TryLock("/d");
    EXPECT_EQ(RunMain(mem, {"zantor", "-n", "/d"}), 3);
  }
  std::unique_ptr<Lock> reading = mem.TryLockShared("/d");
  mem.ClearConsole();
  EXPECT_EQ(RunMain(mem, {"zantor", "-n", "/d"}), 0) << mem.Console();
  EXPECT_EQ(RunMain(mem, {"zantor", "/d"}), 3);
}

// The built zantor on a temporary directory.

struct FileState {
  std::string bytes;
  uintmax_t size = 0;
  int64_t mtime_ns = 0;
  unsigned mode = 0;
  bool operator==(const FileState&) const = default;
};

std::map<std::string, FileState> Tree(const std::string& root) {
  std::map<std::string, FileState> tree;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(root)) {
    struct stat st;
    EXPECT_EQ(lstat(e.path().c_str(), &st), 0);
    FileState s;
    s.size = e.is_regular_file() ? e.file_size() : 0;
    s.bytes = e.is_regular_file() ? test::ReadFile(e.path()) : "<dir>";
    s.mtime_ns = st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec;
    s.mode = st.st_mode;
    tree[fs::relative(e.path(), root).string()] = s;
  }
  return tree;
}

// The listing without its times (start time and elapsed time vary).
std::string Timeless(const std::string& out) {
  static const std::regex kTimes(
      "(Mon|Tue|Wed|Thu|Fri|Sat|Sun) [A-Z][a-z]{2} [0-9]{2} [0-9:]{8} [0-9]{4}\n|"
      "Total time: [0-9]+ Seconds\n");
  return std::regex_replace(out, kTimes, "");
}

void BothWaysOnDisk(const test::TempDir& dir) {
  fs::create_directories(dir / "echo");
  fs::create_directories(dir / "netmail");
  BothWays(dir.str(), test::WriteFile);
}

const std::string kListing =
    "Zantor 1.00 - WWIV to FidoNet gateway\n"
    "\n"
    "Running Import then Export\n"
    "\n"
    "\n"
    "Importing...\n"
    "Sub 12:\n"
    "Date       Time     Size  To            From\n" +
    test::kTildeLine + "21 Dec 89  20:15:00    23 All           Ken Wood\n" + test::kTildeLine +
    "1 Messages, 23 Bytes\n"
    "\n"
    "Mail:\n"
    "Date       Time     Size  To            From\n" +
    test::kTildeLine + "22 Dec 89  07:30:00    10 Sysop         Tom Hart OF 100/9\n" +
    test::kTildeLine +
    "1 Messages, 10 Bytes\n"
    "\n"
    "Exporting...\n"
    "Loading bbsdata - 2 Entrys\n"
    "Sub 12:\n" +
    test::kListingHead + "04 Mar 90  05:06:07    26 N1234 U5      All\n" + test::kTildeLine +
    "1 Messages, 26 Bytes\n"
    "\n"
    "Mail:\n" +
    test::kListingHead + "04 Mar 90  05:06:07    26 N1234 U5      KEN WOOD of 100/9\n" +
    test::kTildeLine + "1 Messages, 26 Bytes\n\n";

TEST(DryRunE2e, ChangesNothingAndListsWhatTheRunThenDoes) {
  test::TempDir dir;
  BothWaysOnDisk(dir);
  const std::map<std::string, FileState> before = Tree(dir.str());
  // The data path's files a second older than now, so that a write within
  // the same second as the set-up would show.
  sleep(1);
  const test::RunResult dry = test::RunZantor({"-n", dir.str()});
  EXPECT_EQ(dry.status, 0);
  EXPECT_EQ(Tree(dir.str()), before);
  EXPECT_EQ(Timeless(dry.out),
            kFirstLine + kListing +
                "Dry run: nothing was written; a run would have made or changed 8 files and "
                "removed 0:\n" +
                WouldMake(dir.str()));

  const test::RunResult run = test::RunZantor({dir.str()});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(Timeless(run.out), kListing);
  // The real run did change the data path, as many files as the dry run
  // said: all but the lock file and the log, which a dry run never makes.
  const std::map<std::string, FileState> after = Tree(dir.str());
  int changed = 0;
  for (const auto& [name, state] : after) {
    if (name == "ZANTOR.LCK" || name == "zantor.log" || state.bytes == "<dir>") continue;
    if (before.count(name) == 0 || before.at(name).bytes != state.bytes) ++changed;
  }
  EXPECT_EQ(changed, 8);
  EXPECT_TRUE(after.count("zantor.log"));
}

TEST(DryRunE2e, ARealRunHoldingTheDataPathKeepsItOut) {
  test::TempDir dir;
  BothWaysOnDisk(dir);
  const int fd = open(dir.str().c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
  const std::map<std::string, FileState> before = Tree(dir.str());
  const test::RunResult dry = test::RunZantor({"-n", dir.str()});
  close(fd);
  EXPECT_EQ(dry.status, 3) << dry.out;
  EXPECT_EQ(Tree(dir.str()), before);
}

}  // namespace
}  // namespace zantor
