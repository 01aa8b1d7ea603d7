// The blocks of the dupe ring ZANTOR.DUP, and the digest its keys are made
// with.
#include "formats/dupe_ring_record.h"

#include <gtest/gtest.h>

#include <string>

#include "formats/checksum.h"
#include "formats/sha256.h"
#include "tests/support/support.h"

namespace zantor {
namespace {

std::string Hex(const std::array<uint8_t, 32>& d) {
  std::string out;
  for (const uint8_t b : d) out += "0123456789abcdef"[b >> 4], out += "0123456789abcdef"[b & 15];
  return out;
}

// FIPS 180-4's examples, and lengths around the 55/56/64 bytes where the
// padding takes a second block, given in pieces of every size.
TEST(Sha256Test, KnownDigestsWhateverThePieces) {
  const struct {
    std::string input;
    const char* digest;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
      {std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
      {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input.size());
    for (const size_t piece : {size_t{1}, size_t{7}, size_t{64}, size_t{100000}}) {
      Sha256 digest;
      for (size_t at = 0; at < c.input.size(); at += piece) {
        digest.Update(std::string_view(c.input).substr(at, piece));
      }
      EXPECT_EQ(Hex(digest.Finish()), c.digest) << piece;
    }
  }
}

// A commit's change to a ring: its block after the last, the slot of the
// older state naming the new one.
std::string Committed(std::string ring, const std::string& block) {
  const DupeState now = *DecodeDupeRing(ring).Current();
  const DupeState next{now.seq + 1, now.size + block.size(),
                       Crc32(block.data(), block.size(), now.blocks_crc)};
  ring += block;
  ring.replace(DupeSlotOffset(next.seq), kDupeSlotSize, EncodeDupeSlot(next));
  return ring;
}

// A slot and a block as laid out, field by field; a ring as first written
// (both slots naming it) and after a commit, read back with the offsets.
TEST(DupeRingRecordTest, LaidOutAndReadBack) {
  const std::string block = EncodeDupeBlock(0x0102030405060708, {{1, 2}, {0xAAAAAAAABBBBBBBB, 3}});
  std::string expected = test::Bytes()
                             .raw("ZDU1")
                             .u32(0x05060708)
                             .u32(0x01020304)
                             .u32(2)
                             .u32(1)
                             .u32(0)
                             .u32(2)
                             .u32(0)
                             .u32(0xBBBBBBBB)
                             .u32(0xAAAAAAAA)
                             .u32(3)
                             .u32(0)
                             .str();
  expected = test::Bytes().raw(expected).u32(Crc32(expected.data(), expected.size()));
  EXPECT_EQ(block, expected);
  ASSERT_EQ(block.size(), DupeBlockSize(2));

  std::string slot = test::Bytes().raw("ZDR1").u32(7).u32(0).u32(1076).u32(0).u32(0xCAFE).raw(
      std::string(484, '\0'));
  slot = test::Bytes().raw(slot).u32(Crc32(slot.data(), slot.size()));
  EXPECT_EQ(EncodeDupeSlot({7, 1076, 0xCAFE}), slot);
  EXPECT_EQ(DecodeDupeSlot(slot), (DupeState{7, 1076, 0xCAFE}));

  const std::string ring = EncodeDupeRing(block);
  const uint32_t crc = Crc32(block.data(), block.size());
  EXPECT_EQ(ring, EncodeDupeSlot({0, 1076, crc}) + EncodeDupeSlot({1, 1076, crc}) + block);
  const std::string empty = EncodeDupeBlock(-5, {});
  const std::string two = Committed(ring, empty);
  const DupeRingRecord r = DecodeDupeRing(two);
  ASSERT_TRUE(r.whole) << r.reason;
  EXPECT_EQ(r.Current(), (DupeState{2, 1096, Crc32(empty.data(), empty.size(), crc)}));
  EXPECT_EQ(r.slots[1], (DupeState{1, 1076, crc}));
  ASSERT_EQ(r.blocks.size(), 2u);
  EXPECT_EQ(r.blocks[0], (DupeBlock{1024, 0x0102030405060708, {{1, 2}, {0xAAAAAAAABBBBBBBB, 3}}}));
  EXPECT_EQ(r.blocks[1], (DupeBlock{1076, -5, {}}));
  EXPECT_TRUE(DecodeDupeRing(EncodeDupeRing("")).whole);
}

// A ring is whole or it breaks: cut at any length (at a block's end too),
// any byte changed, a block no slot names, slots out of step; the blocks
// before the break are kept for the dump, with where it is and why.
TEST(DupeRingRecordTest, EveryCutAndChangeFound) {
  const std::string first = EncodeDupeBlock(100, {{1, 1}});
  const std::string second = EncodeDupeBlock(200, {{2, 2}, {3, 3}});
  const std::string ring = Committed(Committed(EncodeDupeRing(""), first), second);
  ASSERT_TRUE(DecodeDupeRing(ring).whole);
  for (size_t cut = 0; cut < ring.size(); ++cut) {
    EXPECT_FALSE(DecodeDupeRing(ring.substr(0, cut)).whole) << cut;
  }
  for (size_t at = 0; at < ring.size(); ++at) {
    std::string changed = ring;
    changed[at] ^= 0x20;
    EXPECT_FALSE(DecodeDupeRing(changed).whole) << at;
  }

  const size_t second_at = kDupeHeadSize + first.size();
  std::string counted = ring;
  counted[second_at + 12] = 3;
  std::string swapped = ring.substr(0, kDupeHeadSize) + second + first;
  std::string other_place = ring;
  other_place.replace(0, kDupeSlotSize, ring.substr(kDupeSlotSize, kDupeSlotSize));
  const std::string unnamed = Committed(EncodeDupeRing(""), first);
  // The older slot naming a size between the blocks' ends.
  std::string older_elsewhere = ring;
  older_elsewhere.replace(0, kDupeSlotSize, EncodeDupeSlot({2, 1070, 0}));
  const struct {
    std::string bytes;
    uint64_t stop;
    const char* reason;
  } cases[] = {
      {ring.substr(0, 1000), 0, "the head takes 1024 bytes, the file has 1000 (cut short)"},
      {ring.substr(0, second_at), second_at,
       "the head names 1112 bytes, the file has 1060 (cut short)"},
      {ring.substr(0, ring.size() - 1), second_at,
       "2 keys take 52 bytes, only 51 are left (cut short)"},
      {ring + "x", ring.size(), "1 bytes after the 1112 the head names (no slot names them)"},
      {unnamed + second, second_at, "52 bytes after the 1060 the head names (no slot names them)"},
      {counted, second_at, "3 keys take 68 bytes, only 52 are left (cut short)"},
      {swapped, kDupeHeadSize, "the blocks' checksum is not the one the head names (changed)"},
      {ring.substr(0, 512) + std::string(512, 'x') + ring.substr(1024), 512,
       "slot 1 does not decode (torn, changed, or of the other slot's place)"},
      {other_place, 0, "slot 0 does not decode (torn, changed, or of the other slot's place)"},
      {ring.substr(0, 512) + EncodeDupeSlot({5, 1112, 0}) + ring.substr(1024), 0,
       "the slots' seqs 2 and 5 are not one after the other"},
      {older_elsewhere, 0, "the older slot names no earlier state of these blocks"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    const DupeRingRecord r = DecodeDupeRing(c.bytes);
    EXPECT_FALSE(r.whole);
    EXPECT_EQ(r.stop, c.stop);
    EXPECT_EQ(r.reason, c.reason);
  }
  EXPECT_EQ(DecodeDupeRing(ring.substr(0, ring.size() - 1)).blocks.size(), 1u);
}

}  // namespace
}  // namespace zantor
