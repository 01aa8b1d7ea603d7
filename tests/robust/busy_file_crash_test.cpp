// The tosser's busy file under kills: a run killed at any operation leaves
// no busy file that the next run (or the tosser) would take for the
// tosser's own. The next run removes what the killed one left and goes
// through, and every message goes once.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>

#include "tests/support/peer_world.h"
#include "tests/support/support.h"

namespace zantor::test {
namespace {

void Traffic(PeerWorld& world) {
  for (int kind = 0; kind < kOutboundKinds; ++kind) world.WwivAppends(static_cast<Outbound>(kind));
  for (int area = 0; area < kPeerAreas; ++area) world.TosserTosses(area, 2);
}

TEST(BusyFileCrash, KilledAnywhereTheNextRunGoesThrough) {
  TempDir root;
  long total = 0;
  {
    PeerWorld world(root / "count");
    Traffic(world);
    const std::string trace = root / "renames";
    const GatewayRun run = RunGatewayIn(world.dir(), 0, trace);
    ASSERT_EQ(run.status, 0) << run.out;
    total = run.operations;
    // Up to just after the busy file takes its name.
    std::istringstream renames(ReadFile(trace));
    long k;
    std::string from;
    while (renames >> k >> from) {
      if (from.find("tosser.busy") != std::string::npos) total = std::min(total, k + 2);
    }
  }
  ASSERT_GT(total, 20);
  int stuck = 0;
  for (long k = 1; k <= total; ++k) {
    SCOPED_TRACE(testing::Message() << "killed at operation " << k << " of " << total);
    PeerWorld world(root / ("at" + std::to_string(k)));
    Traffic(world);
    ASSERT_EQ(RunGatewayIn(world.dir(), k).status, 128 + SIGKILL);
    const GatewayRun again = RunGatewayIn(world.dir(), 0);
    stuck += again.status == 4;
    EXPECT_EQ(again.status, 0) << again.out;
    EXPECT_FALSE(Exists(world.Path("tosser.busy")));
    world.TosserScans();
    world.ReaderTakes();
    const PeerTally t = world.Tally();
    EXPECT_EQ(t.lost + t.doubled + t.torn, 0);
    EXPECT_TRUE(world.problems().empty()) << world.problems().front();
    if (HasFailure()) break;
    std::filesystem::remove_all(world.dir());
  }
  std::cout << "[ busy     ] " << total << " kill points, " << stuck
            << " next runs stopped by a busy file\n";
  EXPECT_EQ(stuck, 0);
}

}  // namespace
}  // namespace zantor::test
