// The send times kept for posts by sub name.
#include "import/post_dates.h"

#include <gtest/gtest.h>

#include "tests/support/support.h"

namespace zantor {
namespace {

std::string Entry(const char* sub, uint32_t date, uint32_t crc) {
  return test::Bytes().text(sub, 8).u32(date).u32(crc).str();
}

// Sub names in any letter case are one sub; a title is told by its exact
// bytes; a date moves on past every taken one.
TEST(PostDatesTest, FirstFreeSecondPerSubAndTitle) {
  PostDates dates;
  EXPECT_EQ(dates.Take("GenChat", "Hi", 100), 100);
  EXPECT_EQ(dates.Take("GENCHAT", "Hi", 100), 101);
  EXPECT_EQ(dates.Take("genchat", "Hi", 100), 102);
  EXPECT_EQ(dates.Take("genchat", "Hi", 101), 103);
  EXPECT_EQ(dates.Take("genchat", "hi", 100), 100);
  EXPECT_EQ(dates.Take("Other", "Hi", 100), 100);
  EXPECT_EQ(dates.Take("genchat", "Hi", 99), 99);
}

TEST(PostDatesTest, FileRoundTripAndDamagedFiles) {
  const std::string one = Entry("GENCHAT", 100, 7), two = Entry("OTHER", 5, 9);
  PostDates dates;
  dates.Decode("ZPST" + one + two + "tail");
  EXPECT_EQ(dates.Encode(), "ZPST" + one + two);
  EXPECT_EQ(dates.Take("GenChat", std::string_view(), 100), 100);  // another checksum
  // Without the mark the file holds nothing.
  dates.Decode("XPST" + one);
  EXPECT_EQ(dates.Encode(), "ZPST");
}

// Each sub keeps its newest entries only, so the file stays bounded.
TEST(PostDatesTest, OldestEntriesOfASubGoFirst) {
  PostDates dates;
  for (size_t i = 0; i < kKeptPerSub + 2; ++i) {
    dates.Take("A", "T", static_cast<int32_t>(1000 + i));
  }
  dates.Take("B", "T", 1000);
  const std::string bytes = dates.Encode();
  ASSERT_EQ(bytes.size(), 4 + 16 * (kKeptPerSub + 1));
  // A's first two (1000, 1001) are gone; 1002 is its oldest left.
  EXPECT_EQ(bytes.substr(4 + 8, 4), test::Bytes().u32(1002).str());
  // The forgotten seconds are free again.
  EXPECT_EQ(dates.Take("A", "T", 1000), 1000);
}

}  // namespace
}  // namespace zantor
