// The MSGID serials: handed out in order from blocks reserved durably in
// ZANTOR.MID, never twice, however a run ends, and never below the clock.
#include "export/msgid_serials.h"

#include <gtest/gtest.h>

#include <set>

#include "core/error.h"
#include "tests/doubles/fault_platform.h"
#include "tests/doubles/memory_platform.h"

namespace zantor {
namespace {

constexpr int64_t kClock = 1798272000;  // 2026-12-26 UTC
constexpr const char* kFile = "/data/ZANTOR.MID";

std::string Le32(uint32_t v) {
  std::string s;
  for (int i = 0; i < 4; ++i) s += static_cast<char>(v >> (8 * i) & 0xFF);
  return s;
}

class SerialsTest : public ::testing::Test {
 protected:
  SerialsTest() {
    sys_.AddDir("/data");
    sys_.SetNow(kClock);
  }
  MemoryPlatform sys_;
};

TEST_F(SerialsTest, BlocksFromTheClockInOrderAndTheFileAheadOfEveryOneUsed) {
  MsgidSerials serials(sys_, "/data", NameCase::kUpper);
  EXPECT_EQ(serials.Next(), static_cast<uint32_t>(kClock));
  EXPECT_EQ(sys_.FileBytes(kFile), Le32(kClock + kSerialBlock));
  for (uint32_t i = 1; i < kSerialBlock; ++i) EXPECT_EQ(serials.Next(), kClock + i);
  // The next block follows at once, reserved first.
  EXPECT_EQ(serials.Next(), kClock + kSerialBlock);
  EXPECT_EQ(sys_.FileBytes(kFile), Le32(kClock + int64_t{2} * kSerialBlock));
  EXPECT_FALSE(sys_.HasFile("/data/ZANTOR.MI$"));
}

// Each run starts after what the runs before it reserved, used or not,
// however fast they came one after the other.
TEST_F(SerialsTest, RunsNeverRepeatASerial) {
  std::set<uint32_t> seen;
  for (int run = 0; run < 20; ++run) {
    MsgidSerials serials(sys_, "/data", NameCase::kUpper);
    for (int m = 0; m < run * 30; ++m) {
      EXPECT_TRUE(seen.insert(serials.Next()).second) << "run " << run;
    }
  }
}

TEST_F(SerialsTest, StartsAtTheClockOrTheFileWhicheverIsAhead) {
  struct Case {
    const char* what;
    std::string file;  // "" for none
    uint32_t first;
  } cases[] = {
      {"no file", "", static_cast<uint32_t>(kClock)},
      {"file behind the clock", Le32(1000), static_cast<uint32_t>(kClock)},
      {"file ahead of the clock", Le32(kClock + 5000), kClock + 5000},
      {"file of the wrong size", Le32(kClock + 5000) + "x", static_cast<uint32_t>(kClock)},
      {"empty file", std::string(), static_cast<uint32_t>(kClock)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryPlatform sys;
    sys.AddDir("/data");
    sys.SetNow(kClock);
    if (!c.file.empty() || std::string(c.what) == "empty file") sys.AddFile(kFile, c.file);
    MsgidSerials serials(sys, "/data", NameCase::kUpper);
    EXPECT_EQ(serials.Next(), c.first);
    EXPECT_EQ(sys.FileBytes(kFile), Le32(c.first + kSerialBlock));
  }
}

// A pass that says how many serials it needs reserves them with one
// durable write; the block stays within its bounds, and the next run starts
// after it.
TEST_F(SerialsTest, ExpectedCountIsReservedAtOnce) {
  struct Case {
    uint32_t expected;
    uint32_t block;
  } cases[] = {
      {0, kSerialBlock},
      {100, kSerialBlock},
      {10000, 10000},
      {kSerialBlockMost + 1, kSerialBlockMost},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    MemoryPlatform sys;
    sys.AddDir("/data");
    sys.SetNow(kClock);
    MsgidSerials serials(sys, "/data", NameCase::kUpper);
    serials.Expect(c.expected);
    EXPECT_EQ(serials.Next(), static_cast<uint32_t>(kClock));
    EXPECT_EQ(sys.FileBytes(kFile), Le32(kClock + c.block));
    for (uint32_t i = 1; i < c.block; ++i) serials.Next();
    EXPECT_EQ(sys.FileBytes(kFile), Le32(kClock + c.block)) << "no second reservation";
    MsgidSerials next_run(sys, "/data", NameCase::kUpper);
    EXPECT_EQ(next_run.Next(), kClock + c.block);
  }
}

// A reservation that cannot be made durable hands out nothing and stops the
// run; the serials of the block before it are not used again afterwards.
TEST_F(SerialsTest, FailedReservationHandsOutNothing) {
  for (Op op : {Op::kCreate, Op::kWrite, Op::kSync, Op::kRename}) {
    SCOPED_TRACE(static_cast<int>(op));
    MemoryPlatform mem;
    mem.AddDir("/data");
    mem.SetNow(kClock);
    FaultPlatform sys(mem);
    MsgidSerials serials(sys, "/data", NameCase::kUpper);
    const uint32_t first = serials.Next();
    for (uint32_t i = 1; i < kSerialBlock; ++i) serials.Next();
    sys.FailNthOf(op, 1);
    try {
      serials.Next();
      ADD_FAILURE() << "no error";
    } catch (const FatalError& e) {
      EXPECT_EQ(e.message().rfind("Can't write to /data", 0), 0u) << e.message();
    }
    sys.ClearFaults();
    EXPECT_EQ(mem.FileBytes(kFile), Le32(first + kSerialBlock));
    MsgidSerials next_run(sys, "/data", NameCase::kUpper);
    EXPECT_EQ(next_run.Next(), first + kSerialBlock);
  }
}

}  // namespace
}  // namespace zantor
