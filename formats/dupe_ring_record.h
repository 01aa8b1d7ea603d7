// ZANTOR.DUP in the data path: the dupe ring, the keys of the messages the
// import has taken from FidoNet packets (import/dupe_ring.h says how a key
// is made and how long it is kept). The file is a run of blocks, oldest
// first; each commit of the import appends one, and the file is rewritten
// whole only to drop the keys it no longer keeps. A block, little-endian:
//
//   offset   width  field
//   0        4      "ZDU1"
//   4        8      when its keys were taken, seconds since 1970
//   12       4      n, the number of keys
//   16       16*n   keys, each 8 bytes `hi` then 8 bytes `lo`
//   16+16*n  4      CRC-32 of the block's bytes before it
//
// An empty file is a ring that holds no key. A block is written whole with
// one append and flushed; one that does not decode (cut short, a byte
// changed, the bytes of something else) makes the whole file damaged,
// never shorter: read as a ring without those keys, it would let their
// messages in again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zantor {

inline constexpr std::string_view kDupeBlockMark = "ZDU1";
inline constexpr size_t kDupeBlockHeadSize = 16;
inline constexpr size_t kDupeKeySize = 16;
inline constexpr size_t kDupeBlockCrcSize = 4;

// A message's key: 128 bits of a digest.
struct DupeKey {
  uint64_t hi = 0;
  uint64_t lo = 0;
  bool operator==(const DupeKey&) const = default;
};

// The bytes one block of `n` keys takes.
constexpr size_t DupeBlockSize(size_t n) {
  return kDupeBlockHeadSize + kDupeKeySize * n + kDupeBlockCrcSize;
}

// Appends the block of `keys`, taken at `when`, to `out`.
void AppendDupeBlock(std::string& out, int64_t when, const DupeKey* keys, size_t n);
std::string EncodeDupeBlock(int64_t when, const std::vector<DupeKey>& keys);

struct DupeBlock {
  uint64_t offset = 0;  // in the file
  int64_t when = 0;
  std::vector<DupeKey> keys;
  bool operator==(const DupeBlock&) const = default;
};

struct DupeRingRecord {
  std::vector<DupeBlock> blocks;  // those read before the break, if any
  bool whole = true;              // every byte read as blocks
  uint64_t stop = 0;              // where the break is, when not whole
  std::string reason;             // what is wrong there
};

// The blocks of a whole file; for one that is not, the blocks before the
// break, and where it is and why.
DupeRingRecord DecodeDupeRing(std::string_view bytes);

}  // namespace zantor
