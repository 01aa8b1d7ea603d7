// The power cut at every operation of a whole two-pass run (both orders),
// and at every operation of the run that recovers after one cut short: with
// the writes not synced lost whole, and with each of them keeping a random
// prefix of itself in 512-byte sectors. After the power comes back a clean
// run follows. Right after the cut, no packet P*.NET or exported *.MSG is
// torn, nothing is lost and ZANTOR.DAT is whole (a stamp cut short may wait
// for the recovery); after the clean run every stored message is delivered
// once and stamped, every outbound message written once, and nothing of the
// gateway's is left. ZANTOR_POWER_FULL=1 runs a larger data path.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "driver/run.h"
#include "platform/posix_platform.h"
#include "tests/doubles/power_cut_platform.h"
#include "tests/support/export_fixtures.h"
#include "tests/support/import_fixtures.h"
#include "tests/support/robust_fixtures.h"
#include "tests/support/support.h"

namespace zantor::test {
namespace {

bool EndsWith(const std::string& s, const std::string& end) {
  return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

// The data path of the enumerations; with packets, a sub area and the mail
// area travel in packets.
bool g_packets = false;

const Traffic& Fixture() {
  static const Traffic kSmall{
      .areas = 1, .stored = 4, .outbound = 4, .kept = 2, .report_due = true, .inbound = 5};
  static const Traffic kLarge{
      .areas = 3, .stored = 24, .outbound = 24, .kept = 6, .report_due = true, .inbound = 30};
  static const Traffic kSmallPackets{
      .areas = 2, .stored = 3, .outbound = 6, .kept = 1, .report_due = true, .packets = true};
  static const Traffic kLargePackets{
      .areas = 3, .stored = 12, .outbound = 24, .kept = 3, .report_due = true, .packets = true};
  const bool full = std::getenv("ZANTOR_POWER_FULL") != nullptr;
  if (g_packets) return full ? kLargePackets : kSmallPackets;
  return full ? kLarge : kSmall;
}

// Notes the operations at which the import packet takes its name and at
// which an export batch's directory is flushed after its files are named.
class Spotter : public PowerCutPlatform {
 public:
  using PowerCutPlatform::PowerCutPlatform;
  RenameResult RenameNoReplace(const std::string& a, const std::string& b) override {
    const RenameResult r = PowerCutPlatform::RenameNoReplace(a, b);
    if (EndsWith(a, "ZANTOR.PKT") && packet_named == 0) packet_named = Count();
    named_export_ = EndsWith(a, ".ZANTOR.EX$") || EndsWith(a, ".ZANTOR.PK$");
    return r;
  }
  bool SyncDir(const std::string& d) override {
    const bool ok = PowerCutPlatform::SyncDir(d);
    if (named_export_ && export_named == 0) export_named = Count();
    named_export_ = false;
    return ok;
  }
  int64_t packet_named = 0, export_named = 0;

 private:
  bool named_export_ = false;
};

int RunCut(const std::string& dir, const std::vector<std::string>& switches, int64_t off_at,
           uint32_t tear, Spotter* spot_into = nullptr) {
  PosixPlatform posix;
  CapturingPlatform quiet(posix);
  Spotter sys(quiet, off_at, tear);
  std::vector<std::string> args{"zantor", dir};
  args.insert(args.end(), switches.begin(), switches.end());
  const int status = RunMain(sys, args);
  sys.PowerOn();
  if (spot_into) {
    spot_into->packet_named = sys.packet_named;
    spot_into->export_named = sys.export_named;
  }
  return off_at == 0 ? status : 0;
}

// How a data path comes to be before the run that the power cuts.
using Setup = std::function<void(const std::string& dir)>;

Setup Fresh() {
  return [](const std::string& dir) { MakeTrafficDataPath(dir, Fixture()); };
}

// A run cut where a recovery has work to do: `pick` chooses the operation
// from the moments a whole run notes.
Setup CutAt(const std::function<int64_t(const Spotter&)>& pick) {
  return [pick](const std::string& dir) {
    static int64_t at = 0;
    if (at == 0) {
      TempDir count;
      MakeTrafficDataPath(count.str(), Fixture());
      PosixPlatform posix;
      Spotter spots(posix, 0);
      RunCut(count.str(), {}, 0, 0, &spots);
      at = pick(spots);
    }
    MakeTrafficDataPath(dir, Fixture());
    RunCut(dir, {}, at, 0);
  };
}

std::string Problems(const std::vector<std::string>& problems) {
  std::string s;
  for (const std::string& p : problems) s += "  " + p + "\n";
  return s;
}

// What must hold right after the cut; a stored message whose stamp was cut
// short is for the recovery to mend.
std::vector<std::string> AfterTheCut(const std::string& dir) {
  std::vector<std::string> out;
  for (const std::string& p : CheckTraffic(dir, Fixture(), false).problems) {
    if (!EndsWith(p, ".MSG is torn")) out.push_back(p);
  }
  return out;
}

struct Tally {
  int64_t points = 0;
  int lost = 0, doubled = 0, torn = 0;
};

// One run of `setup`'s data path through to its end with `switches`,
// counting its operations into `total`; `after` looks at the data path the
// run left, when given.
void CountOperations(const Setup& setup, const std::vector<std::string>& switches, int64_t& total,
                     const Setup& after = {}) {
  TempDir dir;
  setup(dir.str());
  PosixPlatform posix;
  CapturingPlatform quiet(posix);
  PowerCutPlatform sys(quiet, 0);
  std::vector<std::string> args{"zantor", dir.str()};
  args.insert(args.end(), switches.begin(), switches.end());
  ASSERT_EQ(RunMain(sys, args), 0) << quiet.out;
  total = sys.Count();
  if (after) after(dir.str());
}

// With `scan`, a tosser sends and deletes every exported file between the
// power coming back and the clean run.
void EveryPowerCut(const char* what, const Setup& setup, const std::vector<std::string>& switches,
                   bool tear, Tally& tally, bool scan = false) {
  SCOPED_TRACE(testing::Message() << what << (tear ? ", writes torn" : ", writes lost"));
  int64_t total = 0;
  CountOperations(setup, switches, total);
  if (testing::Test::HasFatalFailure()) return;
  ASSERT_GT(total, 50);
  const Traffic& t = Fixture();
  for (int64_t n = 1; n <= total; ++n) {
    SCOPED_TRACE(testing::Message() << "power off at operation " << n << " of " << total);
    TempDir dir;
    setup(dir.str());
    RunCut(dir.str(), switches, n, tear ? static_cast<uint32_t>(n * 2654435761u) | 1 : 0);
    const std::vector<std::string> cut = AfterTheCut(dir.str());
    EXPECT_TRUE(cut.empty()) << "after the power cut:\n" << Problems(cut);

    const TakenFiles taken = scan ? TakeExported(dir.str(), t) : TakenFiles{};
    PosixPlatform posix;
    CapturingPlatform console(posix);
    PowerCutPlatform clean(console, 0);
    ASSERT_EQ(RunMain(clean, {"zantor", dir.str()}), 0) << console.out;
    PutBack(dir.str(), taken);
    const TrafficCheck c = CheckTraffic(dir.str(), t, true);
    EXPECT_TRUE(c.problems.empty()) << "after a clean run:\n" << Problems(c.problems);
    ++tally.points;
    tally.lost += t.stored - c.stored_delivered + t.outbound - c.outbound_written + t.kept -
                  c.kept + t.inbound - c.inbound_delivered;
    tally.doubled += c.duplicates;
    for (const std::string& p : c.problems) tally.torn += p.find("torn") != std::string::npos;
    if (testing::Test::HasFailure()) return;
  }
}

TEST(PowerCut, AtEveryOperationOfARunAndOfItsRecoveryNothingIsLostDoubledOrTorn) {
  Tally tally;
  for (bool tear : {false, true}) {
    EveryPowerCut("import then export", Fresh(), {}, tear, tally);
    EveryPowerCut("export then import", Fresh(), {"/FW"}, tear, tally);
    EveryPowerCut("recovery of stamps cut short",
                  CutAt([](const Spotter& s) { return s.packet_named + 3; }), {}, tear, tally);
    EveryPowerCut("recovery of an export batch named, not marked",
                  CutAt([](const Spotter& s) { return s.export_named + 1; }), {}, tear, tally);
    // A tosser's scan after the cut, with the writes lost (tearing is
    // covered above).
    if (!tear) {
      EveryPowerCut("export then import, the tosser scanning before the next run", Fresh(), {"/FW"},
                    tear, tally, true);
      EveryPowerCut("recovery of a batch named, not marked, after a scan",
                    CutAt([](const Spotter& s) { return s.export_named + 1; }), {}, tear, tally,
                    true);
    }
    if (testing::Test::HasFailure()) break;
  }
  const Traffic& t = Fixture();
  std::cout << "[ power    ] " << t.stored + t.outbound + t.kept + t.inbound << " messages, "
            << tally.points << " power cuts, " << tally.lost << " lost, " << tally.doubled
            << " doubled, " << tally.torn << " torn\n";
  EXPECT_EQ(tally.lost + tally.doubled + tally.torn, 0);
}

// The same with areas in packets: packets named under the intent record,
// marked, then listed in the flow file under the busy file.
TEST(PowerCut, AtEveryOperationOfARunIntoPacketsNothingIsLostDoubledOrTorn) {
  g_packets = true;
  Tally tally;
  for (bool tear : {false, true}) {
    EveryPowerCut("import then export, packets", Fresh(), {}, tear, tally);
    EveryPowerCut("recovery of packets named, not marked",
                  CutAt([](const Spotter& s) { return s.export_named + 1; }), {}, tear, tally);
    if (testing::Test::HasFailure()) break;
  }
  g_packets = false;
  const Traffic& t = Fixture();
  std::cout << "[ power    ] packets: " << t.stored + t.outbound + t.kept << " messages, "
            << tally.points << " power cuts, " << tally.lost << " lost, " << tally.doubled
            << " doubled, " << tally.torn << " torn\n";
  EXPECT_EQ(tally.lost + tally.doubled + tally.torn, 0);
}

// Files of `dir` whose bytes hold `text`, and the times `text` stands in
// the inbound packets P*.NET of `dir`.
int FilesHolding(const std::string& dir, const std::string& text) {
  int n = 0;
  for (const std::string& name : ListDir(dir)) {
    n += ReadFile(dir + "/" + name).find(text) != std::string::npos;
  }
  return n;
}

int TimesInInboundPackets(const std::string& dir, const std::string& text) {
  int n = 0;
  for (const std::string& name : ListDir(dir)) {
    if (name.size() < 6 || (name[0] != 'P' && name[0] != 'p')) continue;
    const std::string bytes = ReadFile(dir + "/" + name);
    for (size_t at = bytes.find(text); at != std::string::npos; at = bytes.find(text, at + 1)) ++n;
  }
  return n;
}

// Mail with no FidoNet address is answered in an inbound packet beside the
// posts exported with it: a power cut at any operation of the export, then
// a clean run, leaves each post in one whole file and the mail answered at
// least once (the answer is named before its mail is marked, so a cut
// between them sends it again), and the packet empty.
TEST(PowerCut, UnaddressedMailAnsweredAtLeastOncePostsOnce) {
  const auto setup = [](const std::string& dir) {
    std::filesystem::create_directories(dir + "/echo");
    std::filesystem::create_directories(dir + "/netmail");
    WriteFile(dir + "/BBSDATA.NET", ExportNodeList());
    WriteFile(dir + "/FIDO.NET",
              ExportConfig({"SUB: 12 1 " + dir + "/echo ECHO Y", "MAIL: " + dir + "/netmail"}));
    WriteFile(dir + "/s7.NET", Post(12, "A", "first post\r\n") +
                                   Mail("BOB FIDO", "Plain", "no address\r\n") +
                                   Post(12, "B", "second post\r\n"));
  };
  const std::vector<std::string> export_only{"/F"};
  int64_t total = 0;
  CountOperations(setup, export_only, total, [](const std::string& dir) {
    EXPECT_EQ(TimesInInboundPackets(dir, "Not sent: Plain"), 1);
  });
  ASSERT_FALSE(testing::Test::HasFailure());
  for (bool tear : {false, true}) {
    for (int64_t n = 1; n <= total; ++n) {
      SCOPED_TRACE(testing::Message() << "power off at operation " << n << " of " << total
                                      << (tear ? ", writes torn" : ""));
      TempDir dir;
      setup(dir.str());
      RunCut(dir.str(), export_only, n, tear ? static_cast<uint32_t>(n * 2654435761u) | 1 : 0);
      PosixPlatform posix;
      CapturingPlatform console(posix);
      ASSERT_EQ(RunMain(console, {"zantor", dir.str(), "/F"}), 0) << console.out;
      const std::string echo = dir / "echo";
      EXPECT_EQ(FilesHolding(echo, "first post\r"), 1);
      EXPECT_EQ(FilesHolding(echo, "second post\r"), 1);
      EXPECT_EQ(ListDir(echo).size(), 2u);
      EXPECT_TRUE(ListDir(dir / "netmail").empty());
      EXPECT_GE(TimesInInboundPackets(dir.str(), "Not sent: Plain"), 1);
      EXPECT_EQ(ReadFile(dir / "s7.NET"), "");
      if (testing::Test::HasFailure()) return;
    }
  }
}

}  // namespace
}  // namespace zantor::test
