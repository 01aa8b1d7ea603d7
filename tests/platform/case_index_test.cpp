// The listing cache behind case-insensitive lookups must never hide a name:
// neither one the platform itself made or removed, nor one another process
// made after the listing was taken.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/posix_platform.h"
#include "tests/support/support.h"

namespace zantor::test {
namespace {

// Directory times can be as coarse as a clock tick; let one pass.
void LetDirectoryTimeMove() {
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

TEST(CaseIndexTest, SeesOwnChangesAndForeignOnes) {
  TempDir dir;
  PosixPlatform sys;
  const std::string area = dir / "area";
  std::filesystem::create_directory(area);

  // Listed once: the name does not exist yet.
  EXPECT_EQ(sys.Resolve(area + "/NEW.MSG"), area + "/NEW.MSG");

  // Made by the platform itself, under another case.
  ASSERT_NE(sys.Open(area + "/new.msg", OpenMode::kCreateNew), nullptr);
  EXPECT_EQ(sys.Resolve(area + "/NEW.MSG"), area + "/new.msg");

  // Renamed by the platform: the old name is gone, the new one found.
  ASSERT_EQ(sys.RenameNoReplace(area + "/new.msg", area + "/two.msg"), RenameResult::kOk);
  EXPECT_EQ(sys.Resolve(area + "/NEW.MSG"), area + "/NEW.MSG");
  EXPECT_EQ(sys.Resolve(area + "/TWO.MSG"), area + "/two.msg");

  // Deleted by the platform.
  ASSERT_TRUE(sys.Delete(area + "/TWO.MSG"));
  EXPECT_EQ(sys.Resolve(area + "/TWO.MSG"), area + "/TWO.MSG");

  // Made by someone else after the listing.
  LetDirectoryTimeMove();
  WriteFile(area + "/three.msg", "x");
  EXPECT_EQ(sys.Resolve(area + "/THREE.MSG"), area + "/three.msg");

  // Removed by someone else.
  LetDirectoryTimeMove();
  std::filesystem::remove(area + "/three.msg");
  EXPECT_EQ(sys.Resolve(area + "/THREE.MSG"), area + "/THREE.MSG");
}

TEST(CaseIndexTest, ManyNewFilesKeepResolvingRight) {
  TempDir dir;
  PosixPlatform sys;
  for (int i = 1; i <= 300; ++i) {
    ASSERT_NE(sys.Open(dir / "ZANTOR.EX$", OpenMode::kTruncate), nullptr);
    ASSERT_EQ(sys.RenameNoReplace(dir / "ZANTOR.EX$", dir / (std::to_string(i) + ".MSG")),
              RenameResult::kOk);
  }
  // Every name made was the one asked for, and each is found in any case.
  EXPECT_EQ(ListDir(dir.str()).size(), 300u);
  EXPECT_EQ(sys.Resolve(dir / "150.msg"), dir / "150.MSG");
  EXPECT_FALSE(sys.Stat(dir / "ZANTOR.EX$").exists);
}

}  // namespace
}  // namespace zantor::test
