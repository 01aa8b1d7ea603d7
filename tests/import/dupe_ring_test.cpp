// The dupe ring: one key per message however software on the way spells
// it, the keys kept for their days and up to the cap, the file appended a
// block per commit, and a stopped commit settled only over bytes proven
// the ring's own.
#include "import/dupe_ring.h"

#include <gtest/gtest.h>

#include <algorithm>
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

// A ring of `blocks` after commits made one by one: the first writes the
// file whole (both slots naming it, seqs 0 and 1), each later one the slot
// of seq one higher; the head names the last state and the one before it.
std::string RingOf(const std::vector<std::string>& blocks) {
  std::string data;
  uint32_t crc = 0;
  DupeState older{0, kDupeHeadSize, 0}, newer{1, kDupeHeadSize, 0};
  for (size_t i = 0; i < blocks.size(); ++i) {
    data += blocks[i];
    crc = Crc32(blocks[i].data(), blocks[i].size(), crc);
    const DupeState next{std::max<uint64_t>(i + 1, 1), kDupeHeadSize + data.size(), crc};
    older = i == 0 ? DupeState{0, next.size, crc} : newer;
    newer = next;
  }
  std::string head(kDupeHeadSize, '\0');
  head.replace(DupeSlotOffset(older.seq), kDupeSlotSize, EncodeDupeSlot(older));
  head.replace(DupeSlotOffset(newer.seq), kDupeSlotSize, EncodeDupeSlot(newer));
  return head + data;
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
  static uint32_t CrcOf(const std::string& bytes) { return Crc32(bytes.data(), bytes.size()); }

  MemoryPlatform sys_;
};

// The first commit writes the file whole, each later one appends its block
// and names it in the head, and the next run holds every key; a commit with
// no new key writes nothing.
TEST_F(DupeRingTest, CommitsAppendABlockEach) {
  DupeRing ring = Loaded();
  EXPECT_EQ(ring.size(), 0u);
  EXPECT_TRUE(ring.Add({1, 1}));
  EXPECT_FALSE(ring.Add({1, 1}));
  EXPECT_TRUE(ring.Add({2, 2}));
  const std::string b1 = EncodeDupeBlock(kNow, {{1, 1}, {2, 2}});
  const DupeAppend first = ring.PrepareBlock();
  EXPECT_EQ(first, (DupeAppend{0, 0, b1}));
  EXPECT_FALSE(sys_.HasFile(kRing));
  ring.AppendBlock(first);
  const uint32_t crc1 = CrcOf(b1);
  EXPECT_EQ(sys_.FileBytes(kRing), EncodeDupeSlot({0, 1024 + b1.size(), crc1}) +
                                       EncodeDupeSlot({1, 1024 + b1.size(), crc1}) + b1);
  ring.AppendBlock(ring.PrepareBlock());
  EXPECT_EQ(sys_.FileBytes(kRing), RingOf({b1}));

  DupeRing next = Loaded(30, kNow + 60);
  EXPECT_TRUE(next.Contains({1, 1}) && next.Contains({2, 2}));
  EXPECT_FALSE(next.Contains({3, 3}));
  EXPECT_TRUE(next.Add({3, 3}));
  const std::string b2 = EncodeDupeBlock(kNow + 60, {{3, 3}});
  const DupeAppend second = next.PrepareBlock();
  EXPECT_EQ(second, (DupeAppend{static_cast<int64_t>(1024 + b1.size()), crc1, b2}));
  next.AppendBlock(second);
  const size_t size = 1024 + b1.size() + b2.size();
  EXPECT_EQ(sys_.FileBytes(kRing), EncodeDupeSlot({2, size, Crc32(b2.data(), b2.size(), crc1)}) +
                                       EncodeDupeSlot({1, 1024 + b1.size(), crc1}) + b1 + b2);
  Commit(next, {{4, 4}});
  EXPECT_EQ(sys_.FileBytes(kRing), RingOf({b1, b2, EncodeDupeBlock(kNow + 60, {{4, 4}})}));
  EXPECT_EQ(Loaded().size(), 4u);
}

// A key goes `days` days after the commit that took it, and a key taken
// again after it went counts from its new block; past the cap the oldest
// go first, and the cap holds in a run too.
TEST_F(DupeRingTest, KeysGoByAgeAndByCapOldestFirst) {
  sys_.AddFile(kRing, RingOf({EncodeDupeBlock(kNow - 30 * kDay, {{1, 1}, {2, 2}}),
                              EncodeDupeBlock(kNow - 30 * kDay + 1, {{3, 3}}),
                              EncodeDupeBlock(kNow - kDay, {{1, 1}}),
                              EncodeDupeBlock(kNow + kDay, {{4, 4}})}));  // a clock set back
  DupeRing ring = Loaded();
  EXPECT_EQ(ring.size(), 3u);
  EXPECT_TRUE(ring.Contains({1, 1}) && ring.Contains({3, 3}) && ring.Contains({4, 4}));
  EXPECT_FALSE(ring.Contains({2, 2}));
  EXPECT_EQ(Loaded(29).size(), 2u);  // {1, 1} and {4, 4}
  EXPECT_EQ(Loaded(1).size(), 1u);

  sys_.AddFile(kRing, RingOf({EncodeDupeBlock(kNow - 2, Keys(1, kDupeRingCap - 1)),
                              EncodeDupeBlock(kNow - 1, Keys(kDupeRingCap, 2))}));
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
  const std::string kept1 = EncodeDupeBlock(kNow - kDay, {{1, 1}});
  const std::string kept2 = EncodeDupeBlock(kNow - kDay + 1, {{2, 2}, {3, 3}});
  const std::string block = EncodeDupeBlock(kNow, {{9, 9}});
  // Below the bound: appended.
  const std::string few = EncodeDupeBlock(kNow - 40 * kDay, Keys(1000000, over - 100));
  sys_.AddFile(kRing, RingOf({few, kept1, kept2}));
  {
    DupeRing ring = Loaded();
    Commit(ring, {{9, 9}});
    EXPECT_EQ(sys_.FileBytes(kRing), RingOf({few, kept1, kept2, block}));
  }
  sys_.AddFile(kRing, RingOf({old_keys, kept1, kept2}));
  sys_.AddFile("/data/ZANTOR.DU$", "left over");
  DupeRing ring = Loaded();
  EXPECT_FALSE(sys_.HasFile("/data/ZANTOR.DU$"));
  EXPECT_TRUE(ring.Add({9, 9}));
  const DupeAppend append = ring.PrepareBlock();
  const std::string kept = kept1 + kept2;
  EXPECT_EQ(sys_.FileBytes(kRing), EncodeDupeRing(kept));
  EXPECT_EQ(append, (DupeAppend{static_cast<int64_t>(1024 + kept.size()), CrcOf(kept), block}));
  EXPECT_FALSE(sys_.HasFile("/data/ZANTOR.DU$"));
  ring.AppendBlock(append);
  EXPECT_EQ(sys_.FileBytes(kRing), RingOf({kept, block}));
  EXPECT_EQ(Loaded().size(), 4u);
}

// A ring that does not decode stops the pass and stays as it is: never read
// as one without the keys past the break, nor as an empty one.
TEST_F(DupeRingTest, DamagedRingRefusedAndKept) {
  const std::string b1 = EncodeDupeBlock(kNow, {{1, 1}});
  const std::string whole = RingOf({b1, EncodeDupeBlock(kNow, {{2, 2}})});
  std::string changed = whole;
  changed[1024 + 20] ^= 1;
  const std::string damaged[] = {
      "",           whole.substr(0, 1024 + b1.size()), whole.substr(0, whole.size() - 1), changed,
      whole + '\0',
  };
  for (const std::string& bad : damaged) {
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

// A stopped commit's append, settled: the state before the block when
// nothing was delivered, the state after it when the packet was, whatever
// part of the block and of its slot reached the file; anything else in the
// file stops the run and is left as it is.
TEST_F(DupeRingTest, StoppedAppendSettledOnlyOverItsOwnBytes) {
  const std::string b1 = EncodeDupeBlock(kNow - 20, {{1, 1}});
  const std::string b2 = EncodeDupeBlock(kNow - 10, {{2, 2}});
  const std::string block = EncodeDupeBlock(kNow, Keys(5, 40));
  const std::string before = RingOf({b1, b2});  // slot 0 names it (seq 2), slot 1 the one before
  const std::string after = RingOf({b1, b2, block});
  const DupeAppend append{static_cast<int64_t>(before.size()), CrcOf(b1 + b2), block};
  // Undone, the slot the commit wrote names the state before again.
  const std::string undone = before.substr(0, kDupeSlotSize) +
                             EncodeDupeSlot({3, before.size(), CrcOf(b1 + b2)}) +
                             before.substr(kDupeHeadSize);
  const std::string new_head = after.substr(0, kDupeHeadSize);
  const std::string data = before.substr(kDupeHeadSize);
  std::string holey = after;
  holey.replace(before.size() + 100, 300, 300, '\0');
  // Delivered after all, the slot after the one that undid it names the block.
  const std::string redone = EncodeDupeSlot({4, after.size(), CrcOf(b1 + b2 + block)}) +
                             undone.substr(kDupeSlotSize) + block;
  const struct {
    std::string found;
    DupeTail tail;
    std::string delivered = {};  // when not `after`
  } cases[] = {
      {before, DupeTail::kBefore},
      {undone, DupeTail::kBefore, redone},
      {before + block.substr(0, 1), DupeTail::kPart},
      {before + block.substr(0, 512), DupeTail::kPart},
      {before + std::string(block.size(), '\0'), DupeTail::kPart},
      {before + block, DupeTail::kPart},
      {new_head + data, DupeTail::kPart},
      {new_head + data + block.substr(0, 7), DupeTail::kPart},
      {before.substr(0, kDupeSlotSize) + std::string(kDupeSlotSize, '\0') + data + block,
       DupeTail::kPart},
      {holey, DupeTail::kPart},
      {after, DupeTail::kWhole},
  };
  for (const auto& c : cases) {
    for (const bool delivered : {false, true}) {
      SCOPED_TRACE(std::to_string(c.found.size()) + (delivered ? " delivered" : " undone"));
      sys_.AddFile(kRing, c.found);
      EXPECT_EQ(ExamineDupeTail(c.found, true, append), c.tail);
      EXPECT_EQ(SettleDupeAppend(sys_, "/data", NameCase::kUpper, append, delivered), c.tail);
      const std::string settled = sys_.FileBytes(kRing);
      if (delivered) {
        EXPECT_EQ(settled, c.delivered.empty() ? after : c.delivered);
      } else {
        EXPECT_EQ(settled, c.tail == DupeTail::kBefore ? c.found : undone);
      }
      EXPECT_EQ(ExamineDupeTail(settled, true, append),
                delivered ? DupeTail::kWhole : DupeTail::kBefore);
      EXPECT_EQ(Loaded().size(), delivered ? 42u : 2u);
    }
  }

  std::string other_before = before;
  other_before[kDupeHeadSize + 18] ^= 1;
  std::string other_tail = after;
  other_tail[before.size() + 30] = 'x';
  const std::string not_ours[] = {
      other_before + block.substr(0, 10),
      before.substr(0, before.size() - 1),
      other_tail,
      after + EncodeDupeBlock(kNow, {{7, 7}}),
      before.substr(0, kDupeSlotSize) + EncodeDupeSlot({5, after.size(), 0}) + data + block,
      RingOf({b1}),
  };
  for (const std::string& found : not_ours) {
    for (const bool delivered : {false, true}) {
      sys_.AddFile(kRing, found);
      EXPECT_EQ(ExamineDupeTail(found, true, append), DupeTail::kNotOurs);
      EXPECT_THROW(SettleDupeAppend(sys_, "/data", NameCase::kUpper, append, delivered),
                   FatalError);
      EXPECT_EQ(sys_.FileBytes(kRing), found);
    }
  }

  // No ring where one was: the sysop removed it, and it stays gone.
  sys_.Delete(kRing);
  EXPECT_EQ(SettleDupeAppend(sys_, "/data", NameCase::kUpper, append, true), DupeTail::kGone);
  EXPECT_FALSE(sys_.HasFile(kRing));
  // The first ring is all or nothing.
  const DupeAppend first{0, 0, block};
  for (const bool delivered : {false, true}) {
    for (const bool made : {false, true}) {
      if (made) sys_.AddFile(kRing, EncodeDupeRing(block));
      EXPECT_EQ(SettleDupeAppend(sys_, "/data", NameCase::kUpper, first, delivered),
                made ? DupeTail::kWhole : DupeTail::kBefore);
      EXPECT_EQ(sys_.HasFile(kRing), delivered);
      if (delivered) {
        EXPECT_EQ(sys_.FileBytes(kRing), EncodeDupeRing(block));
      }
      sys_.Delete(kRing);
    }
  }
  sys_.AddFile(kRing, before);
  EXPECT_THROW(SettleDupeAppend(sys_, "/data", NameCase::kUpper, first, true), FatalError);
  EXPECT_EQ(sys_.FileBytes(kRing), before);
}

// A commit of `keys` with the power cut at operation `off`: the append
// the journal would hold (none when the power went before it could be
// written), and whether the power stayed on to the end.
DupeAppend CommitWithPowerCut(MemoryPlatform& sys, int64_t off, const std::vector<DupeKey>& keys,
                              bool& finished) {
  DupeAppend append;
  test::PowerCutPlatform cut(sys, off, static_cast<uint32_t>(off));
  {
    DupeRing ring(cut, "/data", NameCase::kUpper);
    try {
      ring.Load(kNow, 30);
      for (const DupeKey& k : keys) ring.Add(k);
      const DupeAppend prepared = ring.PrepareBlock();
      if (!cut.Off()) append = prepared;
      ring.AppendBlock(prepared);
    } catch (const FatalError&) {
    }
  }
  finished = !cut.Off();
  cut.PowerOn();
  return append;
}

// A power cut at every step of a commit's append, torn writes and all, on
// a ring there and on none, leaves a ring its settling brings to the state
// before or after the block.
TEST_F(DupeRingTest, PowerCutAtEveryStepOfAnAppendSettles) {
  const std::vector<DupeKey> keys = Keys(1000, 700);  // a block of some sectors
  for (const bool ring_there : {true, false}) {
    bool finished = false;
    for (int64_t off = 1; !finished; ++off) {
      for (const bool delivered : {false, true}) {
        SCOPED_TRACE(std::to_string(off) + (ring_there ? " ring" : " none") +
                     (delivered ? " delivered" : " undone"));
        sys_.Delete(kRing);
        if (ring_there) sys_.AddFile(kRing, RingOf({EncodeDupeBlock(kNow - 10, Keys(1, 100))}));
        const DupeAppend append = CommitWithPowerCut(sys_, off, keys, finished);
        if (append.block.empty()) continue;
        SettleDupeAppend(sys_, "/data", NameCase::kUpper, append, delivered);
        DupeRing next = Loaded();
        EXPECT_EQ(next.size(), (delivered ? 700u : 0u) + (ring_there ? 100u : 0u));
        EXPECT_EQ(next.Contains(keys.back()), delivered);
      }
    }
  }
}

}  // namespace
}  // namespace zantor
