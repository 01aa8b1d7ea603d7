// ZANTOR.DUP in the data path: the dupe ring, the keys of the messages the
// import has taken from FidoNet packets (import/dupe_ring.h says how a key
// is made and how long it is kept). The file is a head, then a run of
// blocks, oldest first; each commit of the import appends one block and
// writes one slot of the head, and the file is rewritten whole only to drop
// the keys it no longer keeps. Little-endian throughout.
//
// The head is two slots of 512 bytes, at offsets 0 and 512, each in a
// sector of its own, so that a torn write of one leaves the other whole. A
// slot names a state of the file:
//
//   offset  width  field
//   0       4      "ZDR1"
//   4       8      seq, one more than the slot written before it
//   12      8      the file's size in this state
//   20      4      CRC-32 of the blocks in this state (bytes 1024 to the size)
//   24      484    zero
//   508     4      CRC-32 of the slot's bytes before it
//
// A commit writes the slot of the older state (seq + 1 goes to slot
// (seq + 1) % 2), so the file always names its state before the commit
// too. A block:
//
//   offset   width  field
//   0        4      "ZDU1"
//   4        8      when its keys were taken, seconds since 1970
//   12       4      n, the number of keys
//   16       16*n   keys, each 8 bytes `hi` then 8 bytes `lo`
//   16+16*n  4      CRC-32 of the block's bytes before it
//
// A file decodes only whole: both slots whole, one seq right after the
// other, the newer state's size the file's own and its CRC that of the
// blocks, the older state's size and CRC those of a prefix of them, and
// every block whole. The size in the head is what finds a file cut at a
// block's end, which every block would otherwise pass; anything short of
// that (cut short, a byte changed, a block no slot names) makes the file
// damaged, never a ring with fewer keys: read so, it would let their
// messages in again.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zantor {

inline constexpr std::string_view kDupeSlotMark = "ZDR1";
inline constexpr std::string_view kDupeBlockMark = "ZDU1";
inline constexpr size_t kDupeSlotSize = 512;
inline constexpr size_t kDupeHeadSize = 2 * kDupeSlotSize;
inline constexpr size_t kDupeBlockHeadSize = 16;
inline constexpr size_t kDupeKeySize = 16;
inline constexpr size_t kDupeBlockCrcSize = 4;

// A message's key: 128 bits of a digest.
struct DupeKey {
  uint64_t hi = 0;
  uint64_t lo = 0;
  bool operator==(const DupeKey&) const = default;
};

// A state of the file, as a slot of the head names it.
struct DupeState {
  uint64_t seq = 0;
  uint64_t size = 0;        // of the whole file, head and all
  uint32_t blocks_crc = 0;  // of the bytes from kDupeHeadSize to `size`
  bool operator==(const DupeState&) const = default;
};

std::string EncodeDupeSlot(const DupeState& state);
// None unless `slot` is one whole slot.
std::optional<DupeState> DecodeDupeSlot(std::string_view slot);
// Where the slot of `seq` lies.
constexpr size_t DupeSlotOffset(uint64_t seq) {
  return static_cast<size_t>(seq % 2) * kDupeSlotSize;
}

// The bytes one block of `n` keys takes.
constexpr size_t DupeBlockSize(size_t n) {
  return kDupeBlockHeadSize + kDupeKeySize * n + kDupeBlockCrcSize;
}

// Appends the block of `keys`, taken at `when`, to `out`.
void AppendDupeBlock(std::string& out, int64_t when, const DupeKey* keys, size_t n);
std::string EncodeDupeBlock(int64_t when, const std::vector<DupeKey>& keys);
// A whole file of `blocks` (the bytes of whole blocks), as it is first
// written: both slots name it, with seqs 0 and 1.
std::string EncodeDupeRing(std::string_view blocks);

struct DupeBlock {
  uint64_t offset = 0;  // in the file
  int64_t when = 0;
  std::vector<DupeKey> keys;
  bool operator==(const DupeBlock&) const = default;
};

struct DupeRingRecord {
  std::array<std::optional<DupeState>, 2> slots;  // as found, slot 0 first
  std::vector<DupeBlock> blocks;                  // those read before the break, if any
  bool whole = true;                              // the file decodes
  uint64_t stop = 0;                              // where the break is, when not whole
  std::string reason;                             // what is wrong there
  // The newer state; with `whole`, the file's.
  std::optional<DupeState> Current() const;
};

// The head and blocks of a whole file; for one that is not, what could be
// read before the break, and where it is and why.
DupeRingRecord DecodeDupeRing(std::string_view bytes);

}  // namespace zantor
