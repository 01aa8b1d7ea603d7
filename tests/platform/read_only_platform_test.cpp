// The read-only platform zantor-dump and the configuration check lend the
// gateway's walk: reads pass through, every change is refused and counted,
// the walk's FIDO.NET name reaches the file being shown, and what the walk
// prints stays off the console.
#include "platform/read_only_platform.h"

#include <gtest/gtest.h>

#include "tests/doubles/memory_platform.h"

namespace zantor {
namespace {

TEST(ReadOnlyPlatform, RefusesEveryChangeAndLeavesTheFilesAlone) {
  MemoryPlatform base;
  base.AddFile("/data/echo/1.MSG", "stored");
  base.AddFile("/data/setup.cfg", "NODE: 2\n");
  ReadOnlyPlatform sys(base, "/data/FIDO.NET", "/data/setup.cfg");

  for (OpenMode mode :
       {OpenMode::kReadWrite, OpenMode::kCreateNew, OpenMode::kTruncate, OpenMode::kAppend}) {
    EXPECT_EQ(sys.Open("/data/echo/1.MSG", mode), nullptr);
    EXPECT_EQ(sys.Open("/data/echo/2.MSG", mode), nullptr);
  }
  EXPECT_FALSE(sys.Rename("/data/echo/1.MSG", "/data/echo/3.MSG"));
  EXPECT_EQ(sys.RenameNoReplace("/data/echo/1.MSG", "/data/echo/3.MSG"), RenameResult::kError);
  EXPECT_FALSE(sys.Delete("/data/echo/1.MSG"));
  EXPECT_FALSE(sys.SetMode("/data/echo/1.MSG", 0600));
  EXPECT_FALSE(sys.SyncDir("/data/echo"));
  EXPECT_NE(sys.SyncFileSystems({"/data"}), FlushResult::kOk);
  EXPECT_EQ(sys.TryLock("/data/ZANTOR.LCK"), nullptr);
  std::unique_ptr<File> file = sys.Open("/data/echo/1.MSG", OpenMode::kRead);
  ASSERT_NE(file, nullptr);
  EXPECT_FALSE(file->Write("x", 1));
  char buf[16];
  EXPECT_EQ(file->Read(buf, sizeof buf), 6);
  EXPECT_TRUE(file->Close());
  EXPECT_EQ(sys.Refused(), 16);

  EXPECT_EQ(base.FileBytes("/data/echo/1.MSG"), "stored");
  EXPECT_FALSE(base.HasFile("/data/echo/2.MSG"));
  EXPECT_FALSE(base.HasFile("/data/echo/3.MSG"));
  EXPECT_FALSE(base.HasFile("/data/ZANTOR.LCK"));

  // The walk's own name for the file opens the file being shown.
  std::unique_ptr<File> config = sys.Open("/data/FIDO.NET", OpenMode::kRead);
  ASSERT_NE(config, nullptr);
  EXPECT_EQ(config->Read(buf, sizeof buf), 8);

  sys.Print("Error in FIDO.NET file Line 7\n");
  EXPECT_EQ(sys.Printed(), "Error in FIDO.NET file Line 7\n");
  EXPECT_EQ(base.Console(), "");
}

}  // namespace
}  // namespace zantor
