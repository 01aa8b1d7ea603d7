// ZANTOR.PST in the data path: the send times of the posts the gateway has
// sent by sub name (import/post_dates.h keeps them and says why). The file,
// little-endian:
//
//   offset  width  field
//   0       4      "ZPS2"
//   4       4      n, the number of entries
//   8       16*n   entries, oldest first:
//                    0   8  sub name, upper case, NUL-filled
//                    8   4  date_sent
//                    12  4  CRC-32 of the title
//   8+16*n  4      CRC-32 of every byte before it
//
// The file takes its name whole (written under a temporary and renamed), so
// one that does not decode was changed or cut by something else, and is
// never read as empty. Earlier versions wrote "ZPST" and the entries with
// neither count nor checksum, whole by the same rename: that form is still
// read when its size is a whole number of entries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zantor {

inline constexpr std::string_view kPostDatesMark = "ZPS2";
inline constexpr std::string_view kPostDatesEarlierMark = "ZPST";
inline constexpr size_t kPostDatesHeadSize = 8;
inline constexpr size_t kPostDatesCrcSize = 4;
inline constexpr size_t kPostDateSize = 16;
inline constexpr size_t kPostDateSubWidth = 8;

struct PostDate {
  std::string sub;  // up to its first NUL; the gateway writes at most 7 characters
  int32_t date_sent = 0;
  uint32_t title_crc = 0;
  bool operator==(const PostDate&) const = default;
};

struct PostDatesRecord {
  bool earlier_form = false;  // "ZPST", without count and checksum
  std::vector<PostDate> entries;
};

// None unless `bytes` are one whole file of either form.
std::optional<PostDatesRecord> DecodePostDates(std::string_view bytes);
std::string EncodePostDates(const std::vector<PostDate>& entries);

}  // namespace zantor
