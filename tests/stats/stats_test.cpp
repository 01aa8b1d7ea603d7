// The statistics file, the per-area counters and the weekly report, on an
// in-memory data path "/data" with a fixed clock (EST5EDT).
#include "stats/stats.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/area.h"
#include "core/error.h"
#include "core/run_state.h"
#include "tests/doubles/fault_platform.h"
#include "tests/doubles/memory_platform.h"
#include "tests/support/support.h"

namespace zantor {
namespace {

using test::Bytes;

// 17:00 UTC. The fixed zone puts this at noon, so the UTC date and the local date agree on the
// weekday that the due rule looks at.
constexpr int64_t kMonday = 978973200;  // Monday 8 January 2001, 12:00 EST
constexpr int64_t kSunday = 978886800;  // Sunday 7 January 2001, 12:00 EST
// The subtraction is done in 64 bits and then narrowed, since the file keeps its period start in
// 32. The result is 978282000, Sunday 31 December 2000, 12:00 EST, more than a week before
// kMonday, so a load at kMonday finds the report due.
constexpr int32_t kEightDaysBefore = static_cast<int32_t>(kMonday - int64_t{8} * 86400);

// Builds the expected 60 bytes of one entry by hand, apart from the encoder under test: a 40-byte
// name, two 16-bit numbers, then four 32-bit counters. The counters go import messages, export
// messages, import bytes, export bytes.
std::string Entry(const std::string& name, uint16_t sub, uint16_t host, uint32_t im, uint32_t em,
                  uint32_t ib, uint32_t eb) {
  return Bytes().text(name, 40).u16(sub).u16(host).u32(im).u32(em).u32(ib).u32(eb);
}

// 180 bytes. The twelve counters all differ, so one read from the wrong field or the wrong entry
// shows up in a comparison.
const std::string kThreeEntries = Entry("ECHO_ONE", 12, 1, 1, 2, 300, 400) +
                                  Entry("Mail", 0, 0, 5, 6, 700, 800) +
                                  Entry("ECHO_TWO", 13, 2, 9, 10, 1100, 1200);

// Each test follows the order of a run: set the file and the clock, LoadTrafficStats,
// CountAreaTraffic for the traffic, then SaveTrafficStats with the settings. The clock may move
// between load and save.
class StatsTest : public testing::Test {
 protected:
  void SetUp() override {
    sys.AddDir("/data");
    rs.data_path = "/data";
  }
  // The addresses the report is sent to and from: coordinator 7, gateway
  // 1, local node 2, FidoNet 5:4/3.
  void SetReportAddresses() {
    // The six numbers are all different, so two addresses swapped in a report change its bytes.
    at.coordinator_node = 7;
    at.gateway_node = 1;
    at.local_node = 2;
    at.fido_node = 3;
    at.fido_net = 4;
    at.fido_zone = 5;
  }
  void SetArea(const std::string& name, uint16_t sub, int16_t host) {
    area.name = name;
    area.sub_type = sub;
    area.host = host;
  }
  Area area;
  Settings at;  // as the run's last walk leaves them
  MemoryPlatform sys;
  // Built from sys, so it has to stay declared after it: members are constructed in the order of
  // their declaration.
  RunState rs{sys};
};

// Checks the encoder and the decoder each against the same hand-made image, not against each
// other, so an error they share can't cancel out. Host -1 is stored as 0xFFFF and INT32_MIN as
// 0x80000000, which shows that both are signed.
TEST_F(StatsTest, AreaStatsLayout) {
  const std::string image = Entry("ECHO_ONE", 12, 0xFFFF, 1, 2, 0x80000000, 4);
  AreaStats s;
  s.area_name = "ECHO_ONE";
  s.area_sub_type = 12;
  s.area_host = -1;
  s.import_messages = 1;
  s.export_messages = 2;
  s.import_bytes = INT32_MIN;
  s.export_bytes = 4;
  // Filled with 'x' so that a byte the encoder leaves unwritten, such as the padding after the
  // 8-character name, differs from the zero in the image.
  std::string out(kAreaStatsSize, 'x');
  EncodeAreaStats(s, reinterpret_cast<uint8_t*>(out.data()));
  EXPECT_EQ(out, image);

  const AreaStats d = DecodeAreaStats(reinterpret_cast<const uint8_t*>(image.data()));
  EXPECT_EQ(d.area_name, "ECHO_ONE");
  EXPECT_EQ(d.area_sub_type, 12);
  EXPECT_EQ(d.area_host, -1);
  EXPECT_EQ(d.import_messages, 1);
  EXPECT_EQ(d.export_messages, 2);
  EXPECT_EQ(d.import_bytes, INT32_MIN);
  EXPECT_EQ(d.export_bytes, 4);

  // A name of the full 40 characters has no terminating zero inside its field. What follows is
  // zero here, so the decoder must give back exactly 40 characters.
  const std::string full = std::string(40, 'N') + std::string(20, '\0');
  EXPECT_EQ(DecodeAreaStats(reinterpret_cast<const uint8_t*>(full.data())).area_name,
            std::string(40, 'N'));
}

// The two days have different limits: on the Monday a report is due from 604800 seconds on, a full
// week included; on the Sunday it takes more than 86400, a full day excluded. A period that starts
// in the future is not due on either day.
TEST_F(StatsTest, DueTest) {
  const struct {
    const char* name;
    int64_t now;
    int64_t diff;
    bool due;
  } cases[] = {
      {"Monday, a second short of a week", kMonday, 604799, false},
      {"Monday, a week", kMonday, 604800, true},
      {"Monday, more than a day", kMonday, 86401, false},
      {"Sunday, a day", kSunday, 86400, false},
      {"Sunday, more than a day", kSunday, 86401, true},
      {"Sunday, clock behind", kSunday, -1, false},
      {"Monday, clock far behind", kMonday, int64_t{-2} * 604800, false},
      {"difference beyond 32 bits", kMonday, kMonday + 2147483648LL, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // In the last case this gives -2147483648, the lowest 32-bit value. The difference of
    // 3126456848 seconds doesn't fit a signed 32-bit number, where it would wrap to -1168510448,
    // and the expected answer is not due.
    const int32_t ltime = static_cast<int32_t>(c.now - c.diff);
    sys.AddFile("/data/ZANTOR.DAT", Bytes().u32(static_cast<uint32_t>(ltime)));
    sys.SetNow(c.now);
    // The same rs is loaded again for each case, so the load must set report_due both ways and not
    // leave the value of the case before.
    LoadTrafficStats(rs);
    EXPECT_EQ(rs.traffic.report_due, c.due ? 1 : 0);
    EXPECT_EQ(rs.traffic.period_start, ltime);
    EXPECT_TRUE(rs.traffic.area_stats.empty());
  }
}

// Ten bytes after the third entry are too few for a fourth of 60. They are ignored on load, and
// because the save writes the file anew from the entries in memory, they are gone afterwards.
TEST_F(StatsTest, TrailingPartDroppedOnSave) {
  const int32_t ltime = static_cast<int32_t>(kMonday - 3600);
  const std::string saved = Bytes().u32(ltime).raw(kThreeEntries);
  sys.AddFile("/data/ZANTOR.DAT", saved + "0123456789");
  sys.SetNow(kMonday);
  LoadTrafficStats(rs);
  ASSERT_EQ(rs.traffic.area_stats.size(), 3u);
  EXPECT_EQ(rs.traffic.area_stats[1].area_name, "Mail");
  EXPECT_EQ(rs.traffic.area_stats[2].export_bytes, 1200);
  EXPECT_EQ(rs.traffic.report_due, 0);

  SaveTrafficStats(rs, at);
  EXPECT_EQ(sys.FileBytes("/data/ZANTOR.DAT"), saved);
  // 4 bytes of period start and 3 entries of 60. The period is an hour old, so no report is sent
  // and the counters are kept.
  EXPECT_EQ(sys.FileBytes("/data/ZANTOR.DAT").size(), 184u);
  EXPECT_FALSE(sys.HasFile("/data/ZANTOR.DA$"));
  EXPECT_EQ(sys.Console(), "");
  // Saving empties the list in memory; the file holds the counters from here on.
  EXPECT_TRUE(rs.traffic.area_stats.empty());
}

TEST_F(StatsTest, SaveKeepsThePermissionBits) {
  sys.AddFile("/data/ZANTOR.DAT", Bytes().u32(static_cast<uint32_t>(kMonday)));
  ASSERT_TRUE(sys.SetMode("/data/ZANTOR.DAT", 0640));
  sys.SetNow(kMonday);
  LoadTrafficStats(rs);
  SaveTrafficStats(rs, at);
  // The mask leaves the permission bits and drops the file type that a mode may also carry.
  EXPECT_EQ(sys.Stat("/data/ZANTOR.DAT").mode & 0777, 0640u);
}

// A file shorter than the 4-byte period start counts as no file: the period begins at the present
// time. Taking the start as 0 instead would make the report due at once on this Sunday.
TEST_F(StatsTest, MissingOrIncompleteFileStartsAPeriod) {
  const std::optional<std::string> cases[] = {std::nullopt, "", "abc"};
  for (const auto& file : cases) {
    SCOPED_TRACE(file ? "\"" + *file + "\"" : "missing");
    // A platform of its own for each case, because a file added for one case would still be there
    // for the next.
    MemoryPlatform fresh;
    fresh.AddDir("/data");
    if (file) fresh.AddFile("/data/ZANTOR.DAT", *file);
    fresh.SetNow(kSunday);
    RunState state(fresh);
    state.data_path = "/data";
    LoadTrafficStats(state);
    EXPECT_EQ(state.traffic.period_start, kSunday);
    EXPECT_EQ(state.traffic.report_due, 0);
    EXPECT_TRUE(state.traffic.area_stats.empty());
    SaveTrafficStats(state, Settings{});
    EXPECT_EQ(fresh.FileBytes("/data/ZANTOR.DAT"), Bytes().u32(kSunday).str());
  }
}

// The name alone picks the entry, compared with case. Sub type and host are those of the area that
// was counted first: the second ECHO_ONE, with 13 and 9, adds to the entry that says 12 and 1.
TEST_F(StatsTest, UpdateSharesEntriesByExactName) {
  sys.SetNow(kMonday);
  LoadTrafficStats(rs);
  SetArea("ECHO_ONE", 12, 1);
  CountAreaTraffic(rs, area, 2, 100, Pass::kImport);
  SetArea("ECHO_ONE", 13, 9);  // a second area with the same name
  CountAreaTraffic(rs, area, 1, 50, Pass::kExport);
  SetArea("Mail", 0, 0);
  CountAreaTraffic(rs, area, 1, 10, Pass::kExport);
  SetArea("echo_one", 12, 1);  // case counts
  CountAreaTraffic(rs, area, 1, 1, Pass::kImport);
  SetArea("BIG", 14, 3);
  CountAreaTraffic(rs, area, 1, INT32_MAX, Pass::kImport);
  CountAreaTraffic(rs, area, 1, 1, Pass::kImport);  // wraps
  EXPECT_EQ(rs.traffic.area_stats.size(), 4u);

  SaveTrafficStats(rs, at);
  // Entries are written in the order in which they were first counted. Import and export go to
  // separate counters, so ECHO_ONE has 2 messages and 100 bytes in, 1 message and 50 bytes out.
  // BIG's bytes go from 2147483647 to 0x80000000 while its message count is a plain 2.
  EXPECT_EQ(sys.FileBytes("/data/ZANTOR.DAT"), Bytes()
                                                   .u32(kMonday)
                                                   .raw(Entry("ECHO_ONE", 12, 1, 2, 1, 100, 50))
                                                   .raw(Entry("Mail", 0, 0, 0, 1, 0, 10))
                                                   .raw(Entry("echo_one", 12, 1, 1, 0, 1, 0))
                                                   .raw(Entry("BIG", 14, 3, 2, 0, 0x80000000, 0))
                                                   .str());
}

// The report goes into a packet of its own: P1.NET, which the WWIV side
// may be reading or taking, keeps its bytes.
TEST_F(StatsTest, DueReportSentInAPacketOfItsOwnAndCountersCleared) {
  sys.AddFile("/data/ZANTOR.DAT", Bytes().u32(kEightDaysBefore).raw(kThreeEntries));
  sys.AddFile("/data/P1.NET", "OLD PACKET");
  sys.SetNow(kMonday);
  LoadTrafficStats(rs);
  ASSERT_EQ(rs.traffic.report_due, 1);
  SetReportAddresses();
  SetArea("Mail", 0, 0);
  CountAreaTraffic(rs, area, 1, 20, Pass::kImport);

  // The clock moves on after the load, so the test can tell which time is used: both the packet
  // header and the new period start carry the time of the save, not of the load.
  const int64_t sent = kMonday + 100;
  sys.SetNow(sent);
  SaveTrafficStats(rs, at);
  EXPECT_EQ(sys.Console(), "Sending out Log file\n");
  const std::string header = Bytes()
                                 .u16(7)
                                 .u16(0)
                                 .u16(1)
                                 .u16(0)
                                 .u16(6)
                                 .u16(6969)
                                 .u16(0)
                                 .u32(static_cast<uint32_t>(sent))
                                 .u32(196)
                                 .u16(0);
  // 196 bytes, the length given in the header: 4 for the period start, 8 for the four addresses, 4
  // for the version text and 180 for the entries. Mail includes this run's traffic, 5 + 1 messages
  // and 700 + 20 bytes, so the counts are added before the report is made.
  const std::string body = Bytes()
                               .u32(static_cast<uint32_t>(kEightDaysBefore))
                               .u16(2)
                               .u16(3)
                               .u16(4)
                               .u16(5)
                               .raw("1.00")
                               .raw(Entry("ECHO_ONE", 12, 1, 1, 2, 300, 400))
                               .raw(Entry("Mail", 0, 0, 6, 6, 720, 800))
                               .raw(Entry("ECHO_TWO", 13, 2, 9, 10, 1100, 1200));
  EXPECT_EQ(sys.FileBytes("/data/P1.NET"), "OLD PACKET");
  EXPECT_EQ(sys.FileBytes("/data/P2.NET"), header + body);
  EXPECT_EQ(sys.FileBytes("/data/ZANTOR.DAT"), Bytes().u32(static_cast<uint32_t>(sent)).str());
}

// A WWIV 5 system (a POSTS: NAME line was read) gets the report as an
// e-mail to the coordinator's sysop, the figures in a table; the counters
// start again as after the binary report.
TEST_F(StatsTest, DueReportIsAnEmailForWwivFive) {
  sys.AddFile("/data/ZANTOR.DAT", Bytes().u32(kEightDaysBefore).raw(kThreeEntries));
  sys.SetNow(kMonday);
  LoadTrafficStats(rs);
  ASSERT_EQ(rs.traffic.report_due, 1);
  at.wwiv5 = true;
  SetReportAddresses();
  SetArea("Mail", 0, 0);
  CountAreaTraffic(rs, area, 1, 20, Pass::kImport);
  const int64_t sent = kMonday + 100;
  sys.SetNow(sent);
  SaveTrafficStats(rs, at);

  // The length of 22 is needed to keep the zero after the 21-character title; without it the
  // string would end before the zero. Mail has sub type 0 and host 0, and both columns stay blank.
  // The last row sums each column, for example 300 + 720 + 1100 = 2120 bytes in.
  const std::string text = std::string("Zantor traffic report\0", 22) +
                           "Zantor 1.00\r\n"
                           "08 Jan 01  12:01:40\r\n"
                           "Traffic of the gateway at FidoNet 5:4/3, WWIV node 1 (system 2)\r\n"
                           "from 31 Dec 00  12:00:00 to 08 Jan 01  12:01:40\r\n"
                           "\r\n"
                           "Area                                      Sub  Host       In   In "
                           "bytes      Out  Out bytes\r\n"
                           "ECHO_ONE                                   12     1        1        "
                           "300        2        400\r\n"
                           "Mail                                              0        6        "
                           "720        6        800\r\n"
                           "ECHO_TWO                                   13     2        9       "
                           "1100       10       1200\r\n"
                           "Total                                                     16       "
                           "2120       18       2400\r\n";
  // Differs from the binary report's header in the second, fifth and sixth numbers. The length
  // covers the title and its zero as well as the text.
  const std::string header = Bytes()
                                 .u16(7)
                                 .u16(1)
                                 .u16(1)
                                 .u16(0)
                                 .u16(2)
                                 .u16(0)
                                 .u16(0)
                                 .u32(static_cast<uint32_t>(sent))
                                 .u32(static_cast<uint32_t>(text.size()))
                                 .u16(0);
  // No packet is there beforehand, so the first name, P1.NET, is free and is taken.
  EXPECT_EQ(sys.FileBytes("/data/P1.NET"), header + text);
  EXPECT_EQ(sys.FileBytes("/data/ZANTOR.DAT"), Bytes().u32(static_cast<uint32_t>(sent)).str());
}

// The settings are left at their defaults, without a coordinator. The old period start is written
// back along with the counters; a new start here would put the report off by another period.
TEST_F(StatsTest, DueReportWithoutCoordinatorStaysDue) {
  const std::string image = Bytes().u32(kEightDaysBefore).raw(kThreeEntries);
  sys.AddFile("/data/ZANTOR.DAT", image);
  sys.SetNow(kMonday);
  LoadTrafficStats(rs);
  ASSERT_EQ(rs.traffic.report_due, 1);
  SaveTrafficStats(rs, at);
  EXPECT_EQ(sys.Console(), "");
  EXPECT_FALSE(sys.HasFile("/data/P1.NET"));
  EXPECT_EQ(sys.FileBytes("/data/ZANTOR.DAT"), image);

  // A fresh state on the same files stands for the next run and shows that the report is still due
  // from what was saved, not from what was left in memory.
  RunState next(sys);

  next.data_path = "/data";
  LoadTrafficStats(next);
  EXPECT_EQ(next.traffic.report_due, 1);
  EXPECT_EQ(next.traffic.area_stats.size(), 3u);
}

// A file that is there but can't be read must stop the run. Treated like a missing one, it would
// start a new period and the next save would replace the counters.
TEST_F(StatsTest, UnreadableFileIsFatal) {
  const struct {
    Op op;
    const char* message;
  } cases[] = {
      {Op::kOpen, "Can't open /data/ZANTOR.DAT: Input/output error\n"},
      {Op::kRead, "Can't read /data/ZANTOR.DAT: Input/output error\n"},
  };
  sys.AddFile("/data/ZANTOR.DAT", Bytes().u32(kEightDaysBefore).raw(kThreeEntries));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    // Wraps the same files for each case with a fault of its own, so the read case isn't also hit
    // by the failing open.
    FaultPlatform fault(sys);
    fault.FailAll(c.op);
    RunState state(fault);
    state.data_path = "/data";
    try {
      LoadTrafficStats(state);
      FAIL() << "no error";
    } catch (const FatalError& e) {
      EXPECT_EQ(e.message(), c.message);
      EXPECT_EQ(e.status(), 255);
    }
  }
}

// Every operation of a reporting SaveTrafficStats failed in turn, and the next
// run's LoadTrafficStats after it: the report reaches one packet of its own exactly
// once (never P1.NET, which the WWIV side may be reading), or stays due
// with its counters; ZANTOR.DAT is always a whole image.
TEST(StatsFaultTest, EveryFailureOfAReportingSaveSendsTheReportOnceOrKeepsItDue) {
  const std::string old_image = Bytes().u32(kEightDaysBefore).raw(kThreeEntries);
  // The old image with this run's traffic added as a fourth entry. A failed save may leave this or
  // the old image, depending on whether the counters were written before the failure.
  const std::string kept_image = Bytes()
                                     .u32(kEightDaysBefore)
                                     .raw(Entry("ECHO_ONE", 12, 1, 1, 2, 300, 400))
                                     .raw(Entry("Mail", 0, 0, 5, 6, 700, 800))
                                     .raw(Entry("ECHO_TWO", 13, 2, 9, 10, 1100, 1200))
                                     .raw(Entry("NEW", 15, 4, 1, 0, 33, 0));
  // The clock stays at kMonday during the save, so the new period starts there.
  const std::string cleared_image = Bytes().u32(kMonday);
  // Header, fixed part and four entries, the new area included: 280 bytes. A packet cut short by a
  // failure has another size.
  const size_t whole_report = 24 + 16 + 4 * 60;

  int64_t operations = -1;
  bool saw_write_failure = false;
  // The number of operations isn't known beforehand. Round 0 runs without a fault and sets it;
  // rounds 1 to that number then fail one operation each, on new files every time, so the loop
  // follows when the save gains or loses steps.
  for (int64_t k = 0; operations < 0 || k <= operations; ++k) {
    SCOPED_TRACE(testing::Message() << "failing operation " << k);
    MemoryPlatform sys;
    sys.AddFile("/data/ZANTOR.DAT", old_image);
    sys.AddFile("/data/P1.NET", "OLD PACKET");
    sys.SetNow(kMonday);
    FaultPlatform fault(sys);
    RunState rs(fault);
    rs.data_path = "/data";
    LoadTrafficStats(rs);
    Settings at;
    at.coordinator_node = 7;
    Area area;
    area.name = "NEW";
    area.sub_type = 15;
    area.host = 4;
    CountAreaTraffic(rs, area, 1, 33, Pass::kImport);
    // Taken after the load, so that the load's own operations are left out of the count.
    const int64_t before = fault.Count();
    if (k == 0) {
      SaveTrafficStats(rs, at);  // the clean run counts the operations
      operations = fault.Count() - before;
      ASSERT_GT(operations, 0);
      EXPECT_EQ(sys.FileBytes("/data/ZANTOR.DAT"), cleared_image);
      EXPECT_EQ(sys.FileBytes("/data/P2.NET").size(), whole_report);
      continue;
    }
    fault.FailNth(k);
    try {
      SaveTrafficStats(rs, at);
      // Only a status query, or the removal of a left-over temporary file,
      // may fail unharmed.
      EXPECT_TRUE(fault.Failed() == Op::kStat || fault.Failed() == Op::kDelete);
    } catch (const FatalError& e) {
      EXPECT_EQ(e.status(), 255);
      // The first newline is the last character, so the message is one whole line.
      EXPECT_EQ(e.message().find('\n'), e.message().size() - 1) << e.message();
      if (e.message() == "Can't write to /data/ZANTOR.RP$: Input/output error\n") {
        saw_write_failure = true;
      }
    }
    // The next run settles what the failed one left.
    sys.SetNow(kMonday + 60);
    // Uses sys and not fault, so nothing fails in this run, and LoadTrafficStats alone must finish
    // or undo what the save left.
    RunState next(sys);
    next.data_path = "/data";
    LoadTrafficStats(next);
    EXPECT_EQ(sys.FileBytes("/data/P1.NET"), "OLD PACKET");
    // P1.NET is taken and the report goes to P2.NET, so a report sent a second time would show up
    // as P3.NET.
    EXPECT_FALSE(sys.HasFile("/data/P3.NET"));
    EXPECT_FALSE(sys.HasFile("/data/ZANTOR.RP$"));
    const std::string dat = sys.FileBytes("/data/ZANTOR.DAT");
    // The two outcomes allowed: a whole packet with cleared counters, or no packet with the
    // counters still there and the report due. A mix would mean traffic reported twice or lost.
    if (sys.HasFile("/data/P2.NET")) {
      EXPECT_EQ(sys.FileBytes("/data/P2.NET").size(), whole_report);
      EXPECT_EQ(dat, cleared_image);
      EXPECT_EQ(next.traffic.report_due, 0);
    } else {
      EXPECT_TRUE(dat == old_image || dat == kept_image) << dat.size();
      EXPECT_EQ(next.traffic.report_due, 1);
    }
  }
  // Makes sure that the rounds really reached a failing write of the report's temporary file.
  EXPECT_TRUE(saw_write_failure);
}

// A report whose counters were cleared but which never took its name is
// sent by the next run; one whose counters are still there is dropped and
// made again. The e-mail form tells its period by its "from" line.
TEST(StatsRecoveryTest, ALeftOverReportIsSentOnlyWhenItsCountersAreGone) {
  // The shortest binary report: a header and the 16 bytes of the fixed part, no entries. Its
  // period start comes first after the header and is that of the old counters.
  const std::string report = Bytes()
                                 .u16(7)
                                 .u16(0)
                                 .u16(1)
                                 .u16(0)
                                 .u16(6)
                                 .u16(6969)
                                 .u16(0)
                                 .u32(kMonday)
                                 .u32(16)
                                 .u16(0)
                                 .u32(kEightDaysBefore)
                                 .u16(2)
                                 .u16(3)
                                 .u16(4)
                                 .u16(5)
                                 .raw("1.00");
  // The "from" line gives kEightDaysBefore as local time, so it names the same period as the
  // binary report. The table is left out.
  const std::string mail_text =
      std::string("Zantor traffic report\0", 22) +
      "Zantor 1.00\r\n08 Jan 01  12:00:00\r\n"
      "Traffic of the gateway at FidoNet 5:4/3, WWIV node 1 (system 2)\r\n"
      "from 31 Dec 00  12:00:00 to 08 Jan 01  12:00:00\r\n\r\n";
  const std::string mail = Bytes()
                               .u16(7)
                               .u16(1)
                               .u16(1)
                               .u16(0)
                               .u16(2)
                               .u16(0)
                               .u16(0)
                               .u32(kMonday)
                               .u32(static_cast<uint32_t>(mail_text.size()))
                               .u16(0)
                               .raw(mail_text);
  // Each form of the report meets both states of ZANTOR.DAT. With a period start of kMonday the
  // old counters are gone and the left-over file is their last copy; with the old start they are
  // still there, and sending it too would report them twice.
  const struct {
    const char* name;
    std::string report;
    std::string dat;
    bool sent;
  } cases[] = {
      {"counters cleared", report, Bytes().u32(kMonday), true},
      {"counters still there", report, Bytes().u32(kEightDaysBefore).raw(kThreeEntries), false},
      {"mail, counters cleared", mail, Bytes().u32(kMonday), true},
      {"mail, counters still there", mail, Bytes().u32(kEightDaysBefore).raw(kThreeEntries), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryPlatform sys;
    sys.AddFile("/data/ZANTOR.DAT", c.dat);
    sys.AddFile("/data/P1.NET", "OLD PACKET");
    sys.AddFile("/data/ZANTOR.RP$", c.report);
    sys.SetNow(kMonday + 60);
    RunState rs(sys);
    rs.data_path = "/data";
    // The left-over file is settled here, on load, before any traffic of the new run is counted.
    LoadTrafficStats(rs);
    EXPECT_FALSE(sys.HasFile("/data/ZANTOR.RP$"));
    EXPECT_EQ(sys.FileBytes("/data/P1.NET"), "OLD PACKET");
    EXPECT_EQ(sys.HasFile("/data/P2.NET"), c.sent);
    if (c.sent) {
      // Sent byte for byte as it was left, with the time of the earlier run in its header.
      EXPECT_EQ(sys.FileBytes("/data/P2.NET"), c.report);
      EXPECT_EQ(sys.Console(), "Report of an earlier run sent in P2.NET\n");
    }
    // After sending, the period is 60 seconds old and not due. After dropping, the old period is
    // still due, so this run's save can make the report again.
    EXPECT_EQ(rs.traffic.report_due, c.sent ? 0 : 1);
  }
}

// With P1.NET to P10.NET all there the report waits, due, with its counters.
TEST(StatsReportTest, NoFreePacketNameKeepsTheReportDue) {
  MemoryPlatform sys;
  const std::string image = Bytes().u32(kEightDaysBefore).raw(kThreeEntries);
  sys.AddFile("/data/ZANTOR.DAT", image);
  for (int n = 1; n <= 10; ++n) sys.AddFile("/data/P" + std::to_string(n) + ".NET", "old");
  sys.SetNow(kMonday);
  RunState rs(sys);
  rs.data_path = "/data";
  LoadTrafficStats(rs);
  Settings at;
  at.coordinator_node = 7;
  SaveTrafficStats(rs, at);
  // The first line is printed before a free name is looked for, so it appears even though nothing
  // is sent.
  EXPECT_EQ(sys.Console(), "Sending out Log file\nError,  couldn't open a P*.NET FILE\n");
  // Unlike a failed file operation this throws no FatalError: the save goes on to keep the
  // counters, and the failure is noted in the run's state.
  EXPECT_TRUE(rs.run_failed);
  EXPECT_EQ(sys.FileBytes("/data/ZANTOR.DAT"), image);
  for (int n = 1; n <= 10; ++n)
    EXPECT_EQ(sys.FileBytes("/data/P" + std::to_string(n) + ".NET"), "old");
  // A temporary file left here would be taken by the next load for the report of an earlier run.
  EXPECT_FALSE(sys.HasFile("/data/ZANTOR.RP$"));
}

}  // namespace
}  // namespace zantor
