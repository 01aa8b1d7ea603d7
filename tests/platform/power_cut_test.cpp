// The power-cut double: after the power goes, a file holds what was synced
// of it and a directory the names it had at its last sync; with tearing, a
// write not synced leaves a prefix of itself in whole sectors.
#include <gtest/gtest.h>

#include <set>

#include "tests/doubles/memory_platform.h"
#include "tests/doubles/power_cut_platform.h"

namespace zantor::test {
namespace {

void Put(Platform& sys, const std::string& path, const std::string& bytes, bool sync) {
  std::unique_ptr<File> f = sys.Open(path, OpenMode::kCreateNew);
  ASSERT_TRUE(f);
  ASSERT_TRUE(f->Write(bytes.data(), static_cast<int64_t>(bytes.size())));
  if (sync) {
    ASSERT_TRUE(f->Sync());
  }
  ASSERT_TRUE(f->Close());
}

TEST(PowerCut, OnlyWhatWasSyncedSurvives) {
  MemoryPlatform mem;
  mem.AddDir("/d");
  mem.AddFile("/d/old", "old bytes");
  mem.AddFile("/d/gone", "deleted, not synced");
  PowerCutPlatform sys(mem, 0);
  Put(sys, "/d/synced", "data and entry synced", true);
  Put(sys, "/d/entry-only", "never synced", false);
  ASSERT_TRUE(sys.SyncDir("/d"));
  Put(sys, "/d/data-only", "entry never synced", true);
  {
    std::unique_ptr<File> f = sys.Open("/d/old", OpenMode::kReadWrite);
    ASSERT_TRUE(f->Seek(4) && f->Write("new!!", 5) && f->Close());
  }
  ASSERT_TRUE(sys.Rename("/d/synced", "/d/renamed"));
  ASSERT_TRUE(sys.Delete("/d/gone"));
  sys.PowerOn();
  EXPECT_EQ(mem.ListFiles(),
            (std::vector<std::string>{"/d/entry-only", "/d/gone", "/d/old", "/d/synced"}));
  EXPECT_EQ(mem.FileBytes("/d/synced"), "data and entry synced");
  EXPECT_EQ(mem.FileBytes("/d/entry-only"), "");
  EXPECT_EQ(mem.FileBytes("/d/old"), "old bytes");
  EXPECT_EQ(mem.FileBytes("/d/gone"), "deleted, not synced");
}

TEST(PowerCut, AFlushOfTheFileSystemsSyncsEverything) {
  MemoryPlatform mem;
  mem.AddDir("/d");
  PowerCutPlatform sys(mem, 0);
  Put(sys, "/d/a", "a", false);
  ASSERT_EQ(sys.SyncFileSystems({"/d"}), FlushResult::kOk);
  Put(sys, "/d/b", "b", false);
  sys.PowerOn();
  EXPECT_EQ(mem.ListFiles(), (std::vector<std::string>{"/d/a"}));
  EXPECT_EQ(mem.FileBytes("/d/a"), "a");
}

// From the cut on, nothing reaches the wrapped platform.
TEST(PowerCut, NothingAfterTheCut) {
  MemoryPlatform mem;
  mem.AddDir("/d");
  PowerCutPlatform sys(mem, 3);
  {
    std::unique_ptr<File> f = sys.Open("/d/a", OpenMode::kCreateNew);
    ASSERT_TRUE(f && f->Write("a", 1));
    EXPECT_FALSE(f->Close());  // the third operation: cut
  }
  EXPECT_TRUE(sys.Off());
  EXPECT_EQ(sys.Open("/d/b", OpenMode::kCreateNew), nullptr);
  EXPECT_FALSE(sys.Delete("/d/a"));
  EXPECT_FALSE(mem.HasFile("/d/b"));
  sys.PowerOn();
  EXPECT_EQ(mem.ListFiles(), std::vector<std::string>{});
}

// A torn write keeps whole sectors from its start: over synced bytes, a
// prefix of 0, 1, 2 or 3 of the sectors it spans, never bytes of a later
// sector without the earlier ones.
TEST(PowerCut, TearingKeepsAPrefixInWholeSectors) {
  std::set<size_t> kept;
  for (uint32_t seed = 1; seed <= 40; ++seed) {
    MemoryPlatform mem;
    mem.AddDir("/d");
    mem.AddFile("/d/f", std::string(1024, 'o'));
    PowerCutPlatform sys(mem, 0, seed);
    {
      std::unique_ptr<File> f = sys.Open("/d/f", OpenMode::kReadWrite);
      ASSERT_TRUE(f->Seek(300) && f->Write(std::string(1000, 'n').data(), 1000) && f->Close());
    }
    sys.PowerOn();
    const std::string bytes = mem.FileBytes("/d/f");
    const size_t n = bytes.find_last_of('n') == std::string::npos ? 0 : bytes.find_last_of('n') + 1;
    kept.insert(n);
    EXPECT_EQ(bytes.substr(0, 300), std::string(300, 'o'));
    if (n > 0) {
      EXPECT_EQ(bytes.substr(300, n - 300), std::string(n - 300, 'n'));
    }
    EXPECT_EQ(bytes.substr(n), std::string(std::max<size_t>(1024, n) - n, 'o')) << n;
  }
  EXPECT_EQ(kept, (std::set<size_t>{0, 512, 1024, 1300}));
}

}  // namespace
}  // namespace zantor::test
