// The MSGID serials: handed out in order from blocks reserved durably in
// ZANTOR.MID, never twice, however a run ends, and never below the clock.
#include "export/msgid_serials.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "core/error.h"
#include "formats/serials_record.h"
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

// The file as a run writes it.
std::string Stored(int64_t end) {
  return EncodeSerials(static_cast<uint32_t>(end));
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
  EXPECT_EQ(sys_.FileBytes(kFile), Stored(kClock + kSerialBlock));
  for (uint32_t i = 1; i < kSerialBlock; ++i) EXPECT_EQ(serials.Next(), kClock + i);
  // The next block follows at once, reserved first.
  EXPECT_EQ(serials.Next(), kClock + kSerialBlock);
  EXPECT_EQ(sys_.FileBytes(kFile), Stored(kClock + int64_t{2} * kSerialBlock));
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
      {"file behind the clock", Stored(1000), static_cast<uint32_t>(kClock)},
      {"file ahead of the clock", Stored(kClock + 5000), kClock + 5000},
      {"file of the earlier form", Le32(kClock + 7000), kClock + 7000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryPlatform sys;
    sys.AddDir("/data");
    sys.SetNow(kClock);
    if (!c.file.empty()) sys.AddFile(kFile, c.file);
    MsgidSerials serials(sys, "/data", NameCase::kUpper);
    EXPECT_EQ(serials.Next(), c.first);
    EXPECT_EQ(sys.FileBytes(kFile), Stored(c.first + kSerialBlock));
  }
}

// A file there that does not decode hands out no serial: it is kept as it
// is, and the run stops (a guess could repeat a serial of a run that ran
// ahead of the clock).
TEST_F(SerialsTest, DamagedFileHandsOutNothing) {
  const std::string whole = Stored(kClock + 5000);
  std::vector<std::string> damaged = {"", whole + "x", "ZMI2"};
  for (size_t n = 1; n < whole.size(); ++n) damaged.push_back(whole.substr(0, n));
  for (size_t bit = 0; bit < 8 * whole.size(); bit += 5) {
    std::string flipped = whole;
    flipped[bit / 8] = static_cast<char>(flipped[bit / 8] ^ (1 << (bit % 8)));
    damaged.push_back(flipped);
  }
  for (const std::string& bytes : damaged) {
    if (bytes.size() == 4 && bytes != "ZMI2") continue;  // the earlier form
    SCOPED_TRACE(testing::Message() << bytes.size() << " bytes");
    MemoryPlatform sys;
    sys.AddDir("/data");
    sys.SetNow(kClock);
    sys.AddFile(kFile, bytes);
    MsgidSerials serials(sys, "/data", NameCase::kUpper);
    try {
      serials.Next();
      ADD_FAILURE() << "a serial handed out";
    } catch (const FatalError& e) {
      EXPECT_EQ(e.status(), 255);
      EXPECT_EQ(e.message(), std::string(kFile) +
                                 " does not decode: kept, and the pass that needs it not run; "
                                 "zantor-dump " +
                                 kFile + " shows it\n");
    }
    EXPECT_EQ(sys.FileBytes(kFile), bytes);
  }
}

// A run that finds no file starts above what is still in use, when that is
// ahead of the clock; a file there is trusted without a look at the areas.
TEST_F(SerialsTest, LostFileStartsAboveTheSerialsStillInUse) {
  int looked = 0;
  auto in_use = [&looked] {
    ++looked;
    return static_cast<uint32_t>(kClock + 9000);
  };
  {
    MsgidSerials serials(sys_, "/data", NameCase::kUpper);
    serials.FloorWhenLost(in_use);
    EXPECT_EQ(serials.Next(), kClock + 9000);
    for (uint32_t i = 1; i <= kSerialBlock; ++i) serials.Next();
  }
  EXPECT_EQ(looked, 1);
  MsgidSerials next_run(sys_, "/data", NameCase::kUpper);
  next_run.FloorWhenLost(in_use);
  EXPECT_EQ(next_run.Next(), kClock + 9000 + int64_t{2} * kSerialBlock);
  EXPECT_EQ(looked, 1);
}

// The serials in use: the gateway's own MSGID lines, under any of its
// addresses, at the head of each stored message of the directories.
TEST_F(SerialsTest, SerialsInUseAreThoseOfTheGatewaysAddresses) {
  const auto msg = [](const std::string& kludges) {
    return std::string(190, 'h') + kludges + "text";
  };
  sys_.AddDir("/echo");
  sys_.AddDir("/mail");
  sys_.AddFile("/echo/1.MSG", msg("\x01MSGID: 1:100/5 6b2c5a00\r\n"));
  sys_.AddFile("/echo/2.MSG", msg("\x01MSGID: 1:100/55 ffffff00\r\n"));  // another system
  sys_.AddFile("/echo/3.MSG", msg("\x01MSGID: 1:100/5 7b2c5a0\r\n"));    // not 8 digits
  sys_.AddFile("/mail/1.MSG", msg("\x01TOPT 2\r\n\x01MSGID: 2:200/1 6B2C5A07\r\n"));
  sys_.AddFile("/mail/2.msg.ZANTOR.EX$", msg("\x01MSGID: 2:200/1 7b2c5a07\r\n"));
  EXPECT_EQ(SerialsInUse(sys_, {"/echo", "/mail", "/none"}, {"1:100/5", "2:200/1"}), 0x6b2c5a08u);
  EXPECT_EQ(SerialsInUse(sys_, {"/echo"}, {"1:100/5"}), 0x6b2c5a01u);
  EXPECT_EQ(SerialsInUse(sys_, {"/echo"}, {"3:1/1"}), 0u);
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
    EXPECT_EQ(sys.FileBytes(kFile), Stored(kClock + c.block));
    for (uint32_t i = 1; i < c.block; ++i) serials.Next();
    EXPECT_EQ(sys.FileBytes(kFile), Stored(kClock + c.block)) << "no second reservation";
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
    EXPECT_EQ(mem.FileBytes(kFile), Stored(first + kSerialBlock));
    MsgidSerials next_run(sys, "/data", NameCase::kUpper);
    EXPECT_EQ(next_run.Next(), first + kSerialBlock);
  }
}

}  // namespace
}  // namespace zantor
