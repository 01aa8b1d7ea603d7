#include "formats/dupe_ring_record.h"

#include <cinttypes>

#include "formats/checksum.h"
#include "formats/coding.h"
#include "formats/text.h"

namespace zantor {

namespace {

const uint8_t* At(std::string_view bytes, size_t offset) {
  return reinterpret_cast<const uint8_t*>(bytes.data() + offset);
}

// Why the block at the start of `rest` is not one, or "" when it is.
std::string BlockBreak(std::string_view rest) {
  if (rest.size() < kDupeBlockHeadSize + kDupeBlockCrcSize) {
    return Sprintf("a block needs at least %zu bytes, only %zu are left (cut short)",
                   kDupeBlockHeadSize + kDupeBlockCrcSize, rest.size());
  }
  if (rest.substr(0, kDupeBlockMark.size()) != kDupeBlockMark) return "no ZDU1 mark";
  const uint64_t n = DecodeU32(At(rest, 12));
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

}  // namespace

void AppendDupeBlock(std::string& out, int64_t when, const DupeKey* keys, size_t n) {
  const size_t begin = out.size();
  out.resize(begin + DupeBlockSize(n));
  auto* p = reinterpret_cast<uint8_t*>(out.data() + begin);
  for (size_t i = 0; i < kDupeBlockMark.size(); ++i) p[i] = static_cast<uint8_t>(kDupeBlockMark[i]);
  EncodeI64(p + 4, when);
  EncodeU32(p + 12, static_cast<uint32_t>(n));
  uint8_t* k = p + kDupeBlockHeadSize;
  for (size_t i = 0; i < n; ++i, k += kDupeKeySize) {
    EncodeU64(k, keys[i].hi);
    EncodeU64(k + 8, keys[i].lo);
  }
  EncodeU32(k, Crc32(p, static_cast<size_t>(k - p)));
}

std::string EncodeDupeBlock(int64_t when, const std::vector<DupeKey>& keys) {
  std::string out;
  AppendDupeBlock(out, when, keys.data(), keys.size());
  return out;
}

DupeRingRecord DecodeDupeRing(std::string_view bytes) {
  DupeRingRecord record;
  size_t at = 0;
  while (at < bytes.size()) {
    const std::string_view rest = bytes.substr(at);
    std::string why = BlockBreak(rest);
    if (!why.empty()) {
      record.whole = false;
      record.stop = at;
      record.reason = std::move(why);
      return record;
    }
    DupeBlock block;
    block.offset = at;
    block.when = DecodeI64(At(rest, 4));
    const size_t n = DecodeU32(At(rest, 12));
    block.keys.resize(n);
    const uint8_t* k = At(rest, kDupeBlockHeadSize);
    for (size_t i = 0; i < n; ++i, k += kDupeKeySize)
      block.keys[i] = {DecodeU64(k), DecodeU64(k + 8)};
    record.blocks.push_back(std::move(block));
    at += DupeBlockSize(n);
  }
  return record;
}

}  // namespace zantor
