// The tosser's busy file: who may remove it, how long a run waits for it,
// and what the run says.
#include "core/tosser_lock.h"

#include <gtest/gtest.h>

#include <optional>

#include "core/error.h"
#include "tests/doubles/memory_platform.h"

namespace zantor {
namespace {

constexpr int64_t kNow = 1000000000;
constexpr const char* kBusy = "/fido/crashmail.prefs.busy";

std::string OwnMark(int64_t pid, const std::string& datapath) {
  return "ZANTOR " + std::to_string(pid) + " " + datapath + "\n";
}

TEST(TosserLockTest, HeldForTheRunAndRemovedAfterIt) {
  MemoryPlatform sys;
  sys.AddDir("/fido");
  sys.SetNow(kNow);
  {
    std::unique_ptr<TosserLock> lock = TosserLock::Take(sys, kBusy, "/data", 10);
    EXPECT_EQ(sys.FileBytes(kBusy), OwnMark(MemoryPlatform::kOwnPid, "/data"));
  }
  EXPECT_FALSE(sys.HasFile(kBusy));
  EXPECT_EQ(sys.Console(), "");
  EXPECT_EQ(sys.Now(), kNow);  // no wait
}

// What a run does with a busy file it finds, by who made it.
// A memory platform works in /.
using InRoot = MemoryPlatform;

TEST(TosserLockTest, ABusyFileFoundIsRemovedOnlyWhenARunOfTheGatewayLeftIt) {
  const struct {
    const char* name;
    std::string bytes;
    int64_t age;
    std::optional<int64_t> alive;  // another process that runs
    bool removed;                  // else the run waits, then gives up
    std::string warning;
  } cases[] = {
      {"left by a killed run on this data path", OwnMark(77, "/data"), 5, 77, true, ""},
      {"left by a dead run on another data path", OwnMark(77, "/other"), 5, std::nullopt, true, ""},
      {"held by a live run on another data path", OwnMark(77, "/other"), 5, 77, false, ""},
      // A run given the data path written otherwise, whose process id now
      // belongs to another process: still this data path's leftover.
      {"left by a run given data/", OwnMark(77, "/data/"), 5, 77, true, ""},
      {"left by a run given //data/./", OwnMark(77, "//data/./"), 5, 77, true, ""},
      {"left by a run given the relative data", OwnMark(77, "data"), 5, 77, true, ""},
      {"held by a live run on a relative other", OwnMark(77, "other/"), 5, 77, false, ""},
      {"the tosser's", "1234\n", 5, std::nullopt, false, ""},
      {"the tosser's, empty", "", 5, std::nullopt, false, ""},
      {"the tosser's, old", "", 7200, std::nullopt, false,
       "Warning: /fido/crashmail.prefs.busy is 7200 seconds old; if the tosser is not running, "
       "remove it\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    InRoot sys;
    sys.SetNow(kNow);
    sys.AddFile(kBusy, c.bytes);
    sys.SetModTime(kBusy, kNow - c.age);
    if (c.alive) sys.SetAlive(*c.alive, true);
    if (c.removed) {
      std::unique_ptr<TosserLock> lock = TosserLock::Take(sys, kBusy, "/data", 30);
      EXPECT_EQ(sys.Console(), std::string(kBusy) + " left by an earlier run: removed\n");
      EXPECT_EQ(sys.FileBytes(kBusy), OwnMark(MemoryPlatform::kOwnPid, "/data"));
      continue;
    }
    try {
      TosserLock::Take(sys, kBusy, "/data", 30);
      ADD_FAILURE() << "taken";
    } catch (const FatalError& e) {
      EXPECT_EQ(e.status(), kExitTosserBusy);
      EXPECT_EQ(e.message(), std::string("The tosser is busy: ") + kBusy +
                                 " is still there after 30 seconds; nothing done\n");
    }
    EXPECT_EQ(sys.Console(), c.warning);
    EXPECT_EQ(sys.FileBytes(kBusy), c.bytes);
    EXPECT_EQ(sys.Now(), kNow + 30);
  }
}

// The mark names the data path in one spelling, however it was given.
TEST(TosserLockTest, TheMarkNamesTheDataPathInOneSpelling) {
  for (const char* given : {"/data", "/data/", "//data/.", "data", "./data/"}) {
    SCOPED_TRACE(given);
    InRoot sys;
    sys.AddDir("/fido");
    sys.AddDir("/data");
    std::unique_ptr<TosserLock> lock = TosserLock::Take(sys, kBusy, given, 10);
    EXPECT_EQ(sys.FileBytes(kBusy), OwnMark(MemoryPlatform::kOwnPid, "/data"));
  }
}

// A tosser that finishes while the run waits lets it go on.
class FinishingTosser : public MemoryPlatform {
 public:
  void Pause(int64_t milliseconds) override {
    MemoryPlatform::Pause(milliseconds);
    if (Now() >= kNow + 3) Delete(kBusy);
  }
};

TEST(TosserLockTest, ARunWaitsForTheTosserToFinish) {
  FinishingTosser sys;
  sys.SetNow(kNow);
  sys.AddFile(kBusy, "");
  std::unique_ptr<TosserLock> lock = TosserLock::Take(sys, kBusy, "/data", 30);
  EXPECT_EQ(sys.Now(), kNow + 3);
  EXPECT_EQ(sys.FileBytes(kBusy), OwnMark(MemoryPlatform::kOwnPid, "/data"));
}

// A busy file that changed hands is not the run's to remove.
TEST(TosserLockTest, ABusyFileNoLongerTheRunsStays) {
  MemoryPlatform sys;
  sys.AddDir("/fido");
  {
    std::unique_ptr<TosserLock> lock = TosserLock::Take(sys, kBusy, "/data", 10);
    sys.AddFile(kBusy, "1234\n");
  }
  EXPECT_EQ(sys.FileBytes(kBusy), "1234\n");
}

}  // namespace
}  // namespace zantor
