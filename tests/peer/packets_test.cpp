// The gateway with no tosser of its own, on a live link: binkd on both
// ends on the loopback (the gateway's running the README's configuration),
// crashmail as the uplink's tosser. Mail crashmail scans out of its *.msg
// areas travels over binkd into the gateway's inbound and is imported from
// the packets; the gateway's packets travel the other way and crashmail
// tosses them into its *.msg areas. Without binkd or crashmail the tests
// are skipped and say so.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/peer/binkd_peer.h"
#include "tests/peer/crashmail_peer.h"
#include "tests/support/export_fixtures.h"
#include "tests/support/import_fixtures.h"
#include "tests/support/support.h"

namespace zantor {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::StoredFields;

constexpr uint16_t kPrivate = 0x0001, kLocal = 0x0100;
const std::string kNul(1, '\0');
const std::string kTildes = std::string(78, '~') + "\n";

// The README's FIDO.NET of a gateway whose areas travel in packets.
std::string ReadmeConfig() {
  std::istringstream in(ReadFile(std::string(ZANTOR_SOURCE_DIR) + "/README.md"));
  std::string config;
  bool inside = false;
  for (std::string line; std::getline(in, line);) {
    if (inside && !line.starts_with("    ")) break;
    inside = inside || line == "    ; /home/bbs/data/FIDO.NET: areas in packets";
    if (inside) config += line.substr(4) + "\n";
  }
  return config;
}

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// A message of the inbound packet as the gateway writes it, date_sent 0.
std::string Inbound(uint16_t main_type, uint16_t minor, const std::string& text) {
  test::PacketMsg m;
  m.to_system = 1;
  m.from_system = 7;
  m.main_type = main_type;
  m.minor_type = minor;
  m.text = text;
  return m.Build();
}

class PacketPeers : public ::testing::Test {
 protected:
  void SetUp() override {
    if (test::BinkdProgram().empty()) {
      GTEST_SKIP() << "binkd is not installed (Debian package binkd): the gateway's packets "
                      "are not tried over a real mailer";
    }
    for (const char* program : {"crashmail", "crashwrite"}) {
      if (test::FindProgram(program).empty()) {
        GTEST_SKIP() << program
                     << " is not on PATH (Debian package crashmail): the uplink has no tosser";
      }
    }
    fs::create_directories(dir.path() / "data");
    const std::string home = fs::path(link.gateway().config).parent_path().string();
    const std::string config = Replaced(ReadmeConfig(), "/home/bbs/fido", home);
    ASSERT_NE(config.find("INBOUND: " + link.gateway().inbound + "\n"), std::string::npos)
        << config;
    test::WriteFile(Data("FIDO.NET"), config);
    test::WriteFile(Data("BBSDATA.NET"), test::NodeRecord(1234, "555-1234", "Test BBS"));
    ASSERT_TRUE(link.Start());
  }

  std::string Data(const std::string& name) { return dir / ("data/" + name); }

  // A message the uplink's users wrote, stored in one of its areas
  // ("echo1", "echo2", "netmail") to be scanned out.
  void UplinkStores(const std::string& area, test::StoredMsg m) {
    m.attribute |= kLocal;
    const int number = static_cast<int>(test::MsgFiles(uplink.Dir(area)).size()) + 2;
    test::WriteFile(uplink.Dir(area + "/" + std::to_string(number) + ".msg"), m.Build());
  }

  // A run of the gateway with these passes ("/W", "/F", "" for both).
  std::string Gateway(const std::string& passes) {
    t0 = static_cast<uint32_t>(std::time(nullptr));
    std::vector<std::string> args = {Data("")};
    if (!passes.empty()) args.push_back(passes);
    const test::RunResult r = test::RunZantor(args);
    t1 = static_cast<uint32_t>(std::time(nullptr));
    EXPECT_EQ(r.status, 0) << r.out;
    return r.out;
  }

  // What crashmail logged as a fault: its lines marked "!" or "%".
  std::string Complaints() const {
    std::istringstream in(uplink.Log());
    std::string found;
    for (std::string line; std::getline(in, line);) {
      if (line.starts_with("!") || line.starts_with("%")) found += line + "\n";
    }
    return found;
  }

  // The uplink's stored messages, by "area subject".
  std::map<std::string, StoredFields> UplinkStored() const {
    std::map<std::string, StoredFields> stored;
    for (const char* area : {"netmail", "echo1", "echo2", "bad"}) {
      for (const std::string& file : test::MsgFiles(uplink.Dir(area))) {
        const StoredFields f = test::ReadStored(uplink.Dir(std::string(area) + "/" + file));
        stored[std::string(area) + " " + f.subject] = f;
      }
    }
    return stored;
  }

  test::TempDir dir;
  // The uplink 1:100/1: netmail for the gateway is routed to it, and mail
  // for a point of the uplink's is stored beside the uplink's own.
  test::CrashmailSystem uplink{
      dir.path() / "uplink", "1:100/1.0",
      "1:100/5.0",           "IMPORTSEENBY\nROUTE \"1:100/5.*\" \"1:100/5.0\" 1:100/1.0\n",
      "IMPORT 1:100/1.2\n",  test::kLinkPassword};
  test::BinkdLink link{dir.path(), {uplink.Dir("in"), uplink.Dir("out")}};
  uint32_t t0 = 0, t1 = 0;
};

// The uplink's mail as its users wrote it: a post in each area (one in
// UTF-8 with its CHRS line and no MSGID) and netmail for the gateway's
// sysop.
struct UplinkMail {
  test::StoredMsg echo1, echo2, netmail, zone_mail;
};
UplinkMail MailOfTheUplink() {
  UplinkMail m;
  m.echo1.from = "Ann Echo";
  m.echo1.subject = "Echo one";
  m.echo1.date = "04 Jan 27  10:00:00";
  m.echo1.text = "\x01MSGID: 1:100/1 5f3a0001\rFirst post\rSecond line\r--- Uplink\r * Origin: " +
                 std::string("Remote BBS (1:100/1)\r") + kNul;
  m.echo2.from = "J\xC3\xBCrgen";
  m.echo2.subject =
      "Gr\xC3\xBC\xC3\x9F"
      "e";
  m.echo2.date = "04 Jan 27  10:01:00";
  m.echo2.text =
      "\x01"
      "CHRS: UTF-8 4\rCaf\xC3\xA9 \xE2\x95\x94\xE2\x95\x90\xE2\x95\x97 \xE2\x82\xAC\r" +
      kNul;
  m.netmail.from = "Joe Remote";
  m.netmail.to = "Sysop";
  m.netmail.subject = "Netmail test";
  m.netmail.date = "04 Jan 27  10:02:00";
  m.netmail.orig_net = 100;
  m.netmail.orig_node = 1;
  m.netmail.dest_net = 100;
  m.netmail.dest_node = 5;
  m.netmail.attribute = kPrivate;
  m.netmail.text = "\x01INTL 1:100/5 1:100/1\r\x01MSGID: 1:100/1 5f3a0002\rHello gateway\r" + kNul;
  // From a point in another zone, which the uplink passes on.
  m.zone_mail = m.netmail;
  m.zone_mail.from = "Jan Smit";
  m.zone_mail.subject = "Zone point";
  m.zone_mail.date = "04 Jan 27  10:03:00";
  m.zone_mail.orig_net = 280;
  m.zone_mail.orig_node = 4;
  m.zone_mail.text =
      "\x01INTL 1:100/5 2:280/4\r\x01"
      "FMPT 7\r\x01MSGID: 2:280/4.7 0badcafe\rFrom a point\r" +
      kNul;
  return m;
}

// What WWIV gets of that mail: the texts converted as from stored
// messages, the UTF-8 post in CP437.
std::string WwivPacketOf(const UplinkMail& m) {
  const std::string sysop = "SYSOP";
  return Inbound(5, 12,
                 test::WwivText("Echo one", "Ann Echo", m.echo1.date,
                                "To: All\r\n\r\nFirst post\r\nSecond line\r\n--- Uplink\r\n * "
                                "Origin: Remote BBS (1:100/1)\r\n")) +
         Inbound(5, 14,
                 test::WwivText("Gr\x81\xE1"
                                "e",
                                "J\x81rgen", m.echo2.date,
                                "To: All\r\n\r\nCaf\x82 \xC9\xCD\xBB ?\r\n")) +
         Inbound(7, 0,
                 test::WwivText("Netmail test", "Joe Remote OF 100/1", m.netmail.date,
                                "Hello gateway\r\n", &sysop)) +
         Inbound(7, 0,
                 test::WwivText("Zone point", "Jan Smit OF 2:280/4.7", m.zone_mail.date,
                                "From a point\r\n", &sysop));
}

// crashmail scans the uplink's areas, binkd carries the packets, and the
// gateway imports them: every message once, in WWIV's packet as a stored
// message of its area would be. The packets leave the inbound; the same
// packets delivered again are dupes and make no second P*.NET.
TEST_F(PacketPeers, ImportsWhatTheUplinkScanned) {
  const UplinkMail mail = MailOfTheUplink();
  UplinkStores("echo1", mail.echo1);
  UplinkStores("echo2", mail.echo2);
  UplinkStores("netmail", mail.netmail);
  UplinkStores("netmail", mail.zone_mail);
  uplink.Scan();
  ASSERT_FALSE(uplink.Packets().empty()) << uplink.Log();
  ASSERT_TRUE(link.GatewayPolls());
  const std::string inbound = link.gateway().inbound;
  std::map<std::string, std::string> arrived;
  for (const std::string& name : test::ListDir(inbound))
    arrived[name] = ReadFile(inbound + "/" + name);
  ASSERT_FALSE(arrived.empty());

  const std::string out = Gateway("/W");
  EXPECT_EQ(test::ZeroDates(ReadFile(Data("P1.NET")), t0, t1), WwivPacketOf(mail)) << out;
  const std::string heading = "Date       Time     Size  To            From\n" + kTildes;
  const auto area = [&](const std::string& name, const std::string& line, int size) {
    return name + ":\n" + heading + line + kTildes + "1 Messages, " + std::to_string(size) +
           " Bytes\n\n";
  };
  EXPECT_EQ(test::ImportListing(out),
            "\n\nImporting...\n" +
                area("Sub 12", "04 Jan 27  10:00:00    81 All           Ann Echo\n", 81) +
                area("Sub 14", "04 Jan 27  10:01:00    23 All           J\x81rgen\n", 23) +
                "Mail:\n" + heading +
                "04 Jan 27  10:02:00    15 Sysop         Joe Remote OF 100/1\n"
                "04 Jan 27  10:03:00    14 Sysop         Jan Smit OF 2:280/4.7\n" +
                kTildes + "2 Messages, 29 Bytes\n\n" +
                "1 packets from the inbound: 4 Messages imported, 0 kept, 0 dropped\n\n");
  EXPECT_EQ(test::ListDir(inbound), std::vector<std::string>{});

  // The same packets again, as a mailer that lost its session's end sends
  // them twice.
  for (const auto& [name, bytes] : arrived) test::WriteFile(inbound + "/" + name, bytes);
  const std::string again = Gateway("/W");
  ASSERT_EQ(arrived.size(), 1u);
  const std::string packet = inbound + "/" + arrived.begin()->first;
  EXPECT_EQ(test::ImportListing(again),
            "\n\nImporting...\n" + packet +
                ": a dupe of a message taken before (MSGID 1:100/1 5f3a0001): dropped\n" + packet +
                ": a dupe of a message taken before: dropped\n" + packet +
                ": a dupe of a message taken before (MSGID 1:100/1 5f3a0002): dropped\n" + packet +
                ": a dupe of a message taken before (MSGID 2:280/4.7 0badcafe): dropped\n"
                "1 packets from the inbound: 0 Messages imported, 0 kept, 4 dropped\n\n");
  EXPECT_FALSE(test::Exists(Data("P2.NET"))) << again;
  EXPECT_EQ(test::ListDir(inbound), std::vector<std::string>{}) << again;
}

// The uplink's crashmail packs its packets for the gateway into ZIP
// bundles (ARCmail, with Info-ZIP's zip as its packer), as hubs do; binkd
// carries the bundle, and the gateway imports what it holds as it does the
// packets themselves, and takes the bundle out of the inbound.
TEST_F(PacketPeers, ImportsTheBundleTheUplinkPacked) {
  if (test::FindProgram("zip").empty()) {
    GTEST_SKIP() << "zip is not on PATH (Debian package zip): crashmail packs no bundles";
  }
  std::string prefs = ReadFile(uplink.Dir("crashmail.prefs"));
  const std::string node = "NODE 1:100/5.0 \"\" ";
  ASSERT_NE(prefs.find(node), std::string::npos) << prefs;
  prefs.replace(prefs.find(node), node.size(), "NODE 1:100/5.0 \"ZIP\" ");
  test::WriteFile(uplink.Dir("crashmail.prefs"), "PACKER \"ZIP\" \"" + test::FindProgram("zip") +
                                                     " -j %a %f\" \"unzip -j %a\" \"PK\"\n" +
                                                     prefs);
  const UplinkMail mail = MailOfTheUplink();
  UplinkStores("echo1", mail.echo1);
  UplinkStores("echo2", mail.echo2);
  UplinkStores("netmail", mail.netmail);
  UplinkStores("netmail", mail.zone_mail);
  uplink.Scan();
  ASSERT_TRUE(link.GatewayPolls());
  const std::vector<std::string> arrived = test::ListDir(link.gateway().inbound);
  ASSERT_EQ(arrived.size(), 1u);
  ASSERT_TRUE(ReadFile(link.gateway().inbound + "/" + arrived[0]).starts_with("PK\x03\x04"))
      << arrived[0];

  const std::string out = Gateway("/W");
  EXPECT_EQ(test::ZeroDates(ReadFile(Data("P1.NET")), t0, t1), WwivPacketOf(mail)) << out;
  EXPECT_EQ(test::ListDir(link.gateway().inbound), std::vector<std::string>{}) << out;
}

// The control lines of everything user 5 of node 1234 sends, its MSGID
// serial shown as "########"; in packets every line ends with a CR alone.
const std::string kPacketKludges =
    "\x01MSGID: 1:100/5 ########\r\x01PID: Zantor 1.00\r\x01"
    "CHRS: CP437 2\r\x01TZUTC: -0500\r\x01WWIVGATE: 1 WWIVnet N1234 U5\r";
const std::string kPostEnd =
    "--- Zantor 1.00\r * Origin: WWIVnet: Test BBS [555-1234] - Node 1234 (1:100/5)\r";

// WWIV's posts and mail go out in the gateway's packets; binkd carries
// them to the uplink, whose crashmail tosses them with the link's password
// checked: every message once, in its area, with its MSGID, CHRS and text,
// the uplink and the gateway in SEEN-BY, the gateway then the uplink in
// PATH, the netmail's addresses from its INTL and TOPT lines, and nothing
// in crashmail's log that it found wrong.
TEST_F(PacketPeers, ExportedPacketsAreTossedByTheUplink) {
  test::WriteFile(Data("s7.NET"), test::Post(12, "Hello echo",
                                             "First post \xC9\xCD\xBB caf\x82\r\nSecond line\r\n") +
                                      test::Post(14, "Other echo", "In echo two\r\n") +
                                      test::Mail("JOE REMOTE OF 1:100/1", "Net mail", "Hi\r\n") +
                                      test::Mail("ANN OF 1:100/1.2", "Point mail", "Hi\r\n"));
  const std::string out = Gateway("/F");
  EXPECT_EQ(ReadFile(Data("s7.NET")), "") << out;
  ASSERT_TRUE(link.GatewayPolls());
  EXPECT_EQ(test::ListDir(link.gateway().outbound), std::vector<std::string>{});
  uplink.Toss();
  EXPECT_EQ(Complaints(), "");
  // A second cycle has nothing to send.
  Gateway("/F");
  ASSERT_TRUE(link.GatewayPolls());
  EXPECT_EQ(test::ListDir(uplink.Dir("in")), std::vector<std::string>{});

  const std::map<std::string, StoredFields> stored = UplinkStored();
  // What crashmail stores of echomail: the SEEN-BY line as the gateway
  // wrote it, the uplink added to the PATH line.
  const std::string seen = "SEEN-BY: 100/1 5\r\x01PATH: 100/5 1\r" + kNul;
  const std::string mail = kPacketKludges + "WWIVnet: Test BBS [555-1234] - Node 1234\r\r" +
                           "Name: SYSOP \r\rHi\r" + kNul;
  const struct {
    std::string key, to, text;
    uint16_t dest_point;
  } expected[] = {
      {"echo1 Hello echo", "All",
       kPacketKludges + "Name: SYSOP \r\rFirst post \xC9\xCD\xBB caf\x82\rSecond line\r" +
           kPostEnd + seen,
       0},
      {"echo2 Other echo", "All",
       kPacketKludges + "Name: SYSOP \r\rIn echo two\r" + kPostEnd + seen, 0},
      {"netmail Net mail", "JOE REMOTE", "\x01INTL 1:100/1 1:100/5\r" + mail, 0},
      {"netmail Point mail", "ANN", "\x01TOPT 2\r\x01INTL 1:100/1 1:100/5\r" + mail, 2},
  };
  ASSERT_EQ(stored.size(), std::size(expected)) << ::testing::PrintToString(uplink.Log());
  for (const auto& e : expected) {
    SCOPED_TRACE(e.key);
    const auto it = stored.find(e.key);
    ASSERT_NE(it, stored.end());
    const StoredFields& f = it->second;
    EXPECT_EQ(f.from, "N1234 U5");
    EXPECT_EQ(f.to, e.to);
    EXPECT_EQ(f.date, test::kExportDateText);
    EXPECT_EQ(test::MaskSerial(f.text), e.text);
    if (e.key.starts_with("netmail")) {
      // From the gateway to the uplink's node or its point 2.
      EXPECT_EQ(f.orig_zone, 1);
      EXPECT_EQ(f.orig_net, 100);
      EXPECT_EQ(f.orig_node, 5);
      EXPECT_EQ(f.dest_zone, 1);
      EXPECT_EQ(f.dest_net, 100);
      EXPECT_EQ(f.dest_node, 1);
      EXPECT_EQ(f.dest_point, e.dest_point);
    }
  }
}

// While binkd is in a session with the uplink it holds the uplink's .bsy:
// the export waits MAILER_WAIT: seconds, leaves its packet named in the
// outbound with one line and writes no flow file under binkd's .bsy; the
// next run, with the session over, lists the packet, and binkd carries it.
TEST_F(PacketPeers, ExportLeavesTheFlowFileWhileBinkdHoldsTheBsy) {
  test::WriteFile(Data("FIDO.NET"), ReadFile(Data("FIDO.NET")) + "MAILER_WAIT: 1\n");
  test::WriteFile(Data("s7.NET"), test::Post(12, "Held post", "Waits for binkd\r\n"));
  const std::string outbound = link.gateway().outbound;
  test::StalledCall call(link.gateway(), test::kUplinkAddress);
  ASSERT_EQ(call.busy_file(), outbound + "/00640001.bsy");
  const std::string binkds = ReadFile(call.busy_file());

  const std::string out = Gateway("/F");
  EXPECT_NE(out.find(call.busy_file() + " is held by the mailer: 1 packets left for the next run"),
            std::string::npos)
      << out;
  EXPECT_EQ(ReadFile(Data("s7.NET")), "");
  EXPECT_FALSE(test::Exists(outbound + "/00640001.flo"));
  EXPECT_EQ(ReadFile(call.busy_file()), binkds);
  std::vector<std::string> packets = test::ListDir(outbound);
  std::erase_if(packets, [](const std::string& n) { return !n.ends_with(".pkt"); });
  ASSERT_EQ(packets.size(), 1u);
  call.HangUp();

  Gateway("/F");
  EXPECT_EQ(ReadFile(outbound + "/00640001.flo"), "^" + outbound + "/" + packets[0] + "\n");
  ASSERT_TRUE(link.GatewayPolls());
  uplink.Toss();
  EXPECT_EQ(Complaints(), "");
  const std::map<std::string, StoredFields> stored = UplinkStored();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(test::MaskSerial(stored.begin()->second.text),
            kPacketKludges + "Name: SYSOP \r\rWaits for binkd\r" + kPostEnd +
                "SEEN-BY: 100/1 5\r\x01PATH: 100/5 1\r" + kNul);
}

// The README's cron line for binkd (the same in the manual page), run by
// the shell from another directory with its paths pointing into the
// temporary system: one whole mail cycle both ways. It fetches what the
// uplink's crashmail scanned, the gateway imports it and exports WWIV's
// post into packets, and the second poll carries them to the uplink, whose
// crashmail tosses them.
std::vector<std::string> BinkdCronCommands() {
  std::vector<std::string> out;
  const auto add_from = [&out](const std::string& file, const std::string& prefix) {
    std::istringstream in(ReadFile(std::string(ZANTOR_SOURCE_DIR) + "/" + file));
    for (std::string line; std::getline(in, line);) {
      if (line.starts_with(prefix)) out.push_back(Replaced(line.substr(prefix.size()), "\\-", "-"));
    }
  };
  add_from("README.md", "    */15 * * * *  ");
  add_from("man/zantor.1", "*/15 * * * *  ");
  return out;
}

TEST_F(PacketPeers, CronLineRunsAWholeCycleBothWays) {
  const std::vector<std::string> commands = BinkdCronCommands();
  ASSERT_EQ(commands.size(), 2u);
  EXPECT_EQ(commands[1], commands[0]);
  std::string command = commands[0];
  const std::pair<std::string, std::string> paths[] = {
      {"/home/bbs/fido", fs::path(link.gateway().config).parent_path().string()},
      {"/home/bbs/data", Data("").substr(0, Data("").size() - 1)},
      {"/usr/bin/zantor", ZANTOR_BIN},
      {"/usr/sbin/binkd", test::BinkdProgram()}};
  for (const auto& [from, to] : paths) command = Replaced(command, from, to);

  const UplinkMail mail = MailOfTheUplink();
  UplinkStores("echo1", mail.echo1);
  UplinkStores("echo2", mail.echo2);
  UplinkStores("netmail", mail.netmail);
  UplinkStores("netmail", mail.zone_mail);
  uplink.Scan();
  test::WriteFile(Data("s7.NET"), test::Post(12, "Cron post", "From WWIV\r\n"));
  fs::create_directories(dir / "elsewhere");
  test::RunOptions options;
  options.cwd = dir / "elsewhere";
  options.env = {std::string("TZ=") + test::kRunZone, "LC_ALL=C"};
  options.with_stderr = true;
  t0 = static_cast<uint32_t>(std::time(nullptr));
  const test::RunResult r = test::RunCaptured("/bin/sh", {"-c", command}, options);
  t1 = static_cast<uint32_t>(std::time(nullptr));
  EXPECT_EQ(r.status, 0) << command << "\n" << r.out;

  EXPECT_EQ(test::ZeroDates(ReadFile(Data("P1.NET")), t0, t1), WwivPacketOf(mail)) << r.out;
  EXPECT_EQ(ReadFile(Data("s7.NET")), "");
  for (const std::string& d : {link.gateway().inbound, link.gateway().outbound, uplink.Dir("out")})
    EXPECT_EQ(test::ListDir(d), std::vector<std::string>{}) << d;
  uplink.Toss();
  EXPECT_EQ(Complaints(), "");
  const std::map<std::string, StoredFields> stored = UplinkStored();
  // The uplink's own four and the gateway's post.
  ASSERT_EQ(stored.size(), 5u) << ::testing::PrintToString(uplink.Log());
  ASSERT_EQ(stored.count("echo1 Cron post"), 1u);
  EXPECT_EQ(test::MaskSerial(stored.at("echo1 Cron post").text),
            kPacketKludges + "Name: SYSOP \r\rFrom WWIV\r" + kPostEnd +
                "SEEN-BY: 100/1 5\r\x01PATH: 100/5 1\r" + kNul);
}

}  // namespace
}  // namespace zantor
