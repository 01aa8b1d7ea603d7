// Each record a stopped run leaves for the next, damaged: cut at every
// length, and bits flipped. A damaged record is never taken for an absent
// one: the run ends with 255, names the file and keeps it as it is; once
// the record is put back as the stopped run left it, the next runs carry
// everything exactly once.
//
// CI cuts each record at a sample of lengths and flips a few dozen bits,
// and stops a record's sweep at its first failing form; ZANTOR_SWEEP_FULL=1
// cuts it at every length, flips 150 and goes through every form, as
// ZANTOR_SWEEP_ALL=1 does with the sample, to count them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/peer_world.h"
#include "tests/support/support.h"

namespace zantor::test {
namespace {

// Traffic both ways, before and after a first clean run, so that the
// second run has something of every kind: a batch to import (a post with
// the title and date of an earlier one among it), posts and mail to
// export, mail for DEAD.NET, and MSGID serials and post times in use.
void AddTraffic(PeerWorld& world, const std::string& title) {
  for (int kind = 0; kind < kOutboundKinds; ++kind) world.WwivAppends(static_cast<Outbound>(kind));
  world.WwivAppends(Outbound::kGenchatPost);
  world.WwivAppends(Outbound::kKept);
  for (int area = 0; area < kPeerAreas; ++area) world.TosserTosses(area, 2);
  world.TosserTosses(1, 3, title);
}

struct Record {
  const char* name;
  const char* renamed_from;  // the rename after which the record is there
  // What the stopped run must have left for the record to matter.
  std::function<bool(const PeerWorld&, const std::string& dead_before)> stopped_right;
};

void PrintTo(const Record& record, std::ostream* os) {
  *os << record.name;
}

bool Present(const PeerWorld& w, const char* name) {
  return Exists(w.Path(name));
}

const Record kRecords[] = {
    // The packet named, no stamp made yet.
    {"ZANTOR.JNL", "ZANTOR.PKT",
     [](const PeerWorld& w, const std::string&) {
       return Present(w, "ZANTOR.JNL") && w.Packets() > 0;
     }},
    // Every file of the batch named, none marked yet.
    {"ZANTOR.OUT", ".ZANTOR.EX$",
     [](const PeerWorld& w, const std::string&) { return Present(w, "ZANTOR.OUT"); }},
    // The copies appended to DEAD.NET, not marked yet.
    {"ZANTOR.DNT", "ZANTOR.DN$",
     [](const PeerWorld& w, const std::string& dead_before) {
       return Present(w, "ZANTOR.DNT") && ReadFile(w.Path("DEAD.NET")).size() > dead_before.size();
     }},
    {"ZANTOR.MID", "ZANTOR.MI$",
     [](const PeerWorld& w, const std::string&) { return Present(w, "ZANTOR.MID"); }},
    {"ZANTOR.PST", "ZANTOR.PS$",
     [](const PeerWorld& w, const std::string&) { return Present(w, "ZANTOR.PST"); }},
};

// The operations of a run right after the renames of a file ending in
// `from`, the last rename first.
std::vector<long> AfterRenames(const std::string& trace, const std::string& from) {
  std::vector<long> at;
  std::istringstream in(trace);
  long k;
  std::string path;
  while (in >> k >> path) {
    if (path.size() >= from.size() &&
        path.compare(path.size() - from.size(), from.size(), from) == 0)
      at.insert(at.begin(), k);
  }
  return at;
}

// The damaged forms of `record`: cut at every length (or a sample of
// them), and single bits flipped at seeded places.
std::vector<std::string> Damaged(const std::string& record, bool full, uint32_t seed) {
  std::vector<std::string> out;
  std::set<size_t> cuts;
  const size_t n = record.size();
  for (size_t len = 0; len < n; ++len) {
    if (full || len < 12 || len + 12 >= n || len % (n / 24 + 1) == 0) cuts.insert(len);
  }
  out.reserve(cuts.size() + 150);
  for (size_t len : cuts) out.push_back(record.substr(0, len));
  std::mt19937 random(seed);
  for (int f = full ? 150 : 30; f > 0 && n > 0; --f) {
    std::string flipped = record;
    char& byte = flipped[random() % n];
    byte = static_cast<char>(static_cast<unsigned char>(byte) ^ (1U << (random() % 8)));
    out.push_back(flipped);
  }
  return out;
}

class DamagedRecord : public testing::TestWithParam<Record> {};

TEST_P(DamagedRecord, IsRefusedKeptAndNothingGoesTwice) {
  const Record& record = GetParam();
  const bool full = std::getenv("ZANTOR_SWEEP_FULL") != nullptr;
  TempDir root;
  PeerWorld world(root / "data");
  AddTraffic(world, "Same title");
  ASSERT_EQ(RunGatewayIn(world.dir(), 0).status, 0);
  world.TosserScans();
  world.ReaderTakes();
  AddTraffic(world, "Same title");
  const std::string dead_before = ReadFile(world.Path("DEAD.NET"));
  const std::string fresh = root / "fresh";
  world.SaveFiles(fresh);

  // The run stopped where the record matters.
  const std::string trace = root / "renames";
  ASSERT_EQ(RunGatewayIn(world.dir(), 0, trace).status, 0);
  bool stopped = false;
  for (const long rename : AfterRenames(ReadFile(trace), record.renamed_from)) {
    for (long k = rename + 1; k <= rename + 12 && !stopped; ++k) {
      world.RestoreFiles(fresh);
      stopped =
          RunGatewayIn(world.dir(), k).status != 0 && record.stopped_right(world, dead_before);
    }
    if (stopped) break;
  }
  ASSERT_TRUE(stopped) << "no stop leaves " << record.name << " as it matters";
  const std::string killed = root / "killed";
  world.SaveFiles(killed);
  const std::string original = ReadFile(world.Path(record.name));

  int accepted = 0, cases = 0;
  for (const std::string& damaged : Damaged(original, full, 31)) {
    ++cases;
    SCOPED_TRACE(testing::Message() << record.name << " damaged: " << damaged.size() << " of "
                                    << original.size() << " bytes");
    PeerWorld w = world;
    w.RestoreFiles(killed);
    WriteFile(w.Path(record.name), damaged);
    w.NotePeerFiles();
    const GatewayRun refused = RunGatewayIn(w.dir(), 0);
    const bool kept = Exists(w.Path(record.name)) && ReadFile(w.Path(record.name)) == damaged;
    const bool named = refused.out.find(record.name) != std::string::npos;
    accepted += refused.status != 255 || !kept || !named;
    EXPECT_EQ(refused.status, 255) << refused.out;
    EXPECT_TRUE(kept) << refused.out;
    EXPECT_TRUE(named) << refused.out;
    w.CheckPeerFiles("the run on the damaged record");

    WriteFile(w.Path(record.name), original);
    for (int i = 0; i < 2; ++i) {
      const GatewayRun on = RunGatewayIn(w.dir(), 0);
      EXPECT_EQ(on.status, 0) << on.out;
      w.TosserScans();
      w.ReaderTakes();
    }
    const PeerTally t = w.Tally();
    std::string problems;
    for (const std::string& p : w.problems()) problems += "  " + p + "\n";
    EXPECT_TRUE(problems.empty()) << problems;
    EXPECT_EQ(t.lost + t.doubled + t.torn, 0);
    if (HasFailure() && !full && std::getenv("ZANTOR_SWEEP_ALL") == nullptr) break;
  }
  std::cout << "[ damaged  ] " << record.name << " of " << original.size() << " bytes: " << cases
            << " damaged forms, " << accepted << " accepted\n";
}

INSTANTIATE_TEST_SUITE_P(EachRecord, DamagedRecord, testing::ValuesIn(kRecords),
                         [](const testing::TestParamInfo<Record>& param) {
                           std::string name = param.param.name;
                           return name.substr(name.find('.') + 1);
                         });

}  // namespace
}  // namespace zantor::test
