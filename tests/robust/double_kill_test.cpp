// A run killed where its recovery records matter, then the next run killed
// at each of its operations, the recovery's among them, then a clean run:
// every message of either direction arrives once. A recovery that settles
// part of what a record describes leaves the record true of what is left,
// whenever it is stopped.
//
// CI stops the first run just before the export's first rename and just
// after its last, and the second at a sample of its operations;
// ZANTOR_DOUBLE_KILL_FULL=1 stops the first around every rename and the
// second at every operation.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <iostream>
#include <set>
#include <sstream>
#include <string>

#include "tests/support/peer_world.h"
#include "tests/support/support.h"

namespace zantor::test {
namespace {

void Traffic(PeerWorld& world) {
  for (int kind = 0; kind < kOutboundKinds; ++kind) world.WwivAppends(static_cast<Outbound>(kind));
  world.WwivAppends(Outbound::kGenchatPost);
  for (int area = 0; area < kPeerAreas; ++area) world.TosserTosses(area, 2);
}

// Where the first run stops: around its renames, or (CI) just before the
// export's first and just after its last.
std::set<long> FirstStops(const std::string& trace, bool full) {
  std::set<long> at;
  std::istringstream in(trace);
  long k;
  std::string from;
  long first_export = 0, last_export = 0;
  while (in >> k >> from) {
    if (full) at.insert({k, k + 1});
    if (from.find(".ZANTOR.EX$") == std::string::npos) continue;
    if (first_export == 0) first_export = k;
    last_export = k;
  }
  at.insert({first_export, last_export + 1});
  return at;
}

TEST(DoubleKill, KilledAgainAnywhereInTheNextRunNothingIsLostOrDoubled) {
  const bool full = std::getenv("ZANTOR_DOUBLE_KILL_FULL") != nullptr;
  TempDir root;
  PeerWorld world(root / "data");
  Traffic(world);
  const std::string fresh = root / "fresh";
  world.SaveFiles(fresh);
  const std::string trace = root / "renames";
  ASSERT_EQ(RunGatewayIn(world.dir(), 0, trace).status, 0);
  int runs = 0, lost = 0, doubled = 0;
  for (const long first : FirstStops(ReadFile(trace), full)) {
    world.RestoreFiles(fresh);
    if (RunGatewayIn(world.dir(), first).status != 128 + SIGKILL) continue;
    const std::string stopped = root / ("stopped" + std::to_string(first));
    world.SaveFiles(stopped);
    const long total = RunGatewayIn(world.dir(), 0).operations;
    // The recovery comes first: CI kills at each of the first half's
    // operations and at every third one after.
    for (long second = 1; second <= total; second += full || second < total / 2 ? 1 : 3) {
      SCOPED_TRACE(testing::Message()
                   << "killed at operation " << first << ", then at " << second << " of " << total);
      PeerWorld w = world;
      w.RestoreFiles(stopped);
      const GatewayRun killed = RunGatewayIn(w.dir(), second);
      ASSERT_TRUE(killed.status == 128 + SIGKILL || killed.status == 0) << killed.out;
      const GatewayRun clean = RunGatewayIn(w.dir(), 0);
      ASSERT_EQ(clean.status, 0) << clean.out;
      w.TosserScans();
      w.ReaderTakes();
      const PeerTally t = w.Tally();
      ++runs;
      lost += t.lost;
      doubled += t.doubled;
      EXPECT_TRUE(w.problems().empty()) << w.problems().front();
      if (HasFailure() && !full) break;
    }
  }
  std::cout << "[ 2 kills  ] " << runs << " pairs of kills: " << lost << " lost, " << doubled
            << " doubled\n";
  EXPECT_GT(runs, 0);
  EXPECT_EQ(lost + doubled, 0);
}

}  // namespace
}  // namespace zantor::test
