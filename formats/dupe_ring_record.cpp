/*
 * Builds and checks the bytes of the dupe ring: a head of two state slots, then blocks of keys,
 * each part under its own CRC-32. Decoding goes from the outside in: the head is judged first,
 * then the blocks up to the size the newer slot names, with a running checksum over them, and last
 * the size and checksums are compared with both slots. The first break found sets where and why
 * the record is not whole, and the blocks read before it are kept. The encoders check nothing, so
 * callers hand them consistent states and whole blocks.
 */
#include "formats/dupe_ring_record.h"

#include <cinttypes>

#include "formats/checksum.h"
#include "formats/coding.h"
#include "formats/text.h"

namespace zantor {

namespace {

constexpr size_t kSlotCrcAt = kDupeSlotSize - 4;

// Does no bounds check: the caller makes sure that the bytes it decodes from this pointer are
// there.
const uint8_t* At(std::string_view bytes, size_t offset) {
  return reinterpret_cast<const uint8_t*>(bytes.data() + offset);
}

void PutMark(uint8_t* p, std::string_view mark) {
  for (size_t i = 0; i < mark.size(); ++i) p[i] = static_cast<uint8_t>(mark[i]);
}

// Why the block at the start of `rest` is not one, or "" when it is.
std::string BlockBreak(std::string_view rest) {
  // The least block has no keys and takes 16 + 4 = 20 bytes. This test has to come before the key
  // count at offset 12 is read.
  if (rest.size() < kDupeBlockHeadSize + kDupeBlockCrcSize) {
    return Sprintf("a block needs at least %zu bytes, only %zu are left (cut short)",
                   kDupeBlockHeadSize + kDupeBlockCrcSize, rest.size());
  }
  if (rest.substr(0, kDupeBlockMark.size()) != kDupeBlockMark) return "no ZDU1 mark";
  const uint64_t n = DecodeU32(At(rest, 12));
  // Worked out in 64 bits, since n comes from the file and may be as large as 32 bits allow. Three
  // keys give 16 + 48 + 4 = 68 bytes.
  const uint64_t size = kDupeBlockHeadSize + kDupeKeySize * n + kDupeBlockCrcSize;
  if (size > rest.size()) {
    return Sprintf("%" PRIu64 " %s %" PRIu64 " bytes, only %zu are left (cut short)", n,
                   n == 1 ? "key takes" : "keys take", size, rest.size());
  }
  const size_t crc_at = static_cast<size_t>(size) - kDupeBlockCrcSize;
  if (Crc32(rest.data(), crc_at) != DecodeU32(At(rest, crc_at))) {
    return "the block's checksum does not match its bytes (changed since it was written)";
  }
  return "";
}

// Call this only once BlockBreak has returned "" for the same place: n is then backed by bytes
// that are there, which bounds the resize and the key loop.
DupeBlock BlockAt(std::string_view bytes, size_t at) {
  DupeBlock block;
  block.offset = at;
  block.when = DecodeI64(At(bytes, at + 4));
  const size_t n = DecodeU32(At(bytes, at + 12));
  block.keys.resize(n);
  const uint8_t* k = At(bytes, at + kDupeBlockHeadSize);
  for (size_t i = 0; i < n; ++i, k += kDupeKeySize)
    block.keys[i] = {DecodeU64(k), DecodeU64(k + 8)};
  return block;
}

void Fail(DupeRingRecord& r, uint64_t at, std::string reason) {
  r.whole = false;
  r.stop = at;
  r.reason = std::move(reason);
}

// The head: both slots whole, their seqs one after the other.
bool ReadHead(std::string_view bytes, DupeRingRecord& r) {
  if (bytes.size() < kDupeHeadSize) {
    Fail(r, 0,
         Sprintf("the head takes %zu bytes, the file has %zu (cut short)", kDupeHeadSize,
                 bytes.size()));
    return false;
  }
  for (size_t i = 0; i < 2; ++i) {
    r.slots[i] = DecodeDupeSlot(bytes.substr(i * kDupeSlotSize, kDupeSlotSize));
  }
  for (size_t i = 0; i < 2; ++i) {
    // The place is checked as well as the checksum: an even seq belongs at offset 0 and an odd one
    // at 512, so a whole slot copied over the other one is still refused.
    if (!r.slots[i] || DupeSlotOffset(r.slots[i]->seq) != i * kDupeSlotSize) {
      Fail(r, i * kDupeSlotSize,
           Sprintf("slot %zu does not decode (torn, changed, or of the other slot's place)", i));
      return false;
    }
  }
  const uint64_t a = r.slots[0]->seq, b = r.slots[1]->seq;
  // Either slot may be the newer. Parity alone would let 4 and 7 pass as a pair; only neighbours
  // such as 7 and 6 do.
  if (a + 1 != b && b + 1 != a) {
    Fail(r, 0,
         Sprintf("the slots' seqs %" PRIu64 " and %" PRIu64 " are not one after the other", a, b));
    return false;
  }
  return true;
}

}  // namespace

std::string EncodeDupeSlot(const DupeState& state) {
  std::string out(kDupeSlotSize, '\0');
  auto* p = reinterpret_cast<uint8_t*>(out.data());
  PutMark(p, kDupeSlotMark);
  EncodeU64(p + 4, state.seq);
  EncodeU64(p + 12, state.size);
  EncodeU32(p + 20, state.blocks_crc);
  // Goes in last, as it covers the fields above and the zero filling up to offset 508.
  EncodeU32(p + kSlotCrcAt, Crc32(p, kSlotCrcAt));
  return out;
}

std::optional<DupeState> DecodeDupeSlot(std::string_view slot) {
  if (slot.size() != kDupeSlotSize || slot.substr(0, kDupeSlotMark.size()) != kDupeSlotMark ||
      Crc32(slot.data(), kSlotCrcAt) != DecodeU32(At(slot, kSlotCrcAt))) {
    return std::nullopt;
  }
  return DupeState{DecodeU64(At(slot, 4)), DecodeU64(At(slot, 12)), DecodeU32(At(slot, 20))};
}

void AppendDupeBlock(std::string& out, int64_t when, const DupeKey* keys, size_t n) {
  const size_t begin = out.size();
  out.resize(begin + DupeBlockSize(n));
  // Taken after the resize, which may move the string's buffer; `begin` is an offset and stays
  // good.
  auto* p = reinterpret_cast<uint8_t*>(out.data() + begin);
  PutMark(p, kDupeBlockMark);
  EncodeI64(p + 4, when);
  EncodeU32(p + 12, static_cast<uint32_t>(n));
  uint8_t* k = p + kDupeBlockHeadSize;
  for (size_t i = 0; i < n; ++i, k += kDupeKeySize) {
    EncodeU64(k, keys[i].hi);
    EncodeU64(k + 8, keys[i].lo);
  }
  // After the loop k stands just past the last key, at 16 + 16 * n, which is both the checksum's
  // place and the count of bytes it covers.
  EncodeU32(k, Crc32(p, static_cast<size_t>(k - p)));
}

std::string EncodeDupeBlock(int64_t when, const std::vector<DupeKey>& keys) {
  std::string out;
  AppendDupeBlock(out, when, keys.data(), keys.size());
  return out;
}

std::string EncodeDupeRing(std::string_view blocks) {
  // The same size and checksum go into both slots, so the older slot of a new file passes
  // DecodeDupeRing's prefix check at the last block's end, or at the bare head when there are no
  // blocks.
  const DupeState state{0, kDupeHeadSize + blocks.size(), Crc32(blocks.data(), blocks.size())};
  std::string out = EncodeDupeSlot(state);
  out += EncodeDupeSlot({1, state.size, state.blocks_crc});
  out += blocks;
  return out;
}

std::optional<DupeState> DupeRingRecord::Current() const {
  // With one slot missing the other is the answer; with both missing the result is empty.
  if (!slots[0] || !slots[1]) return slots[0] ? slots[0] : slots[1];
  return slots[0]->seq > slots[1]->seq ? slots[0] : slots[1];
}

DupeRingRecord DecodeDupeRing(std::string_view bytes) {
  DupeRingRecord r;
  if (!ReadHead(bytes, r)) return r;
  const DupeState now = *r.Current();
  const DupeState before = r.slots[0]->seq < r.slots[1]->seq ? *r.slots[0] : *r.slots[1];
  // substr stops at the end of the bytes, so when the head names more than there is, the blocks
  // present are still read and the shortage is reported after the loop.
  const std::string_view named = bytes.substr(0, now.size);
  // The blocks' CRC at each block's end, for the older state's.
  uint32_t crc = 0;
  // The loop below compares only at block ends, so an older state with no blocks yet, size 1024
  // and checksum 0, is recognised here.
  bool before_found = before.size == kDupeHeadSize && before.blocks_crc == 0;
  size_t at = kDupeHeadSize;
  while (at < named.size()) {
    std::string why = BlockBreak(named.substr(at));
    if (!why.empty()) {
      Fail(r, at, std::move(why));
      return r;
    }
    r.blocks.push_back(BlockAt(named, at));
    const size_t end = at + DupeBlockSize(r.blocks.back().keys.size());
    // Carries the checksum on from the block before, so at each block's end it covers everything
    // from offset 1024 to there without reading earlier blocks again.
    crc = Crc32(named.data() + at, end - at, crc);
    at = end;
    before_found |= before.size == at && before.blocks_crc == crc;
  }
  // The sizes are settled before the checksums: crc covers just what the named bytes and the file
  // have in common, so comparing it with the head's means something only once the two sizes agree.
  if (now.size > bytes.size()) {
    Fail(r, bytes.size(),
         Sprintf("the head names %" PRIu64 " bytes, the file has %zu (cut short)", now.size,
                 bytes.size()));
  } else if (now.size < kDupeHeadSize) {
    Fail(r, DupeSlotOffset(now.seq),
         Sprintf("the head names %" PRIu64 " bytes, fewer than itself", now.size));
  } else if (now.size < bytes.size()) {
    Fail(r, now.size,
         Sprintf("%" PRIu64 " bytes after the %" PRIu64 " the head names (no slot names them)",
                 bytes.size() - now.size, now.size));
  } else if (crc != now.blocks_crc) {
    // Reached with every block whole by its own checksum, as when one whole block has been put in
    // place of another of the same length.
    Fail(r, kDupeHeadSize, "the blocks' checksum is not the one the head names (changed)");
  } else if (!before_found) {
    Fail(r, DupeSlotOffset(before.seq), "the older slot names no earlier state of these blocks");
  }
  return r;
}

}  // namespace zantor
