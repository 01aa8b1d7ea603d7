// Counting and failing chosen operations of a wrapped platform.
#include <gtest/gtest.h>

#include <functional>

#include "tests/doubles/fault_platform.h"
#include "tests/doubles/memory_platform.h"

namespace zantor {
namespace {

// A memory platform behind a FaultPlatform, with one operation of each kind
// ready to run, each on its own file so that a failed one leaves the others
// able to succeed.
struct Rig {
  // One operation to try. run maps each call's own kind of result to true for success and false
  // for failure, so tests can compare it with a plain bool; op is the kind the call must be
  // counted under.
  struct Step {
    Op op;
    std::function<bool()> run;
  };

  // The steps capture this, so those of a copied rig would still act on the original's file and
  // platforms.
  Rig(const Rig&) = delete;
  Rig() {
    for (const char* name : {"a", "b", "c", "d", "e"}) {
      mem.AddFile(std::string("/d/") + name + ".msg", "x");
    }
    // Opened through faults, not mem, so the handle's own calls are counted too; this open is
    // itself operation 1.
    file = faults.Open("/d/a.msg", OpenMode::kReadWrite);
    // The order matters: the write puts one byte over the "x", so Size() is 1 whether or not it
    // succeeded, and the close comes last because earlier steps use the file.
    steps = {
        {Op::kWrite, [this] { return file->Write("y", 1); }},
        {Op::kSeek, [this] { return file->Seek(0); }},
        {Op::kRead,
         [this] {
           char c;
           // Zero bytes at the end of the file still count as success, so a failed seek before
           // this doesn't fail the read as well.
           return file->Read(&c, 1) >= 0;
         }},
        {Op::kStat, [this] { return file->Size() == 1; }},
        {Op::kSync, [this] { return file->Sync(); }},
        {Op::kOpen, [this] { return faults.Open("/d/b.msg", OpenMode::kRead) != nullptr; }},
        {Op::kCreate,
         [this] { return faults.Open("/d/new.msg", OpenMode::kCreateNew) != nullptr; }},
        {Op::kStat, [this] { return faults.Stat("/d/b.msg").exists; }},
        {Op::kStat, [this] { return faults.SameFile("/d/b.msg", "/D/B.MSG"); }},
        {Op::kSetMode, [this] { return faults.SetMode("/d/b.msg", 0600); }},
        {Op::kRename,
         [this] { return faults.RenameNoReplace("/d/c.msg", "/d/c2.msg") == RenameResult::kOk; }},
        {Op::kRename, [this] { return faults.Rename("/d/d.msg", "/d/d2.msg"); }},
        {Op::kDelete, [this] { return faults.Delete("/d/e.msg"); }},
        {Op::kScan, [this] { return !faults.ScanMsg("/d").empty(); }},
        {Op::kLock, [this] { return faults.TryLock("/d/ZANTOR.LCK") != nullptr; }},
        {Op::kSync, [this] { return faults.SyncDir("/d"); }},
        {Op::kSync, [this] { return faults.SyncFileSystems({"/d"}) == FlushResult::kOk; }},
        {Op::kClose, [this] { return file->Close(); }},
    };
  }

  // Declared before its wrapper and the open file, so it is destroyed after both.
  MemoryPlatform mem;
  FaultPlatform faults{mem};
  std::unique_ptr<File> file;
  std::vector<Step> steps;
};

class FaultTest : public ::testing::Test, protected Rig {};

TEST_F(FaultTest, CountsEveryOperation) {
  EXPECT_EQ(faults.Count(), 1);  // the open in SetUp
  for (const Step& s : steps) EXPECT_TRUE(s.run()) << OpName(s.op);
  // The rig's open plus the 18 steps.
  EXPECT_EQ(faults.Count(), 19);
  // The counts add up to 19 as well. Size, Stat and SameFile make up the three kStat; Sync,
  // SyncDir and SyncFileSystems the three kSync.
  struct Case {
    Op op;
    int64_t count;
  } cases[] = {{Op::kOpen, 2}, {Op::kCreate, 1},  {Op::kRead, 1},   {Op::kWrite, 1}, {Op::kSeek, 1},
               {Op::kSync, 3}, {Op::kRename, 2},  {Op::kDelete, 1}, {Op::kScan, 1},  {Op::kStat, 3},
               {Op::kLock, 1}, {Op::kSetMode, 1}, {Op::kClose, 1}};
  for (const Case& c : cases) EXPECT_EQ(faults.CountOf(c.op), c.count) << OpName(c.op);
  EXPECT_FALSE(faults.Failed());
}

// The walk a gateway test makes: fail each operation in turn, once.
TEST_F(FaultTest, FailNthFailsExactlyThatOperation) {
  for (size_t n = 1; n <= steps.size(); ++n) {
    SCOPED_TRACE(::testing::Message() << "operation " << n);
    // A new rig each round, since the steps use up their files: c.msg can be renamed away only
    // once.
    Rig fresh;
    // Counted from this call, not from the rig's open: n = 1 fails steps[0], the write.
    fresh.faults.FailNth(static_cast<int64_t>(n));
    for (size_t i = 0; i < fresh.steps.size(); ++i) {
      EXPECT_EQ(fresh.steps[i].run(), i + 1 != n) << OpName(fresh.steps[i].op);
    }
    EXPECT_EQ(fresh.faults.Failed(), fresh.steps[n - 1].op);
  }
}

TEST_F(FaultTest, FailedOperationsChangeNothing) {
  faults.FailAll(Op::kWrite);
  faults.FailAll(Op::kDelete);
  faults.FailAll(Op::kRename);
  faults.FailAll(Op::kCreate);
  EXPECT_FALSE(file->Write("y", 1));
  EXPECT_FALSE(faults.Delete("/d/b.msg"));
  EXPECT_EQ(faults.RenameNoReplace("/d/c.msg", "/d/z.msg"), RenameResult::kError);
  EXPECT_EQ(faults.Open("/d/new.msg", OpenMode::kTruncate), nullptr);
  // b.msg exists, yet the append open is refused as a create: the kind follows the mode, not
  // whether the file is there.
  EXPECT_EQ(faults.Open("/d/b.msg", OpenMode::kAppend), nullptr);
  std::vector<std::string> expected = {"/d/a.msg", "/d/b.msg", "/d/c.msg", "/d/d.msg", "/d/e.msg"};
  EXPECT_EQ(mem.ListFiles(), expected);
  EXPECT_EQ(mem.FileBytes("/d/a.msg"), "x");
  EXPECT_EQ(mem.FileBytes("/d/b.msg"), "x");
}

TEST_F(FaultTest, FailNthOfOneKind) {
  auto f = faults.Open("/d/p1.net", OpenMode::kAppend);
  ASSERT_NE(f, nullptr);
  // The seek in between doesn't count towards the two, and the fault is spent after one failure: A
  // passes, B fails, C passes.
  faults.FailNthOf(Op::kWrite, 2);
  EXPECT_TRUE(f->Write("A", 1));
  EXPECT_TRUE(f->Seek(0));
  EXPECT_FALSE(f->Write("B", 1));
  EXPECT_TRUE(f->Write("C", 1));
  EXPECT_EQ(faults.Failed(), Op::kWrite);
  // C lands after A despite the seek to 0, because the file was opened for append.
  EXPECT_EQ(mem.FileBytes("/d/p1.net"), "AC");
}

TEST_F(FaultTest, FailAllUntilCleared) {
  faults.FailAll(Op::kOpen);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(faults.Open("/d/b.msg", OpenMode::kRead), nullptr);
  EXPECT_NE(faults.Open("/d/new.msg", OpenMode::kTruncate), nullptr);  // a create, not an open
  EXPECT_EQ(faults.Failed(), Op::kOpen);
  // Drops the standing fault and the record of the last failure together.
  faults.ClearFaults();
  EXPECT_FALSE(faults.Failed());
  EXPECT_NE(faults.Open("/d/b.msg", OpenMode::kRead), nullptr);
}

TEST_F(FaultTest, FixedClock) {
  mem.SetNow(100);
  EXPECT_EQ(faults.Now(), 100);
  // Until a time is set on the wrapper, it answers with the clock of the platform beneath.
  faults.SetNow(636545167);
  EXPECT_EQ(faults.Now(), 636545167);
}

}  // namespace
}  // namespace zantor
