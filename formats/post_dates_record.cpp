/*
 * Converts between the bytes of the post date file and its entries. Decoding checks the mark and
 * then steps through whole entries; appending adds one entry and leaves writing the mark to the
 * caller.
 */
#include "formats/post_dates_record.h"

#include "formats/coding.h"

namespace zantor {

PostDatesRecord DecodePostDates(std::string_view bytes) {
  PostDatesRecord r;
  if (bytes.substr(0, kPostDatesMark.size()) != kPostDatesMark) return r;
  r.marked = true;
  size_t at = kPostDatesMark.size();
  for (; at + kPostDateSize <= bytes.size(); at += kPostDateSize) {
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data() + at);
    r.entries.push_back({DecodeText(p, kPostDateSubWidth), DecodeI32(p + 8), DecodeU32(p + 12)});
  }
  // With 41 bytes, entries are read at 4 and 20, `at` stops at 36, and 5 bytes are left over.
  r.left_over = bytes.size() - at;
  return r;
}

void AppendPostDate(std::string& out, std::string_view sub, int32_t date_sent, uint32_t title_crc) {
  uint8_t entry[kPostDateSize];
  EncodeText(entry, kPostDateSubWidth, sub);
  EncodeI32(entry + 8, date_sent);
  EncodeU32(entry + 12, title_crc);
  out.append(reinterpret_cast<const char*>(entry), kPostDateSize);
}

}  // namespace zantor
