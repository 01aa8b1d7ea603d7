// Case-insensitive, DOS-style path resolution on both platforms.
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "tests/platform/sandbox.h"

namespace zantor::test {
namespace {

// Checks that a path written DOS style, with backslashes and any letter case, is matched component
// by component against the names that exist, on the posix and memory platforms alike. SetUp plants
// lower-case names and one directory with three spellings of the same name through the sandbox,
// which stores them exactly as given. The parameterized tests then send differently spelled paths
// through Resolve and the file operations, while the PosixResolve tests change the working
// directory and go back before they compare.
class ResolveTest : public BothPlatforms {
 protected:
  void SetUp() override {
    box().AddFile("fido.net", "config");
    box().AddFile("p1.net", "");
    box().AddDir("home/bbs/fido/echo1");
    box().AddFile("dup/readme", "");
    box().AddFile("dup/README", "");
    box().AddFile("dup/ReadMe", "");
  }
};
ZANTOR_ON_BOTH_PLATFORMS(ResolveTest);

TEST_P(ResolveTest, ResolvesEachComponent) {
  struct Case {
    const char* path;
    const char* expected;
  } cases[] = {
      {"fido.net", "fido.net"},
      {"FIDO.NET", "fido.net"},                                    // existing case variant
      {"P1.NET", "p1.net"},                                        // a new P1.NET is the old p1.net
      {"HOME/BBS/FIDO/ECHO1", "home/bbs/fido/echo1"},              // stored upper-cased
      {"HOME/BBS/FIDO/ECHO1/7.MSG", "home/bbs/fido/echo1/7.MSG"},  // new name as built
      {"HOME\\BBS\\fido\\Echo1", "home/bbs/fido/echo1"},           // backslashes
      {"dup/README", "dup/README"},                                // exact match wins
      {"DUP/readme", "dup/readme"},
      {"DUP/Readme", "dup/README"},            // first in byte order among the others
      {"NOSUCH/FIDO.NET", "NOSUCH/FIDO.NET"},  // the rest of the path stays as written
      {"home/NEW/FIDO.NET", "home/NEW/FIDO.NET"},
  };
  // DUP/Readme matches none of the three spellings exactly, so byte order decides: README comes
  // before ReadMe because 'E' (0x45) sorts before 'e' (0x65), and both come before readme.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(sys().Resolve(at(c.path)), at(c.expected));
  }
}

TEST_P(ResolveTest, WholeAbsolutePathUpperCased) {
  // Upper-cases the sandbox root as well, so the directories above the scratch area must also be
  // matched.
  std::string upper = at("home/bbs/fido/echo1");
  // The unsigned char parameter matters: toupper is undefined for a negative char value.
  std::transform(upper.begin(), upper.end(), upper.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  EXPECT_EQ(sys().Resolve(upper), at("home/bbs/fido/echo1"));
}

// Every operation resolves its own paths.
TEST_P(ResolveTest, EveryOperationResolves) {
  box().AddFile("area/1.msg", "one");
  Platform& p = sys();
  auto f = p.Open(at("AREA/1.MSG"), OpenMode::kRead);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(ReadAll(*f), "one");
  EXPECT_TRUE(p.Stat(at("Area/1.Msg")).regular);
  EXPECT_TRUE(p.SameFile(at("AREA/1.MSG"), at("area/1.msg")));
  EXPECT_TRUE(p.SetMode(at("AREA/1.MSG"), 0600));
  EXPECT_EQ(p.ScanMsg(at("AREA")).size(), 1u);
  EXPECT_TRUE(p.SyncDir(at("AREA")));
  // The target does not exist yet: its directory resolves to area, but the new name keeps its
  // upper case.
  EXPECT_EQ(p.RenameNoReplace(at("AREA/1.MSG"), at("AREA/2.MSG")), RenameResult::kOk);
  EXPECT_TRUE(box().HasFile("area/2.MSG"));
  EXPECT_TRUE(p.Rename(at("AREA/2.MSG"), at("AREA/3.MSG")));
  EXPECT_TRUE(box().HasFile("area/3.MSG"));
  EXPECT_NE(p.TryLock(at("AREA/3.MSG")), nullptr);
  EXPECT_TRUE(p.Delete(at("AREA/3.msg")));
  EXPECT_FALSE(box().HasFile("area/3.MSG"));
}

TEST(PosixResolve, RelativePathStaysRelative) {
  PosixSandbox box;
  box.AddFile("data/fido.net", "");
  char old[4096];
  ASSERT_NE(getcwd(old, sizeof old), nullptr);
  ASSERT_EQ(chdir(box.root().c_str()), 0);
  std::string resolved = box.sys().Resolve("DATA\\FIDO.NET");
  std::string fresh = box.sys().Resolve("DATA/P2.NET");
  // The working directory belongs to the whole process, so it is restored before the comparisons;
  // both results are already held in strings.
  ASSERT_EQ(chdir(old), 0);
  EXPECT_EQ(resolved, "data/fido.net");
  EXPECT_EQ(fresh, "data/P2.NET");
}

// What a recovery record names: a path made absolute in the run's working
// directory, which the posix platform tells as the system has it.
TEST(PosixResolve, AbsolutePathsInTheWorkingDirectory) {
  const struct {
    const char* base;
    const char* path;
    const char* expected;
  } cases[] = {
      {"/bbs", "echo/a", "/bbs/echo/a"},
      {"/bbs", "./echo//a/", "/bbs/echo/a"},
      {"/bbs", "..\\fido\\a", "/bbs/../fido/a"},
      {"/bbs", "/data/./x", "/data/x"},
      {"/bbs", "\\data", "/data"},
      {"/", ".", "/"},
      {"", "echo/a", "echo/a"},
      {"", "/data", "/data"},
  };
  // This is text work only: "." and doubled slashes vanish, ".." stays, and an empty base leaves a
  // relative path relative.
  for (const auto& c : cases) {
    EXPECT_EQ(AbsolutePath(c.base, c.path), c.expected) << c.base << " " << c.path;
  }
  PosixSandbox box;
  char old[4096];
  ASSERT_NE(getcwd(old, sizeof old), nullptr);
  ASSERT_EQ(chdir(box.root().c_str()), 0);
  const std::string here = box.sys().WorkingDirectory();
  ASSERT_EQ(chdir(old), 0);
  // The scratch path may run through a symbolic link, which canonical resolves just as the system
  // does for its working directory.
  EXPECT_EQ(here, std::filesystem::canonical(box.root()).string());
}

}  // namespace
}  // namespace zantor::test
