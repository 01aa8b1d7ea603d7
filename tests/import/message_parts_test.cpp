// Long texts into parts, and the parts' titles.
#include "import/message_parts.h"

#include <gtest/gtest.h>

namespace zantor {
namespace {

TEST(SplitTextTest, AtLineEndsUnlessThatLeavesAPartHalfEmpty) {
  // Each case lists the part sizes expected in order; an empty text still gives one part, of size
  // 0.
  const struct {
    const char* name;
    std::string text;
    size_t limit;
    std::vector<size_t> sizes;
  } cases[] = {
      {"fits", "ab\r\ncd", 10, {6}},
      {"empty", "", 10, {0}},
      {"exactly the limit", "abcd\r\nefgh", 10, {10}},
      {"after the last line end that fits", "abcd\r\nefgh\r\nij", 10, {6, 8}},
      {"line end as the last two bytes", "abcdefgh\r\nij", 10, {10, 2}},
      {"a long line is cut", "abcdefghijklmnop", 10, {10, 6}},
      {"a line end too early is passed over", "ab\r\ncdefghijklmn", 10, {10, 6}},
      {"a CR LF pair stays whole", "abcdefghi\r\nj", 10, {9, 3}},
  };
  // With limit 10 a cut must leave at least 5 bytes. A line end after byte 6 is taken (6, 8), one
  // after byte 4 is not (10, 6). A cut at 10 between CR and LF moves back to 9.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<size_t> sizes;
    size_t at = 0;
    for (const TextPart& p : SplitText(c.text, c.limit)) {
      // Offsets must run on without gap or overlap, so the parts together cover the text exactly.
      EXPECT_EQ(p.offset, at);
      at += p.size;
      sizes.push_back(p.size);
    }
    EXPECT_EQ(at, c.text.size());
    EXPECT_EQ(sizes, c.sizes);
  }
}

TEST(NumberedTitleTest, NumberAfterTheSubjectWithinTheWidth) {
  EXPECT_EQ(NumberedTitle("Modems", 1, 3, 71), "Modems (1/3)");
  EXPECT_EQ(NumberedTitle("Modems", 12, 40, 71), "Modems (12/40)");
  // The number takes six characters, so the subject is cut to 71 - 6 = 65 to make room.
  EXPECT_EQ(NumberedTitle(std::string(71, 's'), 2, 3, 71), std::string(65, 's') + " (2/3)");
  EXPECT_EQ(NumberedTitle("", 1, 2, 71), " (1/2)");
}

}  // namespace
}  // namespace zantor
