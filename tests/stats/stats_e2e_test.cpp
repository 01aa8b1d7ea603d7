// The statistics of whole runs of the gateway binary: an export-only run on a
// data path whose FIDO.NET has settings but no areas, so no traffic is
// counted and only the statistics files change.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "tests/support/support.h"

namespace zantor {
namespace {

using test::Bytes;

int64_t Clock() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

uint32_t U32At(const std::string& s, size_t offset) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(s[offset + i]);
  return v;
}

// The listing after the banner and start time, up to the elapsed time, whose
// value depends on the clock.
std::string Listing(const std::string& out) {
  const size_t begin = out.find("Running Export only\n");
  const size_t end = out.rfind("Total time: ");
  if (begin == std::string::npos || end == std::string::npos || end < begin) return out;
  return out.substr(begin, end - begin);
}

const std::string kQuietListing = "Running Export only\nExporting...\nLoading bbsdata - 1 Entrys\n";

// A statistics file whose period began in 1970: the report is long due.
const std::string kDueStats =
    Bytes().u32(1000).text("ECHO_ONE", 40).u16(12).u16(1).u32(3).u32(4).u32(500).u32(600);

class StatsRunTest : public testing::Test {
 protected:
  // The coordinator is a node of the list, as a run's check expects.
  void SetUp() override {
    test::WriteFile(dir / "BBSDATA.NET", test::NodeRecord(7, "555-0007", "Coordinator"));
  }
  void WriteConfig(int coordinator) {
    test::WriteFile(dir / "FIDO.NET",
                    "; settings only\r\nNODE: 1\r\nLOCAL: 2\r\nFZONE: 1\r\n"
                    "FNET: 100\r\nFNODE: 5\r\nCOORDINATOR: " +
                        std::to_string(coordinator) + "\r\n");
  }
  test::TempDir dir;
};

TEST_F(StatsRunTest, FirstRunWithoutTrafficStartsAPeriod) {
  WriteConfig(7);
  const int64_t before = Clock();
  const test::RunResult r = test::RunZantor({dir.str(), "/F"});
  const int64_t after = Clock();
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(Listing(r.out), kQuietListing);
  const std::string dat = test::ReadFile(dir / "ZANTOR.DAT");
  ASSERT_EQ(dat.size(), 4u);
  EXPECT_GE(U32At(dat, 0), before);
  EXPECT_LE(U32At(dat, 0), after);
  EXPECT_FALSE(test::Exists(dir / "P1.NET"));
  EXPECT_FALSE(test::Exists(dir / "ZANTOR.DA$"));
}

TEST_F(StatsRunTest, DueReportWithoutCoordinatorStaysDue) {
  WriteConfig(0);
  test::WriteFile(dir / "ZANTOR.DAT", kDueStats);
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    const test::RunResult r = test::RunZantor({dir.str(), "/F"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(Listing(r.out), kQuietListing);
    EXPECT_EQ(test::ReadFile(dir / "ZANTOR.DAT"), kDueStats);
    EXPECT_FALSE(test::Exists(dir / "P1.NET"));
  }
}

TEST_F(StatsRunTest, DueReportSentToTheCoordinator) {
  WriteConfig(7);
  test::WriteFile(dir / "ZANTOR.DAT", kDueStats);
  const int64_t before = Clock();
  const test::RunResult r = test::RunZantor({dir.str(), "/F"});
  const int64_t after = Clock();
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(Listing(r.out), kQuietListing + "Sending out Log file\n");

  const std::string p1 = test::ReadFile(dir / "P1.NET");
  ASSERT_EQ(p1.size(), 24u + 16 + 60);
  const uint32_t sent = U32At(p1, 14);
  EXPECT_GE(sent, before);
  EXPECT_LE(sent, after);
  const std::string expected = Bytes()
                                   .u16(7)
                                   .u16(0)
                                   .u16(1)
                                   .u16(0)
                                   .u16(6)
                                   .u16(6969)
                                   .u16(0)
                                   .u32(sent)
                                   .u32(76)
                                   .u16(0)
                                   .u32(1000)
                                   .u16(2)
                                   .u16(5)
                                   .u16(100)
                                   .u16(1)
                                   .raw("1.00")
                                   .raw(kDueStats.substr(4));
  EXPECT_EQ(p1, expected);
  const std::string dat = test::ReadFile(dir / "ZANTOR.DAT");
  ASSERT_EQ(dat.size(), 4u);
  EXPECT_GE(U32At(dat, 0), before);
  EXPECT_LE(U32At(dat, 0), after);
}

}  // namespace
}  // namespace zantor
