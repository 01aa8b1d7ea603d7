// DEAD.NET under kills: the export pass killed at every operation of a run
// that keeps messages in DEAD.NET, then run again to its end. Every kept
// message is in DEAD.NET exactly once, after what was there before, and
// every post is exported once.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/dos_names.h"
#include "tests/support/export_fixtures.h"
#include "tests/support/robust_fixtures.h"
#include "tests/support/support.h"

namespace zantor::test {
namespace {

std::string SelfPath() {
  char buf[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

std::string Kept(const std::string& title) {
  PacketMsg m;
  m.main_type = 2;
  m.text = WwivText(title, "SYSOP #1", "Date line", "kept\r\n");
  return m.Build();
}

// A DEAD.NET that WWIV already wrote to, posts for the area and two
// messages no area takes.
struct DeadPath {
  std::string before = Kept("Earlier");
  std::string kept = Kept("Kept 1") + Kept("Kept 2");

  void Make(const std::string& dir) const {
    std::filesystem::create_directories(dir + "/echo");
    WriteFile(dir + "/FIDO.NET", ExportConfig({"SUB: 12 1 " + dir + "/echo ECHO Y"}));
    WriteFile(dir + "/BBSDATA.NET", ExportNodeList());
    WriteFile(dir + "/DEAD.NET", before);
    WriteFile(dir + "/s7.NET",
              Post(12, "P1", "a\r\n") + Kept("Kept 1") + Post(12, "P2", "b\r\n") + Kept("Kept 2"));
  }
};

int Exported(const std::string& dir) {
  int n = 0;
  for (const std::string& name : ListDir(dir + "/echo")) n += IsMsgName(name);
  return n;
}

TEST(DeadLettersCrash, KilledAnywhereEveryKeptMessageIsInDeadNetOnce) {
  const std::string self = SelfPath();
  ASSERT_FALSE(self.empty());
  TempDir root;
  const DeadPath path;
  long total = 0;
  {
    const std::string dir = root / "count";
    path.Make(dir);
    const std::string count_file = root / "operations";
    ASSERT_EQ(RunProgram(self, {"zantor", dir, "/F"},
                         {"ZANTOR_KILL_AT=0", "ZANTOR_OP_COUNT=" + count_file}),
              0);
    total = std::atol(ReadFile(count_file).c_str());
    ASSERT_EQ(ReadFile(dir + "/DEAD.NET"), path.before + path.kept);
  }
  ASSERT_GT(total, 10);
  int doubled = 0, lost = 0;
  for (long k = 1; k <= total; ++k) {
    SCOPED_TRACE(testing::Message() << "killed at operation " << k << " of " << total);
    const std::string dir = root / ("at" + std::to_string(k));
    path.Make(dir);
    const int status =
        RunProgram(self, {"zantor", dir, "/F"}, {"ZANTOR_KILL_AT=" + std::to_string(k)});
    ASSERT_TRUE(status == 128 + SIGKILL || status == 0) << status;
    const RunResult again = RunZantor({dir, "/F"});
    ASSERT_EQ(again.status, 0) << again.out;
    const std::string dead = ReadFile(dir + "/DEAD.NET");
    EXPECT_EQ(dead, path.before + path.kept);
    doubled += dead.size() > (path.before + path.kept).size();
    lost += dead.size() < (path.before + path.kept).size();
    EXPECT_EQ(Exported(dir), 2);
    EXPECT_EQ(ReadFile(dir + "/s7.NET"), "");
    EXPECT_FALSE(Exists(dir + "/ZANTOR.DNT"));
    if (HasFailure()) break;
    std::filesystem::remove_all(dir);
  }
  std::cout << "[ dead.net ] " << total << " kill points: " << lost << " lost, " << doubled
            << " doubled\n";
  EXPECT_EQ(lost + doubled, 0);
}

}  // namespace
}  // namespace zantor::test
