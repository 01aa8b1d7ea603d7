/*
 * Turns the list of post send times into the bytes of its file and back. The first four bytes
 * choose the form: the newer one must pass its size, count and checksum before an entry is built,
 * the earlier one only a size check. Encoding writes the newer form alone, so an earlier file
 * changes form when its entries are encoded again.
 */
#include "formats/post_dates_record.h"

#include "formats/checksum.h"
#include "formats/coding.h"

namespace zantor {

namespace {

const uint8_t* At(std::string_view bytes, size_t offset) {
  return reinterpret_cast<const uint8_t*>(bytes.data() + offset);
}

// The entries of `bytes`, each kPostDateSize long, none left over.
std::vector<PostDate> DecodeEntries(std::string_view bytes) {
  std::vector<PostDate> entries;
  entries.reserve(bytes.size() / kPostDateSize);
  for (size_t at = 0; at + kPostDateSize <= bytes.size(); at += kPostDateSize) {
    const uint8_t* p = At(bytes, at);
    entries.push_back({DecodeText(p, kPostDateSubWidth), DecodeI32(p + 8), DecodeU32(p + 12)});
  }
  return entries;
}

std::optional<PostDatesRecord> DecodeEarlierForm(std::string_view bytes) {
  const std::string_view entries = bytes.substr(kPostDatesEarlierMark.size());
  // The mark alone passes and gives an empty list, which differs from nullopt.
  if (entries.size() % kPostDateSize != 0) return std::nullopt;
  return PostDatesRecord{true, DecodeEntries(entries)};
}

}  // namespace

std::optional<PostDatesRecord> DecodePostDates(std::string_view bytes) {
  if (bytes.substr(0, kPostDatesEarlierMark.size()) == kPostDatesEarlierMark) {
    return DecodeEarlierForm(bytes);
  }
  // Checked first so that the subtraction for `body` cannot wrap and the reads below stay inside
  // `bytes`.
  if (bytes.size() < kPostDatesHeadSize + kPostDatesCrcSize ||
      bytes.substr(0, kPostDatesMark.size()) != kPostDatesMark) {
    return std::nullopt;
  }
  const uint64_t count = DecodeU32(At(bytes, 4));
  const size_t body = bytes.size() - kPostDatesHeadSize - kPostDatesCrcSize;
  // 44 bytes leave a body of 44 - 8 - 4 = 32, so count must be 2. Dividing the size avoids
  // multiplying a count not yet proved.
  if (body % kPostDateSize != 0 || body / kPostDateSize != count) return std::nullopt;
  const size_t crc_at = bytes.size() - kPostDatesCrcSize;
  if (Crc32(bytes.data(), crc_at) != DecodeU32(At(bytes, crc_at))) return std::nullopt;
  return PostDatesRecord{false, DecodeEntries(bytes.substr(kPostDatesHeadSize, body))};
}

std::string EncodePostDates(const std::vector<PostDate>& entries) {
  std::string out(kPostDatesHeadSize + kPostDateSize * entries.size() + kPostDatesCrcSize, '\0');
  auto* p = reinterpret_cast<uint8_t*>(out.data());
  out.replace(0, kPostDatesMark.size(), kPostDatesMark);
  EncodeU32(p + 4, static_cast<uint32_t>(entries.size()));
  size_t at = kPostDatesHeadSize;
  for (const PostDate& e : entries) {
    EncodeText(p + at, kPostDateSubWidth, e.sub);
    EncodeI32(p + at + 8, e.date_sent);
    EncodeU32(p + at + 12, e.title_crc);
    at += kPostDateSize;
  }
  // `at` is now just past the last entry.
  EncodeU32(p + at, Crc32(out.data(), at));
  return out;
}

}  // namespace zantor
