// The gateway killed with SIGKILL at spread points of a run over a large
// data path, then run again to its end: nothing is lost, torn or delivered
// twice in either direction. CI kills a few hundred messages' run at a few dozen
// points; ZANTOR_CRASH_FULL=1 kills a run of thousands at well over a
// hundred.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <functional>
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

// What the kills of one enumeration did: each data path killed, checked,
// run again to its end and checked again.
struct KillTally {
  int killed = 0;
  int lost = 0;
  int duplicates = 0;
};

using MakeDataPath = std::function<void(const std::string&)>;
using CheckDataPath = std::function<TrafficCheck(const std::string&, const Traffic&, bool)>;

// Kills a run of a fresh data path (made by `make` under `root`) at each
// operation of `at`, then runs the gateway again to its end; `check` looks
// at the data path after the kill and after the second run. Stops at the
// first failure.
void KillAtEachAndRunAgain(const std::string& self, const test::TempDir& root,
                           const std::vector<long>& at, long total, const Traffic& traffic,
                           const MakeDataPath& make, const CheckDataPath& check, KillTally& tally) {
  for (const long k : at) {
    SCOPED_TRACE(testing::Message() << "killed at operation " << k << " of " << total);
    const std::string dir = root / ("at" + std::to_string(k));
    make(dir);
    ASSERT_EQ(test::RunProgram(self, {"zantor", dir}, {"ZANTOR_KILL_AT=" + std::to_string(k)}),
              128 + SIGKILL);
    ++tally.killed;
    TrafficCheck c = check(dir, traffic, false);
    EXPECT_TRUE(c.problems.empty()) << "after the kill:\n" << Problems(c);
    const test::RunResult again = test::RunZantor({dir});
    ASSERT_EQ(again.status, 0) << again.out;
    c = check(dir, traffic, true);
    EXPECT_TRUE(c.problems.empty()) << "after running again:\n" << Problems(c);
    tally.lost += traffic.stored - c.stored_delivered + traffic.outbound - c.outbound_written +
                  traffic.kept - c.kept + traffic.inbound - c.inbound_delivered;
    tally.duplicates += c.duplicates;
    if (testing::Test::HasFailure()) return;
    std::filesystem::remove_all(dir);
  }
}

TEST(Crash, KilledAnywhereAndRunAgainLosesNothing) {
  const bool full = std::getenv("ZANTOR_CRASH_FULL") != nullptr;
  const Traffic traffic = full ? Traffic{.areas = 5,
                                         .stored = 3000,
                                         .outbound = 1500,
                                         .kept = 20,
                                         .report_due = true,
                                         .inbound = 400}
                               : Traffic{.areas = 3,
                                         .stored = 300,
                                         .outbound = 150,
                                         .kept = 3,
                                         .report_due = true,
                                         .inbound = 30};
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

  KillTally tally;
  KillAtEachAndRunAgain(
      self, root, at, total, traffic,
      [&](const std::string& dir) { test::MakeTrafficDataPath(dir, traffic); }, CheckTraffic,
      tally);
  std::cout << "[ crash    ] " << traffic.stored + traffic.outbound + traffic.kept + traffic.inbound
            << " messages, " << total << " operations a run, " << tally.killed << " kill points, "
            << tally.lost << " messages lost, " << tally.duplicates << " written twice\n";
  EXPECT_EQ(tally.lost, 0);
  EXPECT_EQ(tally.duplicates, 0);
}

// The import of packets from the mailer's inbound killed at every
// operation of a run: each message of the inbound delivered once, its
// packet gone only after, what no area takes kept once, the dupes dropped.
TEST(Crash, KilledAtEveryOperationOfAPacketImportLosesNothing) {
  const Traffic traffic{.areas = 1, .stored = 2, .outbound = 2, .inbound = 9};
  const std::string self = SelfPath();
  ASSERT_FALSE(self.empty());
  test::TempDir root;
  long total = 0;
  {
    const std::string dir = root / "count";
    test::MakeTrafficDataPath(dir, traffic);
    const std::string count_file = root / "operations";
    ASSERT_EQ(test::RunProgram(self, {"zantor", dir},
                               {"ZANTOR_KILL_AT=0", "ZANTOR_OP_COUNT=" + count_file}),
              0);
    total = std::atol(test::ReadFile(count_file).c_str());
    const TrafficCheck c = CheckTraffic(dir, traffic, true);
    ASSERT_TRUE(c.problems.empty()) << Problems(c);
    ASSERT_EQ(c.inbound_delivered, traffic.inbound);
    ASSERT_EQ(c.inbound_kept, 3);
    std::filesystem::remove_all(dir);
  }
  std::vector<long> at;
  for (long k = 1; k <= total; ++k) at.push_back(k);
  KillTally tally;
  KillAtEachAndRunAgain(
      self, root, at, total, traffic,
      [&](const std::string& dir) { test::MakeTrafficDataPath(dir, traffic); }, CheckTraffic,
      tally);
  std::cout << "[ crash    ] packets from the inbound: " << total << " operations a run, "
            << tally.killed << " kill points, " << tally.lost << " messages lost, "
            << tally.duplicates << " written twice\n";
  EXPECT_EQ(tally.lost, 0);
  EXPECT_EQ(tally.duplicates, 0);
}

// Areas in packets beside areas of stored messages: killed anywhere, then
// run again, every outbound message is in one packet, listed once.
TEST(Crash, KilledAnywhereWithAreasInPacketsLosesNothing) {
  const bool full = std::getenv("ZANTOR_CRASH_FULL") != nullptr;
  const Traffic traffic =
      full ? Traffic{.areas = 4, .stored = 1000, .outbound = 1500, .kept = 10, .packets = true}
           : Traffic{.areas = 3, .stored = 100, .outbound = 150, .kept = 3, .packets = true};
  const int points = full ? 120 : 30;
  const std::string self = SelfPath();
  ASSERT_FALSE(self.empty());
  test::TempDir root;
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
    // The large run's count of operations varies by one from run to run:
    // a kill at its very last one may come after the run has ended.
    if (full && at.back() == total) at.pop_back();
    std::filesystem::remove_all(dir);
  }
  KillTally tally;
  KillAtEachAndRunAgain(
      self, root, at, total, traffic,
      [&](const std::string& dir) { test::MakeTrafficDataPath(dir, traffic); }, CheckTraffic,
      tally);
  std::cout << "[ crash    ] packets: " << traffic.stored + traffic.outbound + traffic.kept
            << " messages, " << total << " operations a run, " << tally.killed << " kill points, "
            << tally.lost << " messages lost, " << tally.duplicates << " written twice\n";
  EXPECT_EQ(tally.lost, 0);
  EXPECT_EQ(tally.duplicates, 0);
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

// The data path's own files (not the area directories in it) renamed by
// `name_of`; false, with a failure, when two of them would take one name.
template <typename NameOf>
bool RenameDataPathFiles(const std::string& dir, NameOf name_of) {
  std::set<std::string> taken;
  for (const std::string& name : test::ListDir(dir)) {
    if (!std::filesystem::is_regular_file(dir + "/" + name)) continue;
    const std::string to = name_of(name);
    if (!taken.insert(to).second) {
      ADD_FAILURE() << "two files of the data path are " << to;
      return false;
    }
    if (to != name) std::filesystem::rename(dir + "/" + name, dir + "/" + to);
  }
  return true;
}

std::string Lower(std::string name) {
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return name;
}

// The names the traffic fixtures know: DOS upper case, "s1.NET".
std::string FixtureName(const std::string& name) {
  std::string out = name;
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (out.size() > 1 && out[0] == 'S' && std::isdigit(static_cast<unsigned char>(out[1]))) {
    out[0] = 's';
  }
  return out;
}

// The traffic check on a data path kept in lower case: every file there is
// named in lower case (the gateway made none in upper case, nor one twice
// in two cases), then checked under the fixtures' names and given back
// its lower-case name.
TrafficCheck CheckLowerCaseTraffic(const std::string& dir, const Traffic& traffic, bool finished) {
  for (const std::string& name : test::ListDir(dir)) {
    if (std::filesystem::is_regular_file(dir + "/" + name)) {
      EXPECT_EQ(name, Lower(name)) << "a file in upper case in a lower-case data path";
    }
  }
  if (!RenameDataPathFiles(dir, FixtureName)) return {};
  TrafficCheck c = CheckTraffic(dir, traffic, finished);
  RenameDataPathFiles(dir, Lower);
  return c;
}

// As KilledAnywhereAndRunAgainLosesNothing, smaller, in a data path whose
// files are all lower case, as WWIV 5 keeps it: every temporary and record
// the gateway makes there is lower case, and the run after a kill finds
// and settles them.
TEST(Crash, KilledAnywhereInALowerCaseDataPathLosesNothing) {
  const Traffic traffic{.areas = 2, .stored = 40, .outbound = 20, .kept = 2, .report_due = true};
  const std::string self = SelfPath();
  ASSERT_FALSE(self.empty());
  test::TempDir root;
  const auto make = [&](const std::string& dir) {
    test::MakeTrafficDataPath(dir, traffic);
    RenameDataPathFiles(dir, Lower);
  };
  long total = 0;
  std::vector<long> at;
  {
    const std::string dir = root / "count";
    make(dir);
    const std::string count_file = root / "operations", renames = root / "renames";
    ASSERT_EQ(test::RunProgram(self, {"zantor", dir},
                               {"ZANTOR_KILL_AT=0", "ZANTOR_OP_COUNT=" + count_file,
                                "ZANTOR_RENAMES=" + renames}),
              0);
    total = std::atol(test::ReadFile(count_file).c_str());
    const TrafficCheck c = CheckLowerCaseTraffic(dir, traffic, true);
    ASSERT_TRUE(c.problems.empty()) << Problems(c);
    EXPECT_EQ(c.reports, 1);
    at = KillPoints(total, 12, Lower(test::ReadFile(renames)));
    std::filesystem::remove_all(dir);
  }
  KillTally tally;
  KillAtEachAndRunAgain(self, root, at, total, traffic, make, CheckLowerCaseTraffic, tally);
  EXPECT_EQ(tally.lost, 0);
  EXPECT_EQ(tally.duplicates, 0);
}

}  // namespace
}  // namespace zantor
