// The import journal a killed run leaves: the next run finishes it from any
// working directory (relative area directories keep meaning what they
// meant for the killed run), and a journal damaged since is never trusted:
// it is kept, nothing is imported or stamped, and the run ends with 255.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/import_fixtures.h"
#include "tests/support/robust_fixtures.h"
#include "tests/support/support.h"

namespace zantor {
namespace {

using test::ReadFile;
using test::Stamped;

std::string SelfPath() {
  char buf[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

const char* const kTexts[] = {"The quick brown fox\r", "jumps over\r", "the lazy\r", "dog\r"};

std::string StoredFile(int i) {
  test::StoredMsg m;
  m.subject = "Fox " + std::to_string(i);
  m.text = kTexts[i];
  return m.Build();
}

std::string MsgPath(const std::string& data, int i) {
  return data + "/echo/" + std::to_string(i + 1) + ".MSG";
}

// A data path whose one area is the relative directory "echo", holding
// four stored messages to import.
void MakeDataPath(const std::string& data) {
  test::WriteFile(data + "/FIDO.NET",
                  "NODE: 1\nLOCAL: 1234\nFZONE: 1\nFNET: 100\nFNODE: 5\nSUB: 12 7 echo ECHO N\n");
  for (int i = 0; i < 4; ++i) test::WriteFile(MsgPath(data, i), StoredFile(i));
}

class KilledImport : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(self.empty());
    // One run through from the data path, its renames noted: the kill
    // comes right after the packet takes its name, before any stamp.
    const std::string count = root / "count", renames = root / "renames";
    MakeDataPath(count);
    ASSERT_EQ(test::RunProgram(self, {"zantor", ".", "/W"},
                               {"ZANTOR_KILL_AT=0", "ZANTOR_RENAMES=" + renames}, count),
              0);
    std::istringstream in(ReadFile(renames));
    long k = 0;
    std::string from;
    while (in >> k >> from) {
      if (from.find("ZANTOR.PKT") != std::string::npos) kill_at = k + 1;
    }
    ASSERT_GT(kill_at, 0);
  }

  // A fresh data path, its import killed after the packet's rename.
  void Kill() {
    MakeDataPath(data);
    ASSERT_EQ(test::RunProgram(self, {"zantor", ".", "/W"},
                               {"ZANTOR_KILL_AT=" + std::to_string(kill_at)}, data),
              128 + SIGKILL);
    ASSERT_TRUE(test::Exists(data + "/P1.NET"));
    ASSERT_TRUE(test::Exists(data + "/ZANTOR.JNL"));
    for (int i = 0; i < 4; ++i) ASSERT_EQ(ReadFile(MsgPath(data, i)), StoredFile(i));
  }

  const std::string self = SelfPath();
  test::TempDir root;
  const std::string data = root / "data";
  long kill_at = 0;
};

// Cron starts the next run from another directory, with the data path by
// its absolute name: the journal's absolute paths find the four files, so
// they are stamped, and none is imported again.
TEST_F(KilledImport, NextRunFromAnotherDirectoryStampsAndImportsNothingTwice) {
  Kill();
  const std::string packet = ReadFile(data + "/P1.NET");
  const test::RunResult r = test::RunZantor({data, "/W"}, "/");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("Import of an earlier run finished: 4 files stamped for P1.NET\n"),
            std::string::npos)
      << r.out;
  for (int i = 0; i < 4; ++i) EXPECT_EQ(ReadFile(MsgPath(data, i)), Stamped(StoredFile(i), 1234));
  EXPECT_FALSE(test::Exists(data + "/ZANTOR.JNL"));
  const test::RunResult again = test::RunZantor({".", "/W"}, data);
  EXPECT_EQ(again.status, 0) << again.out;
  EXPECT_EQ(ReadFile(data + "/P1.NET"), packet);
  EXPECT_FALSE(test::Exists(data + "/P2.NET"));
}

// A journal damaged after it took its name stops the import: exit 255,
// one line naming it, the journal kept as it is, no stored message changed
// (not a flipped letter of a text copy written into one), nothing
// imported twice, in this run or the next.
TEST_F(KilledImport, DamagedJournalIsKeptAndNothingIsImportedOrStamped) {
  const struct {
    const char* what;
    std::string (*damage)(const std::string&);
  } cases[] = {
      {"cut by one byte", [](const std::string& j) { return j.substr(0, j.size() - 1); }},
      {"a bit flipped in a text copy",
       [](const std::string& journal) {
         std::string j = journal;
         j[j.find("The quick") + 4] ^= 0x20;  // "The Quick"
         return j;
       }},
      {"a bit flipped in a number",
       [](const std::string& journal) {
         std::string j = journal;
         j[j.find("STAMP 1234 ") + 11] ^= 0x01;  // the first digit of a size
         return j;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(data);
    Kill();
    const std::string packet = ReadFile(data + "/P1.NET");
    const std::string damaged = c.damage(ReadFile(data + "/ZANTOR.JNL"));
    test::WriteFile(data + "/ZANTOR.JNL", damaged);
    for (int run = 0; run < 2; ++run) {
      const test::RunResult r = test::RunZantor({".", "/W"}, data);
      EXPECT_EQ(r.status, 255) << r.out;
      EXPECT_NE(r.out.find("./ZANTOR.JNL does not decode: kept, and the pass that needs it not "
                           "run; zantor-dump ./ZANTOR.JNL shows it\n"),
                std::string::npos)
          << r.out;
      EXPECT_EQ(ReadFile(data + "/ZANTOR.JNL"), damaged);
      for (int i = 0; i < 4; ++i) EXPECT_EQ(ReadFile(MsgPath(data, i)), StoredFile(i));
      EXPECT_EQ(ReadFile(data + "/P1.NET"), packet);
      EXPECT_FALSE(test::Exists(data + "/P2.NET"));
    }
  }
}

}  // namespace
}  // namespace zantor
