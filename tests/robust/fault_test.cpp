// Every file operation of a whole two-pass run, made to fail in turn: each
// create, open, read, write, seek, sync, close, rename, delete, scan, status
// query, lock and permission change. After the failed run, and again after
// a clean run that follows it, nothing is lost, torn or delivered twice
// (tests/support/robust_fixtures.h says exactly what is checked).
#include <gtest/gtest.h>

#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "driver/run.h"
#include "platform/posix_platform.h"
#include "tests/doubles/fault_platform.h"
#include "tests/support/import_fixtures.h"
#include "tests/support/robust_fixtures.h"
#include "tests/support/support.h"

namespace zantor {
namespace {

using test::CheckTraffic;
using test::Traffic;
using test::TrafficCheck;

std::string Problems(const TrafficCheck& c) {
  std::string s;
  for (const std::string& p : c.problems) s += "  " + p + "\n";
  return s;
}

bool EndsWith(const std::string& s, const std::string& end) {
  return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

// The import pass stopped at one point of delivering its packet (a failed
// rename or flush there), or one stamp not written, which leaves its
// journal for the next run.
class StopDelivery : public ForwardingPlatform {
 public:
  enum Point { kBeforePacketName, kAfterPacketName, kStampPending, kStampsNotFlushed };
  StopDelivery(Platform& base, Point point) : ForwardingPlatform(base), point_(point) {}
  RenameResult RenameNoReplace(const std::string& a, const std::string& b) override {
    if (!EndsWith(a, "ZANTOR.PKT")) return target().RenameNoReplace(a, b);
    if (point_ == kBeforePacketName) return RenameResult::kError;
    const RenameResult r = target().RenameNoReplace(a, b);
    renamed_ = r == RenameResult::kOk;
    return r;
  }
  bool SyncDir(const std::string& d) override {
    return !(point_ == kAfterPacketName && renamed_) && target().SyncDir(d);
  }
  std::unique_ptr<File> Open(const std::string& p, OpenMode m) override {
    if (point_ == kStampPending && renamed_ && m == OpenMode::kReadWrite && ++stamps_ == 3) {
      return nullptr;
    }
    return target().Open(p, m);
  }
  FlushResult SyncFileSystems(const std::vector<std::string>& d) override {
    if (point_ == kStampsNotFlushed && renamed_) return FlushResult::kFailed;
    return target().SyncFileSystems(d);
  }
  void Print(std::string_view) override {}

 private:
  Point point_;
  bool renamed_ = false;
  int stamps_ = 0;
};

const Traffic kTraffic{
    .areas = 2, .stored = 6, .outbound = 6, .kept = 2, .report_due = true, .inbound = 2};

// How a data path comes to be before the run whose operations fail.
using Setup = void (*)(const std::string& dir);

void Fresh(const std::string& dir) {
  test::MakeTrafficDataPath(dir, kTraffic);
}

// A sub area and the mail area in packets, beside stored-message areas.
const Traffic kPacketTraffic{
    .areas = 2, .stored = 4, .outbound = 6, .kept = 1, .report_due = true, .packets = true};

void FreshWithPackets(const std::string& dir) {
  test::MakeTrafficDataPath(dir, kPacketTraffic);
}

template <StopDelivery::Point point>
void Stopped(const std::string& dir) {
  test::MakeTrafficDataPath(dir, kTraffic);
  PosixPlatform posix;
  StopDelivery sys(posix, point);
  ASSERT_EQ(RunMain(sys, {"zantor", dir}), 255);
  ASSERT_TRUE(test::Exists(dir + "/ZANTOR.JNL"));
}

// Counts the operations of one run after `setup`, then makes each fail in
// turn on a fresh data path; checks after the failed run and after a clean
// run of both passes that follows.
void EveryOperationFails(const char* what, Setup setup, const std::vector<std::string>& switches,
                         const Traffic& traffic = kTraffic) {
  SCOPED_TRACE(what);
  auto args = [&](const test::TempDir& dir) {
    std::vector<std::string> a{"zantor", dir.str()};
    a.insert(a.end(), switches.begin(), switches.end());
    return a;
  };
  int64_t total = 0;
  std::map<std::string, int64_t> kinds;
  {
    test::TempDir dir;
    setup(dir.str());
    PosixPlatform posix;
    test::CapturingPlatform quiet(posix);
    FaultPlatform sys(quiet);
    ASSERT_EQ(RunMain(sys, args(dir)), 0) << quiet.out;
    const bool both = switches.empty() || switches[0] == "/FW" || switches[0] == "/WF";
    const TrafficCheck c = CheckTraffic(dir.str(), traffic, both);
    ASSERT_TRUE(c.problems.empty()) << Problems(c);
    total = sys.Count();
    for (size_t op = 0; op < kOpKinds; ++op) {
      kinds[OpName(static_cast<Op>(op))] = sys.CountOf(static_cast<Op>(op));
    }
  }
  std::string counted;
  for (const auto& [name, n] : kinds) counted += ", " + name + " " + std::to_string(n);
  std::cout << "[ faults   ] " << what << ": " << total << " operations" << counted << "\n";
  ASSERT_GT(total, 100);

  for (int64_t n = 1; n <= total; ++n) {
    test::TempDir dir;
    setup(dir.str());
    PosixPlatform posix;
    std::string trace;
    {
      test::CapturingPlatform console(posix);
      FaultPlatform sys(console);
      sys.FailNth(n);
      const int status = RunMain(sys, args(dir));
      ASSERT_TRUE(sys.Failed().has_value()) << n;
      trace = testing::PrintToString(n) + " (" + OpName(*sys.Failed()) +
              ") failed; the run printed:\n" + console.out;
      SCOPED_TRACE(trace);
      EXPECT_TRUE(status == 0 || status == 255) << status;
      const TrafficCheck c = CheckTraffic(dir.str(), traffic, false);
      EXPECT_TRUE(c.problems.empty()) << "after the failed run:\n" << Problems(c);
    }
    SCOPED_TRACE(trace);
    test::CapturingPlatform console(posix);
    ASSERT_EQ(RunMain(console, {"zantor", dir.str()}), 0) << console.out;
    const TrafficCheck c = CheckTraffic(dir.str(), traffic, true);
    EXPECT_TRUE(c.problems.empty()) << "after a clean run:\n" << Problems(c);
    if (testing::Test::HasFailure()) return;
  }
}

TEST(Faults, EveryFailingOperationOfATwoPassRunLosesNothing) {
  EveryOperationFails("import then export", Fresh, {});
  EveryOperationFails("export then import", Fresh, {"/FW"});
  EveryOperationFails("import then export, packets too", FreshWithPackets, {}, kPacketTraffic);
}

// The run after one that stopped while delivering its packet: finishing or
// discarding that delivery must hold up under a fault as well.
TEST(Faults, EveryFailingOperationOfARecoveryLosesNothing) {
  EveryOperationFails("journal, packet not named", Stopped<StopDelivery::kBeforePacketName>, {});
  EveryOperationFails("journal, packet named", Stopped<StopDelivery::kAfterPacketName>, {});
  EveryOperationFails("journal, a stamp pending", Stopped<StopDelivery::kStampPending>, {});
  EveryOperationFails("journal, stamps not flushed", Stopped<StopDelivery::kStampsNotFlushed>, {});
  EveryOperationFails("journal, packet not named, export only",
                      Stopped<StopDelivery::kBeforePacketName>, {"/F"});
}

}  // namespace
}  // namespace zantor
