// The gateway killed at random file operations, run after run, on one data
// path that its peers work on between the runs: WWIV appends to s1.NET and
// DEAD.NET under its lock, the tosser sends and deletes what the gateway
// wrote and tosses new mail under reused numbers, WWIV's network tool
// takes the packets. Once a last clean run has settled everything, every
// message of either direction has arrived exactly once and whole, and no
// run deleted or changed a file of a peer.
//
// ZANTOR_STRESS_RUNS sets the number of runs (CI: a few hundred),
// ZANTOR_STRESS_SEED the seed; a failure names both, and the run, so the
// same sequence can be run again; ZANTOR_STRESS_TRACE names a file that
// then gets every step of the peers and every run's status and listing.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "tests/support/peer_world.h"
#include "tests/support/support.h"

namespace zantor::test {
namespace {

long FromEnvironment(const char* name, long fallback) {
  const char* v = std::getenv(name);
  return v ? std::atol(v) : fallback;
}

class Stress {
 public:
  Stress(const std::string& dir, uint32_t seed) : world_(dir), random_(seed) {}

  // The peers' work between two runs, in a random order. The tosser's
  // cycle is cron's: its scan sends what the last run wrote, then its
  // toss brings new mail, under the numbers just freed.
  void PeersWork() {
    std::vector<std::function<void()>> steps;
    if (Chance(60)) {
      steps.emplace_back([this] {
        for (int n = 1 + Below(3); n > 0; --n) {
          world_.WwivAppends(static_cast<Outbound>(Below(kOutboundKinds)));
        }
      });
    }
    if (Chance(25)) steps.emplace_back([this] { world_.WwivAppendsDeadLetter(); });
    if (Chance(50)) {
      steps.emplace_back([this] {
        world_.TosserScans();
        // One message in eight is long enough to travel in parts.
        for (int n = Below(3); n > 0; --n) {
          world_.TosserTosses(Below(kPeerAreas), Chance(12) ? 560 + Below(300) : 1 + Below(6));
        }
      });
    }
    if (Chance(10)) steps.emplace_back([this] { world_.TosserPurges(); });
    if (Chance(50)) steps.emplace_back([this] { world_.ReaderTakes(); });
    std::shuffle(steps.begin(), steps.end(), random_);
    for (const std::function<void()>& step : steps) step();
    // WWIV's tool keeps up: the ten packet names never run out.
    if (world_.Packets() >= 5) world_.ReaderTakes();
  }

  // One run, killed at a random operation of about a whole run's count
  // (one in six runs through); any other status than those two is a
  // problem.
  void Run(long round) {
    const bool kill = Below(6) != 0;
    const long at = kill ? 1 + Below(static_cast<int>(operations_ + operations_ / 4)) : 0;
    world_.NotePeerFiles();
    const GatewayRun run = RunGatewayIn(world_.dir(), at);
    world_.Note("run " + std::to_string(round) + " killed at " + std::to_string(at) + ": " +
                std::to_string(run.status) + "\n" + run.out);
    world_.NoteFiles();
    if (run.status == 0) operations_ = std::max(20L, run.operations);
    kills_ += run.status == 128 + SIGKILL;
    world_.CheckPeerFiles("run " + std::to_string(round) + " (killed at " + std::to_string(at) +
                          ")");
    if (run.status == 0 || run.status == 128 + SIGKILL) return;
    const std::string what =
        "run " + std::to_string(round) + " (killed at " + std::to_string(at) + ")";
    world_.Problem(what + " ended with " + std::to_string(run.status) + ":\n" + run.out);
    // A busy file the gateway made and left without its mark stops every
    // later run: noted once, then removed as the sysop would, so that the
    // rest of the runs go on.
    if (run.status == 4 && ReadFile(world_.Path("tosser.busy")).empty()) {
      ++empty_busy_files_;
      std::filesystem::remove(world_.Path("tosser.busy"));
    }
  }

  // A clean run, the tosser's scan and the packets taken, twice: whatever
  // a run left for the next is settled.
  void Settle() {
    for (int i = 0; i < 2; ++i) {
      world_.NotePeerFiles();
      const GatewayRun run = RunGatewayIn(world_.dir(), 0);
      EXPECT_EQ(run.status, 0) << run.out;
      world_.CheckPeerFiles("the last runs");
      world_.TosserScans();
      world_.ReaderTakes();
    }
  }

  PeerWorld& world() { return world_; }
  int kills() const { return kills_; }
  int empty_busy_files() const { return empty_busy_files_; }

 private:
  int Below(int n) { return static_cast<int>(random_() % static_cast<uint32_t>(n)); }
  bool Chance(int percent) { return Below(100) < percent; }

  PeerWorld world_;
  std::mt19937 random_;
  long operations_ = 200;
  int kills_ = 0;
  int empty_busy_files_ = 0;
};

TEST(RandomKillStress, EveryMessageArrivesOnceBesideThePeers) {
  const long runs = FromEnvironment("ZANTOR_STRESS_RUNS", 1000);
  const auto seed = static_cast<uint32_t>(FromEnvironment("ZANTOR_STRESS_SEED", 31));
  SCOPED_TRACE(testing::Message() << "ZANTOR_STRESS_SEED=" << seed
                                  << " ZANTOR_STRESS_RUNS=" << runs);
  TempDir root;
  Stress stress(root / "data", seed);
  FILE* trace = nullptr;
  if (const char* name = std::getenv("ZANTOR_STRESS_TRACE")) trace = std::fopen(name, "w");
  stress.world().TraceTo(trace);
  const auto start = std::chrono::steady_clock::now();
  for (long r = 1; r <= runs; ++r) {
    stress.PeersWork();
    stress.Run(r);
  }
  stress.Settle();
  const PeerTally t = stress.world().Tally();
  if (trace) std::fclose(trace);
  stress.world().TraceTo(nullptr);
  const auto seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::string problems;
  const std::vector<std::string>& all = stress.world().problems();
  for (size_t i = 0; i < all.size() && i < 30; ++i) problems += "  " + all[i] + "\n";
  if (all.size() > 30) problems += "  ... " + std::to_string(all.size() - 30) + " more\n";
  EXPECT_TRUE(problems.empty()) << problems;
  std::cout << "[ stress   ] seed " << seed << ": " << runs << " runs, " << stress.kills()
            << " killed; " << t.sent_out << " messages out, " << t.sent_in << " in, "
            << t.dead_letters << " dead letters of WWIV; " << stress.empty_busy_files()
            << " busy files left empty; " << t.lost << " lost, " << t.doubled << " doubled, "
            << t.torn << " torn; " << seconds << " s\n";
  EXPECT_EQ(t.lost, 0);
  EXPECT_EQ(t.doubled, 0);
  EXPECT_EQ(t.torn, 0);
  EXPECT_EQ(stress.empty_busy_files(), 0);
}

}  // namespace
}  // namespace zantor::test
