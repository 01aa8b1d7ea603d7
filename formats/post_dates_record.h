// ZANTOR.PST in the data path: the send times of the posts the gateway has
// sent by sub name (import/post_dates.h keeps them and says why). The file,
// little-endian:
//
//   offset  width  field
//   0       4      "ZPST"
//   4       16*n   entries, oldest first:
//                    0   8  sub name, upper case, NUL-filled
//                    8   4  date_sent
//                    12  4  CRC-32 of the title
//
// A trailing part shorter than an entry is dropped; a file without the mark
// counts as empty.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zantor {

inline constexpr std::string_view kPostDatesMark = "ZPST";
inline constexpr size_t kPostDateSize = 16;
inline constexpr size_t kPostDateSubWidth = 8;

struct PostDate {
  std::string sub;  // up to its first NUL; the gateway writes at most 7 characters
  int32_t date_sent = 0;
  uint32_t title_crc = 0;
};

struct PostDatesRecord {
  bool marked = false;  // the file begins with the mark
  std::vector<PostDate> entries;
  size_t left_over = 0;  // bytes after the last whole entry, dropped
};

PostDatesRecord DecodePostDates(std::string_view bytes);
// One entry's 16 bytes, appended to `out` (which begins with the mark).
void AppendPostDate(std::string& out, std::string_view sub, int32_t date_sent, uint32_t title_crc);

}  // namespace zantor
