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

// A block as laid out, field by field, read back with its offset.
TEST(DupeRingRecordTest, BlocksLaidOutAndReadBack) {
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

  const std::string empty = EncodeDupeBlock(-5, {});
  const DupeRingRecord r = DecodeDupeRing(block + empty);
  ASSERT_TRUE(r.whole) << r.reason;
  ASSERT_EQ(r.blocks.size(), 2u);
  EXPECT_EQ(r.blocks[0], (DupeBlock{0, 0x0102030405060708, {{1, 2}, {0xAAAAAAAABBBBBBBB, 3}}}));
  EXPECT_EQ(r.blocks[1], (DupeBlock{block.size(), -5, {}}));
  EXPECT_TRUE(DecodeDupeRing("").whole);
}

// A ring is whole or it breaks: a cut at any byte, a changed byte, a count
// beyond the file, bytes after the last block; the blocks before the break
// are kept for the dump, with where it is.
TEST(DupeRingRecordTest, EveryBreakFoundAtItsOffset) {
  const std::string first = EncodeDupeBlock(100, {{1, 1}});
  const std::string second = EncodeDupeBlock(200, {{2, 2}, {3, 3}});
  const std::string ring = first + second;
  for (size_t cut = 1; cut < second.size(); ++cut) {
    const DupeRingRecord r = DecodeDupeRing(ring.substr(0, first.size() + cut));
    EXPECT_FALSE(r.whole) << cut;
    EXPECT_EQ(r.stop, first.size());
    EXPECT_EQ(r.blocks.size(), 1u);
  }
  for (size_t at = 0; at < second.size(); ++at) {
    std::string changed = ring;
    changed[first.size() + at] ^= 0x20;
    EXPECT_FALSE(DecodeDupeRing(changed).whole) << at;
  }
  std::string counted = second;
  counted[12] = 3;
  const struct {
    std::string bytes;
    const char* reason;
  } cases[] = {
      {first + "x", "a block needs at least 20 bytes, only 1 are left (cut short)"},
      {first + "ZDUX" + second.substr(4), "no ZDU1 mark"},
      {first + counted, "3 keys take 68 bytes, only 52 are left (cut short)"},
      {first + second.substr(0, second.size() - 1) + "!",
       "the block's checksum does not match its bytes (changed since it was written)"},
  };
  for (const auto& c : cases) {
    const DupeRingRecord r = DecodeDupeRing(c.bytes);
    EXPECT_FALSE(r.whole);
    EXPECT_EQ(r.stop, first.size());
    EXPECT_EQ(r.reason, c.reason);
  }
}

}  // namespace
}  // namespace zantor
