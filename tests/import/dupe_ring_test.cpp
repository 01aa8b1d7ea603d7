// The dupe ring: one key per message however software on the way spells
// it, the keys kept for their days and up to the cap, the file appended a
// block per commit, and a stopped commit settled only over bytes proven
// the ring's own.
#include "import/dupe_ring.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/error.h"
#include "formats/checksum.h"
#include "formats/dupe_ring_record.h"
#include "tests/doubles/memory_platform.h"
#include "tests/doubles/power_cut_platform.h"

namespace zantor {
namespace {

constexpr const char* kRing = "/data/ZANTOR.DUP";
constexpr int64_t kDay = 86400;
constexpr int64_t kNow = 1800000000;

// What FidoNet software varies in one message's MSGID gives one key; what
// tells two messages apart gives two.
TEST(DupeKeyTest, MsgidSpellingsOfOneMessageAreOneKey) {
  const struct {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {"2:5020/1 1a2b3c4d", "2:5020/1 1A2B3C4D", true},
      {"2:5020/1 1a2b3c4d", "  2:5020/1   1a2b3c4d \r", true},
      {"2:5020/1 1a2b3c4d", "2:5020/1\t1a2b3c4d", true},
      {"2:5020/1 0000abcd", "2:5020/1 ABCD", true},
      {"2:5020/1.0 1a2b3c4d", "2:5020/1 1a2b3c4d", true},
      {"2:05020/001 1a2b3c4d", "2:5020/1 1a2b3c4d", true},
      {"2:5020/1@FidoNet 1a2b3c4d", "2:5020/1@fidonet 1a2b3c4d", true},
      {"2:5020/1 1a2b3c4d", "2:5020/1 1a2b3c4e", false},
      {"2:5020/1 1a2b3c4d", "2:5020/2 1a2b3c4d", false},
      {"2:5020/1 1a2b3c4d", "2:5020/1.1 1a2b3c4d", false},
      {"2:5020/1 1a2b3c4d", "1:5020/1 1a2b3c4d", false},
      {"2:5020/1@fidonet 1a2b3c4d", "2:5020/1 1a2b3c4d", false},
      {"2:5020/1@fidonet 1a2b3c4d", "2:5020/1@othernet 1a2b3c4d", false},
      // Not FidoNet's: byte for byte.
      {"<Abc@example.org> 1a2b3c4d", "<abc@example.org> 1a2b3c4d", false},
      {"<abc@example.org> 1a2b3c4d", "<abc@example.org>  1A2B3C4D", true},
      {"2:5020/1 serial-X", "2:5020/1 serial-x", false},
      {"2:5020/1 123456789", "2:5020/1 23456789", false},
      {"2:5020/1", "2:5020/1 ", true},
      {"2:5020/1 1", "2:5020/11", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " | " + c.b);
    EXPECT_EQ(MsgidKey(c.a) == MsgidKey(c.b), c.same);
  }
}

// A message without a MSGID is one key by whatever route it comes (the
// AREA: line, SEEN-BY:, ^APATH:, ^AVia and the line ends differ), and two
// messages that differ in any field are two.
TEST(DupeKeyTest, ContentKeyLeavesOutWhatTheRouteChanges) {
  const std::string body = "Hello\r\rtext\r--- \r * Origin: here (2:5020/1)\r";
  const DupeKey key = ContentKey("ECHO", "Ann", "All", "Hi", "01 Jan 27  10:00:00", body);
  const std::string routed[] = {
      "AREA:ECHO\r" + body + "SEEN-BY: 5020/1 2\r\x01PATH: 5020/1\r",
      "AREA:echo\r" + body + "SEEN-BY: 5020/1 3 4\rSEEN-BY: 5030/1\r\x01PATH: 5020/1 5030/1\r",
      "Hello\r\n\r\ntext\r\n--- \r\n * Origin: here (2:5020/1)\r\n",
      "Hello\n\ntext\n--- \n * Origin: here (2:5020/1)\n",
      body + "\x01Via 2:5020/1 @20270101.100000\r\x01VIA: 2:5030/1\r",
  };
  for (const std::string& r : routed) {
    EXPECT_EQ(ContentKey("ECHO", "Ann", "All", "Hi", "01 Jan 27  10:00:00", r), key) << r;
  }
  EXPECT_EQ(ContentKey("echo", "Ann", "All", "Hi", "01 Jan 27  10:00:00", body), key);
  const DupeKey others[] = {
      ContentKey("OTHER", "Ann", "All", "Hi", "01 Jan 27  10:00:00", body),
      ContentKey("", "Ann", "All", "Hi", "01 Jan 27  10:00:00", body),
      ContentKey("ECHO", "Bob", "All", "Hi", "01 Jan 27  10:00:00", body),
      ContentKey("ECHO", "Ann", "Bob", "Hi", "01 Jan 27  10:00:00", body),
      ContentKey("ECHO", "Ann", "All", "Hi!", "01 Jan 27  10:00:00", body),
      ContentKey("ECHO", "Ann", "All", "Hi", "01 Jan 27  10:00:01", body),
      ContentKey("ECHO", "Ann", "All", "Hi", "01 Jan 27  10:00:00", body + "more\r"),
      ContentKey("ECHO", "Ann", "All", "Hi", "01 Jan 27  10:00:00", "x" + body),
      // A field's bytes moved into the next.
      ContentKey("ECHO", "An", "nAll", "Hi", "01 Jan 27  10:00:00", body),
      // AREA: counts when it is not the first line; SEEN-BY: at the start only.
      ContentKey("ECHO", "Ann", "All", "Hi", "01 Jan 27  10:00:00", body + "AREA:ECHO\r"),
      ContentKey("ECHO", "Ann", "All", "Hi", "01 Jan 27  10:00:00", body + " SEEN-BY: 1/1\r"),
      // The ring's MSGID keys are of another kind.
      MsgidKey("2:5020/1 1a2b3c4d"),
  };
  for (const DupeKey& other : others) EXPECT_NE(other, key);
}

class DupeRingTest : public ::testing::Test {
 protected:
  DupeRingTest() { sys_.AddDir("/data"); }

  DupeRing Loaded(int days = 30, int64_t now = kNow) {
    DupeRing ring(sys_, "/data", NameCase::kUpper);
    ring.Load(now, days);
    return ring;
  }
  // Adds the keys and commits them as one block.
  static void Commit(DupeRing& ring, const std::vector<DupeKey>& keys) {
    for (const DupeKey& k : keys) EXPECT_TRUE(ring.Add(k));
    ring.AppendBlock(ring.PrepareBlock());
  }
  // `n` keys from {first, first}.
  static std::vector<DupeKey> Keys(uint64_t first, size_t n) {
    std::vector<DupeKey> keys;
    for (size_t i = 0; i < n; ++i) keys.push_back({first + i, first + i});
    return keys;
  }

  MemoryPlatform sys_;
};

// Each commit appends its block to what is there, and the next run holds
// every key; a commit with no new key writes nothing.
TEST_F(DupeRingTest, CommitsAppendABlockEach) {
  DupeRing ring = Loaded();
  EXPECT_EQ(ring.size(), 0u);
  EXPECT_TRUE(ring.Add({1, 1}));
  EXPECT_FALSE(ring.Add({1, 1}));
  EXPECT_TRUE(ring.Add({2, 2}));
  const DupeAppend first = ring.PrepareBlock();
  EXPECT_EQ(first, (DupeAppend{0, 0, EncodeDupeBlock(kNow, {{1, 1}, {2, 2}})}));
  EXPECT_FALSE(sys_.HasFile(kRing));
  ring.AppendBlock(first);
  EXPECT_EQ(sys_.FileBytes(kRing), first.block);
  ring.AppendBlock(ring.PrepareBlock());
  EXPECT_EQ(sys_.FileBytes(kRing), first.block);

  DupeRing next = Loaded(30, kNow + 60);
  EXPECT_TRUE(next.Contains({1, 1}) && next.Contains({2, 2}));
  EXPECT_FALSE(next.Contains({3, 3}));
  EXPECT_TRUE(next.Add({3, 3}));
  const DupeAppend second = next.PrepareBlock();
  const auto size = static_cast<int64_t>(first.block.size());
  EXPECT_EQ(second, (DupeAppend{size, Crc32(first.block.data(), first.block.size()),
                                EncodeDupeBlock(kNow + 60, {{3, 3}})}));
  next.AppendBlock(second);
  EXPECT_EQ(sys_.FileBytes(kRing), first.block + second.block);
}

// A key goes `days` days after the commit that took it, and a key taken
// again after it went counts from its new block; past the cap the oldest
// go first, and the cap holds in a run too.
TEST_F(DupeRingTest, KeysGoByAgeAndByCapOldestFirst) {
  sys_.AddFile(kRing, EncodeDupeBlock(kNow - 30 * kDay, {{1, 1}, {2, 2}}) +
                          EncodeDupeBlock(kNow - 30 * kDay + 1, {{3, 3}}) +
                          EncodeDupeBlock(kNow - kDay, {{1, 1}}) +
                          EncodeDupeBlock(kNow + kDay, {{4, 4}}));  // a clock set back
  DupeRing ring = Loaded();
  EXPECT_EQ(ring.size(), 3u);
  EXPECT_TRUE(ring.Contains({1, 1}) && ring.Contains({3, 3}) && ring.Contains({4, 4}));
  EXPECT_FALSE(ring.Contains({2, 2}));
  EXPECT_EQ(Loaded(29).size(), 2u);  // {1, 1} and {4, 4}
  EXPECT_EQ(Loaded(1).size(), 1u);

  sys_.AddFile(kRing, EncodeDupeBlock(kNow - 2, Keys(1, kDupeRingCap - 1)) +
                          EncodeDupeBlock(kNow - 1, Keys(kDupeRingCap, 2)));
  DupeRing full = Loaded();
  EXPECT_EQ(full.size(), kDupeRingCap);
  EXPECT_FALSE(full.Contains({1, 1}));
  EXPECT_TRUE(full.Contains({2, 2}) && full.Contains({kDupeRingCap + 1, kDupeRingCap + 1}));
  EXPECT_TRUE(full.Add({0, 7}));
  EXPECT_EQ(full.size(), kDupeRingCap);
  EXPECT_FALSE(full.Contains({2, 2}));
  EXPECT_TRUE(full.Contains({0, 7}) && full.Contains({3, 3}));
  full.AppendBlock(full.PrepareBlock());
  DupeRing again = Loaded();
  EXPECT_FALSE(again.Contains({2, 2}));
  EXPECT_TRUE(again.Contains({0, 7}) && again.Contains({3, 3}));
}

// The file is rewritten whole only once the keys it no longer keeps pass
// the bound, and then holds exactly the kept keys before the new block.
TEST_F(DupeRingTest, RewrittenOnlyPastTheBound) {
  const size_t over = kDupeCompactSlack / kDupeKeySize + 1;
  const std::string old_keys = EncodeDupeBlock(kNow - 40 * kDay, Keys(1000000, over));
  const std::string kept =
      EncodeDupeBlock(kNow - kDay, {{1, 1}}) + EncodeDupeBlock(kNow - kDay + 1, {{2, 2}, {3, 3}});
  // Below the bound: appended.
  const std::string few = EncodeDupeBlock(kNow - 40 * kDay, Keys(1000000, over - 100));
  sys_.AddFile(kRing, few + kept);
  {
    DupeRing ring = Loaded();
    Commit(ring, {{9, 9}});
    EXPECT_EQ(sys_.FileBytes(kRing), few + kept + EncodeDupeBlock(kNow, {{9, 9}}));
  }
  sys_.AddFile(kRing, old_keys + kept);
  sys_.AddFile("/data/ZANTOR.DU$", "left over");
  DupeRing ring = Loaded();
  EXPECT_FALSE(sys_.HasFile("/data/ZANTOR.DU$"));
  EXPECT_TRUE(ring.Add({9, 9}));
  const DupeAppend append = ring.PrepareBlock();
  EXPECT_EQ(sys_.FileBytes(kRing), kept);
  EXPECT_EQ(append, (DupeAppend{static_cast<int64_t>(kept.size()), Crc32(kept.data(), kept.size()),
                                EncodeDupeBlock(kNow, {{9, 9}})}));
  EXPECT_FALSE(sys_.HasFile("/data/ZANTOR.DU$"));
  ring.AppendBlock(append);
  EXPECT_EQ(sys_.FileBytes(kRing), kept + append.block);
}

// A ring that does not decode stops the pass and stays as it is: never read
// as one without the keys past the break.
TEST_F(DupeRingTest, DamagedRingRefusedAndKept) {
  const std::string whole = EncodeDupeBlock(kNow, {{1, 1}}) + EncodeDupeBlock(kNow, {{2, 2}});
  std::string changed = whole;
  changed[20] ^= 1;
  for (const std::string& bad : {whole.substr(0, whole.size() - 1), changed, whole + '\0'}) {
    sys_.AddFile(kRing, bad);
    DupeRing ring(sys_, "/data", NameCase::kUpper);
    try {
      ring.Load(kNow, 30);
      ADD_FAILURE() << "loaded " << bad.size();
    } catch (const FatalError& e) {
      EXPECT_EQ(e.message(),
                "/data/ZANTOR.DUP does not decode: kept, and the pass that needs it not run; "
                "zantor-dump /data/ZANTOR.DUP shows it\n");
    }
    EXPECT_EQ(sys_.FileBytes(kRing), bad);
  }
  sys_.Delete(kRing);
  sys_.AddFile("/elsewhere", whole);
  sys_.AddSymlink(kRing, "/elsewhere");
  DupeRing ring(sys_, "/data", NameCase::kUpper);
  EXPECT_THROW(ring.Load(kNow, 30), FatalError);
}

// A stopped commit's append, settled: cut back when nothing was delivered,
// completed when the packet was, whatever part of the block reached the
// file; anything else in the file stops the run and is left as it is.
TEST_F(DupeRingTest, StoppedAppendSettledOnlyOverItsOwnBytes) {
  const std::string before = EncodeDupeBlock(kNow - 10, {{1, 1}});
  const std::string block = EncodeDupeBlock(kNow, Keys(5, 40));
  const DupeAppend append{static_cast<int64_t>(before.size()), Crc32(before.data(), before.size()),
                          block};
  std::string holey = before + block;
  holey.replace(before.size() + 100, 300, 300, '\0');
  const struct {
    std::string found;
    DupeTail tail;
  } cases[] = {
      {before, DupeTail::kBefore},
      {before + block.substr(0, 1), DupeTail::kPart},
      {before + block.substr(0, 512), DupeTail::kPart},
      {before + std::string(block.size(), '\0'), DupeTail::kPart},
      {holey, DupeTail::kPart},
      {before + block, DupeTail::kWhole},
  };
  for (const auto& c : cases) {
    for (const bool delivered : {false, true}) {
      SCOPED_TRACE(std::to_string(c.found.size()) + (delivered ? " delivered" : " undone"));
      sys_.AddFile(kRing, c.found);
      EXPECT_EQ(SettleDupeAppend(sys_, "/data", NameCase::kUpper, append, delivered), c.tail);
      EXPECT_EQ(sys_.FileBytes(kRing), delivered ? before + block : before);
      EXPECT_EQ(ExamineDupeTail(sys_.FileBytes(kRing), true, append),
                delivered ? DupeTail::kWhole : DupeTail::kBefore);
    }
  }

  std::string other_before = before;
  other_before[18] ^= 1;
  std::string other_tail = before + block;
  other_tail[before.size() + 30] = 'x';
  const std::string not_ours[] = {
      other_before + block.substr(0, 10),
      before.substr(0, before.size() - 1),
      other_tail,
      before + block + EncodeDupeBlock(kNow, {{7, 7}}),
  };
  for (const std::string& found : not_ours) {
    for (const bool delivered : {false, true}) {
      sys_.AddFile(kRing, found);
      EXPECT_THROW(SettleDupeAppend(sys_, "/data", NameCase::kUpper, append, delivered),
                   FatalError);
      EXPECT_EQ(sys_.FileBytes(kRing), found);
    }
  }

  // No ring where one was: the sysop removed it, and it stays gone; a first
  // ring that never reached the file is made.
  sys_.Delete(kRing);
  EXPECT_EQ(SettleDupeAppend(sys_, "/data", NameCase::kUpper, append, true), DupeTail::kGone);
  EXPECT_FALSE(sys_.HasFile(kRing));
  const DupeAppend first{0, 0, block};
  EXPECT_EQ(SettleDupeAppend(sys_, "/data", NameCase::kUpper, first, false), DupeTail::kBefore);
  EXPECT_FALSE(sys_.HasFile(kRing));
  EXPECT_EQ(SettleDupeAppend(sys_, "/data", NameCase::kUpper, first, true), DupeTail::kBefore);
  EXPECT_EQ(sys_.FileBytes(kRing), block);
}

// A power cut at every step of an append, torn writes and all, leaves a
// ring its settling brings to the state before or after the block.
TEST_F(DupeRingTest, PowerCutAtEveryStepOfAnAppendSettles) {
  const std::string before = EncodeDupeBlock(kNow - 10, Keys(1, 100));
  const std::vector<DupeKey> keys = Keys(1000, 700);  // a block of some sectors
  for (int64_t off = 1;; ++off) {
    for (const bool delivered : {false, true}) {
      SCOPED_TRACE(std::to_string(off) + (delivered ? " delivered" : " undone"));
      sys_.AddFile(kRing, before);
      DupeAppend append;
      bool finished = false;
      {
        test::PowerCutPlatform cut(sys_, off, static_cast<uint32_t>(off));
        DupeRing ring(cut, "/data", NameCase::kUpper);
        try {
          ring.Load(kNow, 30);
          for (const DupeKey& k : keys) ring.Add(k);
          const DupeAppend prepared = ring.PrepareBlock();
          // The journal keeps it only when it is written before the power goes.
          if (!cut.Off()) append = prepared;
          ring.AppendBlock(prepared);
        } catch (const FatalError&) {
        }
        finished = !cut.Off();
        cut.PowerOn();
      }
      if (append.block.empty()) continue;
      SettleDupeAppend(sys_, "/data", NameCase::kUpper, append, delivered);
      DupeRing next = Loaded();
      EXPECT_EQ(next.size(), delivered ? 800u : 100u);
      EXPECT_EQ(next.Contains(keys.back()), delivered);
      if (finished && delivered) return;
    }
  }
}

}  // namespace
}  // namespace zantor
