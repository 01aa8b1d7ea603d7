// The listing cache behind case-insensitive lookups must never hide a name:
// neither one the platform itself made or removed, nor one another process
// made after the listing was taken.
#include "platform/case_index.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <set>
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

// Names equal but for case (made by others: the platform itself resolves a
// new name to the variant there): the first in byte order wins, and removing
// it hands the look-up to the next one, never to a name that is gone.
TEST(CaseIndexTest, VariantsOfOneNameFollowRemovals) {
  TempDir dir;
  PosixPlatform sys;
  for (const char* name : {"b.MSG", "a.MSG", "B.msg"}) WriteFile(dir / name, "x");
  EXPECT_EQ(sys.Resolve(dir / "B.MSG"), dir / "B.msg");
  EXPECT_EQ(sys.Resolve(dir / "A.MSG"), dir / "a.MSG");
  ASSERT_TRUE(sys.Delete(dir / "B.msg"));
  EXPECT_EQ(sys.Resolve(dir / "B.MSG"), dir / "b.MSG");
  // Replaced by a rename, a name stays one name.
  ASSERT_NE(sys.Open(dir / "tmp", OpenMode::kCreateNew), nullptr);
  ASSERT_TRUE(sys.Rename(dir / "tmp", dir / "B.MSG"));
  EXPECT_EQ(ListDir(dir.str()), (std::vector<std::string>{"a.MSG", "b.MSG"}));
  ASSERT_TRUE(sys.Delete(dir / "b.MSG"));
  EXPECT_EQ(sys.Resolve(dir / "B.MSG"), dir / "B.MSG");
  // A variant made by someone else comes before the one found.
  LetDirectoryTimeMove();
  WriteFile(dir / "A.msg", "x");
  EXPECT_EQ(sys.Resolve(dir / "a.msg"), dir / "A.msg");
  ASSERT_NE(sys.Open(dir / "A.MSG", OpenMode::kTruncate), nullptr);
  EXPECT_EQ(ListDir(dir.str()), (std::vector<std::string>{"A.msg", "a.MSG"}));
}

// The hash set under the cache, against std::multiset on random work with
// many equal values and runs that wrap around the table's end.
TEST(HashMultisetTest, AgreesWithMultiset) {
  std::mt19937 random(7);
  HashMultiset set;
  std::multiset<uint32_t> model;
  for (int step = 0; step < 200000; ++step) {
    const auto h = static_cast<uint32_t>(1 + random() % 3000);
    if (random() % 3 == 0) {
      set.EraseOne(h);
      auto it = model.find(h);
      if (it != model.end()) model.erase(it);
    } else {
      set.Insert(h);
      model.insert(h);
    }
    if (step % 1000 == 0) {
      for (uint32_t v = 1; v <= 3000; ++v) {
        ASSERT_EQ(set.Contains(v), model.count(v) != 0) << "step " << step << " value " << v;
      }
    }
  }
  EXPECT_EQ(set.size(), model.size());
  while (!model.empty()) {
    set.EraseOne(*model.begin());
    model.erase(model.begin());
  }
  EXPECT_EQ(set.size(), 0u);
  for (uint32_t v = 1; v <= 3000; ++v) EXPECT_FALSE(set.Contains(v));
}

}  // namespace
}  // namespace zantor::test
