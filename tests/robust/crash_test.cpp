// The gateway killed with SIGKILL at spread points of a run over a large
// data path, then run again to its end: nothing is lost, torn or delivered
// twice in either direction. CI kills a few hundred messages' run at a few dozen
// points; ZANTOR_CRASH_FULL=1 kills a run of thousands at well over a
// hundred.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/robust_fixtures.h"
#include "tests/support/support.h"

namespace zantor {
namespace {

using test::CheckTraffic;
using test::Traffic;
using test::TrafficCheck;

std::string SelfPath() {
  char buf[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

std::string Problems(const TrafficCheck& c) {
  std::string s;
  for (const std::string& p : c.problems) s += "  " + p + "\n";
  return s;
}

// `points` kill points spread evenly from the first operation to the last,
// and the moments around the first and the last rename of each kind of
// temporary file (the journal, the packet, a stamp, an exported message,
// the statistics): just before it, and just after, when the next step (a
// stamp, a mark) is still to come.
std::vector<long> KillPoints(long total, int points, const std::string& renames) {
  std::set<long> at;
  for (int p = 0; p < points; ++p) at.insert(1 + static_cast<long>(p) * (total - 1) / (points - 1));
  std::map<std::string, std::pair<long, long>> first_last;
  std::istringstream in(renames);
  long k;
  std::string from;
  while (in >> k >> from) {
    // "13.MSG.ZANTOR.EX$" and "14.MSG.ZANTOR.EX$" are of one kind.
    const std::string name = from.substr(from.rfind('/') + 1);
    const std::string kind = name.substr(name.find('.') + 1);
    auto [it, fresh] = first_last.try_emplace(kind, k, k);
    if (!fresh) it->second.second = k;
  }
  for (const auto& [kind, ks] : first_last) {
    for (long r : {ks.first, ks.second}) {
      at.insert(r);
      if (r < total) at.insert(r + 1);
    }
  }
  return std::vector<long>(at.begin(), at.end());
}

TEST(Crash, KilledAnywhereAndRunAgainLosesNothing) {
  const bool full = std::getenv("ZANTOR_CRASH_FULL") != nullptr;
  const Traffic traffic =
      full ? Traffic{.areas = 5, .stored = 3000, .outbound = 1500, .kept = 20, .report_due = true}
           : Traffic{.areas = 3, .stored = 300, .outbound = 150, .kept = 3, .report_due = true};
  const int points = full ? 120 : 30;
  const std::string self = SelfPath();
  ASSERT_FALSE(self.empty());
  test::TempDir root;

  // One run through, counting its operations and noting its renames.
  long total = 0;
  std::vector<long> at;
  {
    const std::string dir = root / "count";
    test::MakeTrafficDataPath(dir, traffic);
    const std::string count_file = root / "operations", renames = root / "renames";
    ASSERT_EQ(test::RunProgram(self, {"zantor", dir},
                               {"ZANTOR_KILL_AT=0", "ZANTOR_OP_COUNT=" + count_file,
                                "ZANTOR_RENAMES=" + renames}),
              0);
    total = std::atol(test::ReadFile(count_file).c_str());
    const TrafficCheck c = CheckTraffic(dir, traffic, true);
    ASSERT_TRUE(c.problems.empty()) << Problems(c);
    at = KillPoints(total, points, test::ReadFile(renames));
    std::filesystem::remove_all(dir);
  }
  ASSERT_GT(total, points);

  int killed = 0, lost = 0, duplicates = 0;
  for (const long k : at) {
    SCOPED_TRACE(testing::Message() << "killed at operation " << k << " of " << total);
    const std::string dir = root / ("at" + std::to_string(k));
    test::MakeTrafficDataPath(dir, traffic);
    ASSERT_EQ(test::RunProgram(self, {"zantor", dir}, {"ZANTOR_KILL_AT=" + std::to_string(k)}),
              128 + SIGKILL);
    ++killed;
    TrafficCheck c = CheckTraffic(dir, traffic, false);
    EXPECT_TRUE(c.problems.empty()) << "after the kill:\n" << Problems(c);

    const test::RunResult again = test::RunZantor({dir});
    ASSERT_EQ(again.status, 0) << again.out;
    c = CheckTraffic(dir, traffic, true);
    EXPECT_TRUE(c.problems.empty()) << "after running again:\n" << Problems(c);
    lost += traffic.stored - c.stored_delivered + traffic.outbound - c.outbound_written +
            traffic.kept - c.kept;
    duplicates += c.duplicates;
    if (HasFailure()) break;
    std::filesystem::remove_all(dir);
  }
  std::cout << "[ crash    ] " << traffic.stored + traffic.outbound + traffic.kept << " messages, "
            << total << " operations a run, " << killed << " kill points, " << lost
            << " messages lost, " << duplicates << " written twice\n";
  EXPECT_EQ(lost, 0);
  EXPECT_EQ(duplicates, 0);
}

TEST(Crash, KilledThenScannedByTheTosserLosesAndDoublesNothing) {
  const Traffic traffic{.areas = 3, .stored = 60, .outbound = 150};
  const std::string self = SelfPath();
  ASSERT_FALSE(self.empty());
  test::TempDir root;
  long total = 0;
  std::vector<long> at;
  {
    const std::string dir = root / "count";
    test::MakeTrafficDataPath(dir, traffic);
    const std::string count_file = root / "operations", renames = root / "renames";
    ASSERT_EQ(test::RunProgram(self, {"zantor", dir, "/F"},
                               {"ZANTOR_KILL_AT=0", "ZANTOR_OP_COUNT=" + count_file,
                                "ZANTOR_RENAMES=" + renames}),
              0);
    total = std::atol(test::ReadFile(count_file).c_str());
    at = KillPoints(total, 10, test::ReadFile(renames));
    std::filesystem::remove_all(dir);
  }
  int scanned = 0, lost = 0, duplicates = 0;
  for (const long k : at) {
    SCOPED_TRACE(testing::Message() << "killed at operation " << k << " of " << total);
    const std::string dir = root / ("at" + std::to_string(k));
    test::MakeTrafficDataPath(dir, traffic);
    ASSERT_EQ(
        test::RunProgram(self, {"zantor", dir, "/F"}, {"ZANTOR_KILL_AT=" + std::to_string(k)}),
        128 + SIGKILL);
    // The tosser scans before the next run: it sends and deletes every
    // file the gateway exported.
    const test::TakenFiles taken = test::TakeExported(dir, traffic);
    scanned += !taken.areas.empty();
    const test::RunResult again = test::RunZantor({dir, "/F"});
    ASSERT_EQ(again.status, 0) << again.out;
    test::PutBack(dir, taken);
    // Only the export ran: the stored messages wait for an import.
    test::TrafficCheck c = CheckTraffic(dir, traffic, false);
    std::vector<std::string> problems;
    for (const std::string& p : c.problems) {
      if (p.rfind("OUT ", 0) == 0 || p.find("s1.NET") != std::string::npos) problems.push_back(p);
    }
    c.problems = problems;
    EXPECT_TRUE(c.problems.empty()) << "after the scan and the next run:\n" << Problems(c);
    EXPECT_EQ(c.outbound_written, traffic.outbound);
    lost += traffic.outbound - c.outbound_written;
    duplicates += c.duplicates;
    if (HasFailure()) break;
    std::filesystem::remove_all(dir);
  }
  std::cout << "[ crash    ] " << traffic.outbound << " messages out, " << at.size()
            << " kill points, " << scanned << " scans that took files, " << lost
            << " messages lost, " << duplicates << " written twice\n";
  EXPECT_GT(scanned, 0);
  EXPECT_EQ(lost, 0);
  EXPECT_EQ(duplicates, 0);
}

}  // namespace
}  // namespace zantor
