// A stored message too long for one WWIV message travels as consecutive
// messages, each under the size that WWIV systems take: its converted text
// split at line ends, each part titled with its number ("Subject (2/3)").
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zantor {

// A stored message file of this size or more is carried in parts, as is a
// converted text longer than a WWIV message's length count allows.
inline constexpr int64_t kWholeMessageFile = 28000;
// The most text one part carries: with the title, sender and date lines,
// the sub name or addressee and the banner (a few hundred bytes at most),
// each part's message stays under kWholeMessageFile bytes.
inline constexpr size_t kPartText = 27500;
// Files larger than kLongestMessageFile (formats/msg_header.h) are not
// imported at all (a line says so).

struct TextPart {
  size_t offset;
  size_t size;
};

// `text` in pieces of at most `limit` bytes (limit > 1), each ending after
// the last CR LF that fits in it, unless that would leave the piece less
// than half full: then the piece is cut at `limit`, never between a CR and
// its LF. An empty text is one empty part.
std::vector<TextPart> SplitText(std::string_view text, size_t limit);

// `subject` with " (<part>/<parts>)" after it, the subject cut so that the
// title keeps to `width` characters.
std::string NumberedTitle(std::string_view subject, size_t part, size_t parts, size_t width);

}  // namespace zantor
