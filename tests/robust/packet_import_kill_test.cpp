// The import of packets killed with SIGKILL, its power cut (writes not
// synced lost whole, or torn), or one of its file operations failing, at
// every file operation of its run, then run again to its end: each message
// of INBOUND is delivered to WWIV exactly once, or kept exactly once, the
// dupe dropped, the broken packet set aside once, and nothing of the
// mailer's is left behind.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "driver/run.h"
#include "formats/fido_packet.h"
#include "platform/posix_platform.h"
#include "tests/doubles/fault_platform.h"
#include "tests/doubles/power_cut_platform.h"
#include "tests/support/bundle_writer.h"
#include "tests/support/import_fixtures.h"
#include "tests/support/packet_fixtures.h"
#include "tests/support/robust_fixtures.h"
#include "tests/support/support.h"

namespace zantor {
namespace {

const FidoAddress kGateway{1, 100, 5, 0};
const FidoAddress kUplink{1, 100, 1, 0};

std::string SelfPath() {
  char buf[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

// A message whose text carries `marker`; echomail of `tag`, netmail to
// `dest_node` without one.
PackedMessage Message(const std::string& marker, const std::string& tag, int16_t dest_node = 5,
                      const std::string& msgid = "") {
  PackedMessage m = test::UplinkMessage("");
  m.dest_node = dest_node;
  m.to = "John Smith";
  m.subject = "Subj " + marker;
  if (!tag.empty()) m.body = "AREA:" + tag + "\r";
  if (!msgid.empty()) m.body += "\x01MSGID: " + msgid + "\r";
  m.body += "Text " + marker + " ends\r";
  if (!tag.empty()) m.body += "SEEN-BY: 100/1 5\r\x01PATH: 100/1\r";
  return m;
}

std::string Packet(const std::vector<PackedMessage>& messages) {
  return test::UplinkPacket(messages, "", kUplink, kGateway);
}

// The inbound's packets: M1, M2, M3 (netmail) M6 and M8 (in a bundle) go
// to WWIV, M4 (an area no SUB: line names) and M5 (netmail for 100/7) are
// kept, the second M1 is a dupe, and the cut packet breaks in M7.
struct Inbound {
  std::string cut;
};

Inbound MakeDataPath(const std::string& dir) {
  namespace fs = std::filesystem;
  fs::create_directories(dir + "/in");
  fs::create_directories(dir + "/out");
  test::WriteFile(dir + "/FIDO.NET",
                  "NODE: 1\nLOCAL: 1234\nFZONE: 1\nFNET: 100\nFNODE: 5\nINBOUND: " + dir +
                      "/in\nOUTBOUND: " + dir + "/out\nUPLINK: 1:100/1\nSUB: 12 7 - ECHO N\n" +
                      "MAIL: -\n");
  test::WriteFile(dir + "/BBSDATA.NET", test::NodeRecord(1234, "555-1234", "Test BBS") +
                                            test::NodeRecord(7, "555-0007", "Sub Host"));
  const PackedMessage m1 = Message("M1", "ECHO", 5, "1:100/1 1");
  test::WriteFile(dir + "/in/00000001.pkt",
                  Packet({m1, Message("M2", "ECHO"), Message("M3", ""), Message("M4", "NOWHERE"),
                          Message("M5", "", 7), m1}));
  const std::string two = Packet({Message("M6", "echo"), Message("M7", "ECHO")});
  Inbound in;
  in.cut = two.substr(0, two.size() - 6);
  test::WriteFile(dir + "/in/00000002.pkt", in.cut);
  test::WriteFile(dir + "/in/0000abcd.mo0",
                  test::WriteArchive({{"a.pkt", Packet({Message("M8", "ECHO", 5, "1:100/1 8")})}}));
  return in;
}

// How often each marker is in the WWIV packets of the data path and in the
// packets kept in INBOUND, and what else is wrong there.
struct Seen {
  std::map<std::string, int> delivered, kept;
  std::vector<std::string> problems;
};

void Count(const std::string& bytes, std::map<std::string, int>& into) {
  for (int k = 1; k <= 8; ++k) {
    const std::string marker = "Text M" + std::to_string(k) + " ends";
    for (size_t at = bytes.find(marker); at != std::string::npos; at = bytes.find(marker, at + 1)) {
      ++into["M" + std::to_string(k)];
    }
  }
}

Seen Look(const std::string& dir, const Inbound& in) {
  Seen s;
  for (const std::string& name : test::ListDir(dir)) {
    if (name.size() > 4 && name[0] == 'P' && name.substr(name.size() - 4) == ".NET") {
      const std::string bytes = test::ReadFile(dir + "/" + name);
      std::vector<test::PacketPiece> pieces;
      if (!test::SplitPacket(bytes, pieces)) s.problems.push_back(name + " is not whole");
      Count(bytes, s.delivered);
    } else if (name == "ZANTOR.JNL" || name == "ZANTOR.JN$" || name == "ZANTOR.PKT" ||
               name == "ZANTOR.DU$") {
      s.problems.push_back(name + " left in the data path");
    }
  }
  int aside = 0;
  for (const std::string& name : test::ListDir(dir + "/in")) {
    const std::string path = dir + "/in/" + name;
    if (name.find(".kept") != std::string::npos) {
      Count(test::ReadFile(path), s.kept);
    } else if (name.rfind("00000002.pkt.bad", 0) == 0) {
      ++aside;
      if (test::ReadFile(path) != in.cut) s.problems.push_back(name + " is not the cut packet");
    } else {
      s.problems.push_back(name + " left in INBOUND");
    }
  }
  if (aside != 1) s.problems.push_back("the cut packet set aside " + std::to_string(aside) + "x");
  return s;
}

std::string Said(const Seen& s) {
  std::string out;
  for (const auto& [m, n] : s.delivered) out += m + " delivered " + std::to_string(n) + "x\n";
  for (const auto& [m, n] : s.kept) out += m + " kept " + std::to_string(n) + "x\n";
  for (const std::string& p : s.problems) out += p + "\n";
  return out;
}

TEST(PacketImportKill, KilledAtEveryOperationEachMessageArrivesOnce) {
  const std::map<std::string, int> delivered{{"M1", 1}, {"M2", 1}, {"M3", 1}, {"M6", 1}, {"M8", 1}};
  const std::map<std::string, int> kept{{"M4", 1}, {"M5", 1}};
  const std::string self = SelfPath();
  ASSERT_FALSE(self.empty());
  test::TempDir root;
  long total = 0;
  {
    const std::string dir = root / "count";
    const Inbound in = MakeDataPath(dir);
    const std::string count_file = root / "operations";
    ASSERT_EQ(test::RunProgram(self, {"zantor", dir, "/W"},
                               {"ZANTOR_KILL_AT=0", "ZANTOR_OP_COUNT=" + count_file}),
              0);
    total = std::atol(test::ReadFile(count_file).c_str());
    const Seen s = Look(dir, in);
    ASSERT_EQ(s.delivered, delivered) << Said(s);
    ASSERT_EQ(s.kept, kept) << Said(s);
    ASSERT_TRUE(s.problems.empty()) << Said(s);
  }
  ASSERT_GT(total, 0);
  for (long k = 1; k <= total; ++k) {
    SCOPED_TRACE(testing::Message() << "killed at operation " << k << " of " << total);
    const std::string dir = root / ("at" + std::to_string(k));
    const Inbound in = MakeDataPath(dir);
    ASSERT_EQ(
        test::RunProgram(self, {"zantor", dir, "/W"}, {"ZANTOR_KILL_AT=" + std::to_string(k)}),
        128 + SIGKILL);
    const test::RunResult again = test::RunZantor({dir, "/W"});
    ASSERT_EQ(again.status, 0) << again.out;
    const Seen s = Look(dir, in);
    EXPECT_EQ(s.delivered, delivered) << Said(s);
    EXPECT_EQ(s.kept, kept) << Said(s);
    EXPECT_TRUE(s.problems.empty()) << Said(s);
    if (testing::Test::HasFailure()) return;
    std::filesystem::remove_all(dir);
  }
}

// The run in this process on a platform whose power goes off at operation
// `off_at` (0: never); what was synced is on disk afterwards.
int64_t RunCut(const std::string& dir, int64_t off_at, uint32_t tear) {
  PosixPlatform posix;
  test::CapturingPlatform quiet(posix);
  test::PowerCutPlatform sys(quiet, off_at, tear);
  RunMain(sys, {"zantor", dir, "/W"});
  sys.PowerOn();
  return sys.Count();
}

TEST(PacketImportPowerCut, CutAtEveryOperationEachMessageArrivesOnce) {
  const std::map<std::string, int> delivered{{"M1", 1}, {"M2", 1}, {"M3", 1}, {"M6", 1}, {"M8", 1}};
  const std::map<std::string, int> kept{{"M4", 1}, {"M5", 1}};
  test::TempDir root;
  int64_t total = 0;
  {
    const std::string dir = root / "count";
    const Inbound in = MakeDataPath(dir);
    total = RunCut(dir, 0, 0);
    const Seen s = Look(dir, in);
    ASSERT_EQ(s.delivered, delivered) << Said(s);
    ASSERT_TRUE(s.problems.empty()) << Said(s);
  }
  for (const uint32_t tear : {0u, 7u}) {
    for (int64_t n = 1; n <= total; ++n) {
      SCOPED_TRACE(testing::Message() << "power off at operation " << n << " of " << total
                                      << (tear != 0 ? ", writes torn" : ""));
      const std::string dir = root / ("at" + std::to_string(n));
      const Inbound in = MakeDataPath(dir);
      RunCut(dir, n, tear);
      for (const std::string& name : test::ListDir(dir)) {
        if (name.size() > 4 && name[0] == 'P' && name.substr(name.size() - 4) == ".NET") {
          std::vector<test::PacketPiece> pieces;
          EXPECT_TRUE(test::SplitPacket(test::ReadFile(dir + "/" + name), pieces)) << name;
        }
      }
      const test::RunResult again = test::RunZantor({dir, "/W"});
      ASSERT_EQ(again.status, 0) << again.out;
      const Seen s = Look(dir, in);
      EXPECT_EQ(s.delivered, delivered) << Said(s);
      EXPECT_EQ(s.kept, kept) << Said(s);
      EXPECT_TRUE(s.problems.empty()) << Said(s);
      if (testing::Test::HasFailure()) return;
      std::filesystem::remove_all(dir);
    }
  }
}

// Each operation of the run failing in turn (the run stops, or goes on
// past what it cannot do), then a clean run: the same.
TEST(PacketImportFault, EachOperationFailingEachMessageArrivesOnce) {
  const std::map<std::string, int> delivered{{"M1", 1}, {"M2", 1}, {"M3", 1}, {"M6", 1}, {"M8", 1}};
  const std::map<std::string, int> kept{{"M4", 1}, {"M5", 1}};
  test::TempDir root;
  int64_t total = 0;
  {
    const std::string dir = root / "count";
    MakeDataPath(dir);
    PosixPlatform posix;
    test::CapturingPlatform quiet(posix);
    FaultPlatform sys(quiet);
    ASSERT_EQ(RunMain(sys, {"zantor", dir, "/W"}), 0) << quiet.out;
    total = sys.Count();
  }
  for (int64_t n = 1; n <= total; ++n) {
    SCOPED_TRACE(testing::Message() << "operation " << n << " of " << total << " failing");
    const std::string dir = root / ("at" + std::to_string(n));
    const Inbound in = MakeDataPath(dir);
    {
      PosixPlatform posix;
      test::CapturingPlatform quiet(posix);
      FaultPlatform sys(quiet);
      sys.FailNth(n);
      RunMain(sys, {"zantor", dir, "/W"});
    }
    const test::RunResult again = test::RunZantor({dir, "/W"});
    EXPECT_EQ(again.status, 0) << again.out;
    const Seen s = Look(dir, in);
    EXPECT_EQ(s.delivered, delivered) << Said(s) << again.out;
    EXPECT_EQ(s.kept, kept) << Said(s) << again.out;
    EXPECT_TRUE(s.problems.empty()) << Said(s) << again.out;
    if (testing::Test::HasFailure()) return;
    std::filesystem::remove_all(dir);
  }
}

}  // namespace
}  // namespace zantor
