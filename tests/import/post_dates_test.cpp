// The send times kept for posts by sub name.
#include "import/post_dates.h"

#include <gtest/gtest.h>

#include "core/error.h"
#include "formats/post_dates_record.h"
#include "tests/doubles/memory_platform.h"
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

// A file of the earlier form is read and written anew with its checksum;
// one that does not decode is refused whole, never read as empty.
TEST(PostDatesTest, FileRoundTripAndDamagedFiles) {
  const std::string one = Entry("GENCHAT", 100, 7), two = Entry("OTHER", 5, 9);
  PostDates dates;
  ASSERT_TRUE(dates.Decode("ZPST" + one + two));
  const std::string bytes = dates.Encode();
  EXPECT_EQ(bytes, EncodePostDates({{"GENCHAT", 100, 7}, {"OTHER", 5, 9}}));
  EXPECT_EQ(dates.Take("GenChat", std::string_view(), 100), 100);  // another checksum
  PostDates again;
  ASSERT_TRUE(again.Decode(bytes));
  EXPECT_EQ(again.Encode(), bytes);
  for (const std::string& bad :
       {"ZPST" + one + two + "tail", "XPST" + one, bytes.substr(0, bytes.size() - 1)}) {
    PostDates damaged;
    EXPECT_FALSE(damaged.Decode(bad)) << bad.size();
    EXPECT_EQ(damaged.Encode(), EncodePostDates({}));
  }
}

// With no ZANTOR.PST the posts by name of the packets still waiting for
// WWIV count as sent; a file there that does not decode stops the import.
TEST(PostDatesTest, LoadTakesWaitingPacketsOrRefusesADamagedFile) {
  const auto post = [](const char* sub, const char* title, uint32_t date) {
    const std::string text = std::string(sub) + '\0' + title + '\0' + "Sender\r\nDate\r\nx";
    return test::Bytes()
        .u16(1)
        .u16(0)
        .u16(2)
        .u16(0)
        .u16(26)
        .u16(0)
        .u16(0)
        .u32(date)
        .u32(static_cast<uint32_t>(text.size()))
        .u16(0)
        .raw(text)
        .str();
  };
  MemoryPlatform sys;
  sys.AddDir("/data");
  sys.AddFile("/data/P2.NET",
              post("GenChat", "Hi", 100) + post("GenChat", "Hi", 101) + post("Other", "Yo", 100));
  PostDates dates;
  dates.Load(sys, "/data", NameCase::kUpper);
  EXPECT_EQ(dates.Take("GENCHAT", "Hi", 100), 102);
  EXPECT_EQ(dates.Take("other", "Yo", 100), 101);
  EXPECT_EQ(dates.Take("other", "Hi", 100), 100);

  sys.AddFile("/data/ZANTOR.PST", EncodePostDates({{"GENCHAT", 100, 7}}).substr(1));
  PostDates refused;
  try {
    refused.Load(sys, "/data", NameCase::kUpper);
    ADD_FAILURE() << "no error";
  } catch (const FatalError& e) {
    EXPECT_EQ(e.message(),
              "/data/ZANTOR.PST does not decode: kept, and the pass that needs it not run; "
              "zantor-dump /data/ZANTOR.PST shows it\n");
    EXPECT_EQ(e.status(), 255);
  }
}

// Each sub keeps its newest entries only, so the file stays bounded.
TEST(PostDatesTest, OldestEntriesOfASubGoFirst) {
  PostDates dates;
  for (size_t i = 0; i < kKeptPerSub + 2; ++i) {
    dates.Take("A", "T", static_cast<int32_t>(1000 + i));
  }
  dates.Take("B", "T", 1000);
  const std::string bytes = dates.Encode();
  ASSERT_EQ(bytes.size(), 8 + 16 * (kKeptPerSub + 1) + 4);
  // A's first two (1000, 1001) are gone; 1002 is its oldest left.
  EXPECT_EQ(bytes.substr(8 + 8, 4), test::Bytes().u32(1002).str());
  // The forgotten seconds are free again.
  EXPECT_EQ(dates.Take("A", "T", 1000), 1000);
}

}  // namespace
}  // namespace zantor
