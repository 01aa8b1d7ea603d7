// The gateway beside a real FidoNet tosser, Debian's crashmail, both ways:
// mail that crashmail tossed into *.msg areas is imported; the files the
// export pass writes are packed by `crashmail SCAN` with no edit between,
// and a second crashmail system stores what was sent; crashmail's highwater
// marks never reach WWIV. Everything runs in a temporary directory; without
// crashmail the tests are skipped and say so.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/peer/crashmail_peer.h"
#include "tests/support/export_fixtures.h"
#include "tests/support/import_fixtures.h"
#include "tests/support/support.h"

namespace zantor {
namespace {

using test::CrashmailSystem;
using test::CrashWrite;
using test::ReadFile;
using test::ReadStored;
using test::StoredFields;

const std::string kTildes = std::string(78, '~') + "\n";

// The gateway: WWIV node 7 for the local system 1, FidoNet 1:100/5, over
// the areas of its crashmail system.
std::string GatewayConfig(const CrashmailSystem& fido) {
  return "NETWORK: WWIVnet\nNODE: 7\nLOCAL: 1\nFZONE: 1\nFNET: 100\nFNODE: 5\nCOORDINATOR: 0\n"
         "SUB: 12 1 " +
         fido.Dir("echo1") + " ECHO_ONE Y\nSUB: 14 1 " + fido.Dir("echo2") +
         " ECHO_TWO Y\nMAIL: " + fido.Dir("netmail") + "\n";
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

std::string ListingLine(const std::string& date, size_t size, const std::string& to,
                        const std::string& from) {
  char line[200];
  std::snprintf(line, sizeof line, "%s %5zu %-13.13s %s\n", date.c_str(), size, to.c_str(),
                from.c_str());
  return line;
}

// The tear line crashwrite put into an echomail text (it names crashmail's
// version), with its CR.
std::string TearLine(const std::string& text) {
  const size_t start = text.find("\r--- ");
  if (start == std::string::npos) {
    ADD_FAILURE() << "no tear line in " << text;
    return "";
  }
  return text.substr(start + 1, text.find('\r', start + 1) - start);
}

// The titles of a packet's messages, each with its main type.
std::vector<std::string> Titles(const std::string& packet) {
  std::vector<test::PacketPiece> pieces;
  std::vector<std::string> out;
  if (!test::SplitPacket(packet, pieces)) return out;
  for (const test::PacketPiece& p : pieces) {
    std::string text = p.text;
    const int main_type = static_cast<uint8_t>(p.header[8]);
    if (main_type == 7) text = text.substr(text.find('\0') + 1);  // the addressee first
    out.push_back(std::to_string(main_type) + " " + text.substr(0, text.find('\0')));
  }
  return out;
}

class CrashmailPeer : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* program : {"crashmail", "crashwrite"}) {
      if (test::FindProgram(program).empty()) {
        GTEST_SKIP() << program
                     << " is not on PATH (Debian package crashmail): the gateway is not "
                        "tried against a real tosser";
      }
    }
    std::filesystem::create_directories(dir.path() / "data");
    std::filesystem::create_directories(dir.path() / "write");
    test::WriteFile(Data("FIDO.NET"), GatewayConfig(gate));
    test::WriteFile(Data("BBSDATA.NET"), test::NodeRecord(1234, "555-1234", "Test BBS"));
  }

  std::string Data(const std::string& name) { return dir / ("data/" + name); }

  // Mail arriving at the gateway's tosser: each message made by crashwrite
  // and tossed on its own, so the files are numbered in this order.
  void Arrive(const std::vector<CrashWrite>& messages) {
    for (const CrashWrite& m : messages) {
      m.Into(dir / "write");
      gate.TossDir(dir / "write");
    }
    test::AgeFiles(gate.Dir(""));
  }

  // A run of the gateway with these passes ("/W", "/F", "/WF").
  std::string Gateway(const std::string& passes) {
    t0 = static_cast<uint32_t>(std::time(nullptr));
    const test::RunResult r = test::RunZantor({dir / "data", passes});
    t1 = static_cast<uint32_t>(std::time(nullptr));
    EXPECT_EQ(r.status, 0) << r.out;
    return r.out;
  }

  // Every file of the gateway's areas, by "area/name".
  std::map<std::string, std::string> AreaFiles(const CrashmailSystem& fido) {
    std::map<std::string, std::string> files;
    for (const char* area : {"netmail", "echo1", "echo2"}) {
      for (const std::string& name : test::MsgFiles(fido.Dir(area))) {
        files[std::string(area) + "/" + name] = ReadFile(fido.Dir(area) + "/" + name);
      }
    }
    return files;
  }

  // The gateway's tosser scans its areas; the uplink tosses the packets the
  // scan made. What the uplink stored, by "area subject".
  std::map<std::string, StoredFields> ScanAndSend(const CrashmailSystem& uplink) {
    gate.Scan();
    for (const std::string& p : gate.Packets()) {
      std::filesystem::rename(
          p, uplink.Dir("in") + "/" + std::filesystem::path(p).filename().string());
    }
    uplink.Toss();
    std::map<std::string, StoredFields> stored;
    for (const char* area : {"netmail", "echo1", "echo2"}) {
      for (const std::string& file : test::MsgFiles(uplink.Dir(area))) {
        const StoredFields f = ReadStored(uplink.Dir(std::string(area) + "/" + file));
        stored[std::string(area) + " " + f.subject] = f;
      }
    }
    return stored;
  }

  test::TempDir dir;
  // The gateway's tosser at 1:100/5, with highwater marks as in crashmail's
  // example configuration; every netmail leaves through the uplink 1:100/1.
  CrashmailSystem gate{dir.path() / "gate", "1:100/5.0", "1:100/1.0",
                       "MSG_HIGHWATER\nROUTE \"*:*/*.*\" \"1:100/1.0\" 1:100/5.0\n",
                       "IMPORT 1:100/5.2\n"};
  uint32_t t0 = 0, t1 = 0;
};

// Netmail from the uplink and from a point in another zone, netmail for one
// of the gateway's points, and a post in each echomail area, as crashmail
// stores them: all but the point's mail are imported and stamped.
TEST_F(CrashmailPeer, ImportsWhatCrashmailTossed) {
  Arrive({
      {"Joe Remote", "1:100/1", "Sysop", "1:100/5", "Netmail test", "", "",
       "Hello gateway\nSecond line\n"},
      {"Jan Smit", "2:280/4.7", "Sysop", "1:100/5", "Zone point", "", "", "From a point\n"},
      {"Tom Hart", "1:100/9", "Sysop", "1:100/5.2", "To point", "", "", "For the point\n"},
      {"Ann Echo", "1:100/1", "All", "1:100/5", "Echo one", "ECHO.ONE", "Remote BBS",
       "First post\n"},
      {"Ken Wood", "1:100/1", "Lisa Park", "1:100/5", "Echo two", "ECHO.TWO", "Remote BBS",
       "Reply\n"},
  });
  const std::map<std::string, std::string> before = AreaFiles(gate);
  ASSERT_EQ(before.size(), 5u);
  const StoredFields mail1 = ReadStored(gate.Dir("netmail/2.msg"));
  const StoredFields mail2 = ReadStored(gate.Dir("netmail/3.msg"));
  const StoredFields echo1 = ReadStored(gate.Dir("echo1/2.msg"));
  const StoredFields echo2 = ReadStored(gate.Dir("echo2/2.msg"));
  ASSERT_EQ(mail2.subject, "Zone point");
  // crashmail keeps the point's address in a TOPT line, which keeps the
  // message out of the WWIV mail.
  ASSERT_NE(ReadStored(gate.Dir("netmail/4.msg")).text.find("\x01TOPT 2\r"), std::string::npos);

  const std::string out = Gateway("/W");
  const std::string origin = " * Origin: Remote BBS (1:100/1.0)\r\n";
  const std::string post1 = "To: All\r\n\r\nFirst post\r\n" + TearLine(echo1.text) + "\n" + origin;
  const std::string post2 = "To: Lisa Park\r\n\r\nReply\r\n" + TearLine(echo2.text) + "\n" + origin;
  const std::string text1 = "Hello gateway\r\nSecond line\r\n", text2 = "From a point\r\n";
  const std::string heading = "Date       Time     Size  To            From\n" + kTildes;
  EXPECT_EQ(test::ImportListing(out),
            "\n\nImporting...\nSub 12:\n" + heading +
                ListingLine(echo1.date, post1.size(), "All", "Ann Echo") + kTildes +
                "1 Messages, " + std::to_string(post1.size()) + " Bytes\n\nSub 14:\n" + heading +
                ListingLine(echo2.date, post2.size(), "Lisa Park", "Ken Wood") + kTildes +
                "1 Messages, " + std::to_string(post2.size()) + " Bytes\n\nMail:\n" + heading +
                ListingLine(mail1.date, text1.size(), "Sysop", "Joe Remote OF 100/1") +
                ListingLine(mail2.date, text2.size(), "Sysop", "Jan Smit OF 2:280/4.7") + kTildes +
                "2 Messages, " + std::to_string(text1.size() + text2.size()) + " Bytes\n\n");
  const std::string sysop = "SYSOP";
  EXPECT_EQ(test::ZeroDates(ReadFile(Data("P1.NET")), t0, t1),
            Inbound(5, 12, test::WwivText("Echo one", "Ann Echo", echo1.date, post1)) +
                Inbound(5, 14, test::WwivText("Echo two", "Ken Wood", echo2.date, post2)) +
                Inbound(7, 0,
                        test::WwivText("Netmail test", "Joe Remote OF 100/1", mail1.date, text1,
                                       &sysop)) +
                Inbound(7, 0,
                        test::WwivText("Zone point", "Jan Smit OF 2:280/4.7", mail2.date, text2,
                                       &sysop)));
  for (const auto& [name, bytes] : before) {
    const std::string now = ReadFile(gate.Dir(name));
    EXPECT_EQ(now, name == "netmail/4.msg" ? bytes : test::Stamped(bytes, 1)) << name;
  }
}

// 8-bit text from FidoNet: a UTF-8 post and netmail with their CHRS lines,
// as crashmail tosses them, reach WWIV in CP437 (text, subject, sender and
// addressee); a CP437 post with its CHRS line arrives byte for byte.
TEST_F(CrashmailPeer, EightBitTextArrivesInCp437) {
  Arrive({
      {"J\xC3\xBCrgen", "1:100/1", "All", "1:100/5",
       "Gr\xC3\xBC\xC3\x9F"
       "e",
       "ECHO.ONE", "Remote BBS",
       "\x01"
       "CHRS: UTF-8 4\nCaf\xC3\xA9 \xE2\x95\x94\xE2\x95\x90\xE2\x95\x97 \xE2\x82\xAC\n"},
      {"Ren\xC3\xA9", "1:100/1", "Sysop", "1:100/5", "\xC3\x84rger", "", "",
       "\x01"
       "CHRS: UTF-8 4\n\xC3\x9C"
       "ber\n"},
      {"Ann Echo", "1:100/1", "All", "1:100/5", "Box \xC9\xCD\xBB", "ECHO.TWO", "Remote BBS",
       "\x01"
       "CHRS: CP437 2\n\xC9\xCD\xBB \x82\n"},
  });
  const StoredFields echo1 = ReadStored(gate.Dir("echo1/2.msg"));
  const StoredFields echo2 = ReadStored(gate.Dir("echo2/2.msg"));
  const StoredFields mail = ReadStored(gate.Dir("netmail/2.msg"));
  // crashmail keeps the bytes and the CHRS line.
  ASSERT_NE(echo1.text.find("\x01"
                            "CHRS: UTF-8 4\r"),
            std::string::npos)
      << echo1.text;
  ASSERT_EQ(echo1.from, "J\xC3\xBCrgen");

  Gateway("/W");
  const std::string origin = " * Origin: Remote BBS (1:100/1.0)\r\n";
  const std::string sysop = "SYSOP";
  EXPECT_EQ(test::ZeroDates(ReadFile(Data("P1.NET")), t0, t1),
            Inbound(5, 12,
                    test::WwivText("Gr\x81\xE1"
                                   "e",
                                   "J\x81rgen", echo1.date,
                                   "To: All\r\n\r\nCaf\x82 \xC9\xCD\xBB ?\r\n" +
                                       TearLine(echo1.text) + "\n" + origin)) +
                Inbound(5, 14,
                        test::WwivText("Box \xC9\xCD\xBB", "Ann Echo", echo2.date,
                                       "To: All\r\n\r\n\xC9\xCD\xBB \x82\r\n" +
                                           TearLine(echo2.text) + "\n" + origin)) +
                Inbound(7, 0,
                        test::WwivText("\x8Erger", "Ren\x82 OF 100/1", mail.date,
                                       "\x9A"
                                       "ber\r\n",
                                       &sysop)));
}

// Over two mail cycles (toss, gateway, scan) crashmail rewrites the
// highwater mark in 1.msg of every area after each scan; only the real
// messages of each cycle reach WWIV, and the marks are left as they are.
TEST_F(CrashmailPeer, HighwaterMarksStayOutOverTwoCycles) {
  Arrive({{"Ann Echo", "1:100/1", "All", "1:100/5", "Before one", "ECHO.ONE", "", "a\n"},
          {"Ann Echo", "1:100/1", "All", "1:100/5", "Before two", "ECHO.TWO", "", "b\n"},
          {"Joe Remote", "1:100/1", "Sysop", "1:100/5", "Before mail", "", "", "c\n"}});
  gate.Scan();
  const std::vector<std::string> expected[] = {
      {"5 Before one", "5 Cycle 1 one", "5 Before two", "5 Cycle 1 two", "7 Before mail",
       "7 Cycle 1 mail"},
      {"5 Cycle 2 one", "5 Cycle 2 two", "7 Cycle 2 mail"},
  };
  uint16_t last_mark = 0;
  for (int cycle = 1; cycle <= 2; ++cycle) {
    SCOPED_TRACE("cycle " + std::to_string(cycle));
    const std::string c = "Cycle " + std::to_string(cycle);
    Arrive({{"Ann Echo", "1:100/1", "All", "1:100/5", c + " one", "ECHO.ONE", "", "d\n"},
            {"Ann Echo", "1:100/1", "All", "1:100/5", c + " two", "ECHO.TWO", "", "e\n"},
            {"Joe Remote", "1:100/1", "Sysop", "1:100/5", c + " mail", "", "", "f\n"}});
    test::WriteFile(Data("s7.NET"), test::Post(12, c + " out", "Hello\r\n") +
                                        test::Post(14, c + " out", "Hello\r\n") +
                                        test::Mail("JOHN SMITH OF 1:200/3", c + " out", "Hi\r\n"));
    std::map<std::string, std::string> marks;
    for (const char* area : {"netmail", "echo1", "echo2"}) {
      const std::string mark = gate.Dir(std::string(area) + "/1.msg");
      const StoredFields f = ReadStored(mark);
      ASSERT_EQ(f.subject, "HighWater mark") << area;
      ASSERT_EQ(f.text, std::string(1, '\0')) << area;
      if (std::string(area) == "echo1") {
        EXPECT_GT(f.reply_to, last_mark);  // the mark moved since the last cycle
        last_mark = f.reply_to;
      }
      marks[mark] = ReadFile(mark);
    }

    Gateway("/WF");
    EXPECT_EQ(Titles(ReadFile(Data("P" + std::to_string(cycle) + ".NET"))), expected[cycle - 1]);
    for (const auto& [mark, bytes] : marks) EXPECT_EQ(ReadFile(mark), bytes) << mark;
    gate.Scan();
  }
  // What the gateway exported left in both cycles.
  for (const auto& [name, bytes] : AreaFiles(gate)) {
    const StoredFields f = ReadStored(gate.Dir(name));
    if (f.subject.ends_with(" out")) {
      EXPECT_EQ(f.attribute & 0x0008, 0x0008) << name;
    }
  }
}

// A message the gateway sent to the uplink: the area the uplink stores it
// in, the header fields it should have there, and the text the gateway
// wrote.
struct Sent {
  std::string area, subject, to;
  uint16_t dest_zone, dest_net, dest_node, dest_point;
  std::string text;  // from the first control line to the CR LF before the NUL
};

// Posts and mail from WWIV (another net, another zone, a point) through the
// export pass into areas crashmail holds messages in; `crashmail SCAN`
// packs them as they are, and a second crashmail system, the uplink,
// stores the same messages.
TEST_F(CrashmailPeer, ExportedMailReachesASecondCrashmail) {
  CrashmailSystem uplink{dir.path() / "uplink", "1:100/1.0", "1:100/5.0", "NOROUTE\n"};
  Arrive({{"Ann Echo", "1:100/1", "All", "1:100/5", "Held one", "ECHO.ONE", "", "a\n"},
          {"Ann Echo", "1:100/1", "All", "1:100/5", "Held two", "ECHO.TWO", "", "b\n"},
          {"Joe Remote", "1:100/1", "Sysop", "1:100/5", "Held mail", "", "", "c\n"}});
  test::WriteFile(Data("s7.NET"),
                  test::Post(12, "Hello echo", "First post\r\nSecond line\r\n") +
                      test::Post(14, "Other echo", "In echo two\r\n", 1234, 6) +
                      test::Mail("JOHN SMITH OF 1:200/3", "Net mail", "To another net\r\n") +
                      test::Mail("JOE OF 2:250/101", "Zone mail", "To another zone\r\n") +
                      test::Mail("ANN OF 1:200/3.4", "Point mail", "To a point\r\n"));
  Gateway("/F");
  const std::map<std::string, std::string> held = AreaFiles(gate);

  // Every message carries its MSGID (its serial shown as "########"), PID,
  // CHRS and TZUTC lines before the WWIVGATE line.
  const auto gate_line = [](int user) {
    return test::kExportKludges + "\x01WWIVGATE: 1 WWIVnet N1234 U" + std::to_string(user) + "\r\n";
  };
  const std::string system = "WWIVnet: Test BBS [555-1234] - Node 1234";
  const std::string origin = system + "\r\n\r\n";
  // Echomail ends with the tear line and the origin line with the gateway's
  // address.
  const std::string post_end = "--- Zantor 1.00\r * Origin: " + system + " (1:100/5)\r\n";
  const std::string name = "Name: SYSOP \r\n\r\n";
  const Sent sent[] = {
      {"echo1", "Hello echo", "All", 0, 0, 0, 0,
       gate_line(5) + name + "First post\rSecond line\r" + post_end},
      {"echo2", "Other echo", "All", 0, 0, 0, 0, gate_line(6) + name + "In echo two\r" + post_end},
      // Every netmail has its INTL line, in the gateway's own zone too.
      {"netmail", "Net mail", "JOHN SMITH", 1, 200, 3, 0,
       "\x01INTL 1:200/3 1:100/5\r\n" + gate_line(5) + origin + name + "To another net\r\r\n"},
      {"netmail", "Zone mail", "JOE", 2, 250, 101, 0,
       "\x01INTL 2:250/101 1:100/5\r\n" + gate_line(5) + origin + name + "To another zone\r\r\n"},
      {"netmail", "Point mail", "ANN", 1, 200, 3, 4,
       "\x01TOPT 4\r\n\x01INTL 1:200/3 1:100/5\r\n" + gate_line(5) + origin + name +
           "To a point\r\r\n"},
  };
  // The gateway's files: Local, and for mail Kill/Sent and Private too.
  std::map<std::string, std::string> exported;
  for (const auto& [file, bytes] : held) {
    const StoredFields f = ReadStored(gate.Dir(file));
    if (f.from.starts_with("N1234")) {
      exported[file] = bytes;
      EXPECT_EQ(f.attribute, file.starts_with("netmail") ? 0x0181 : 0x0100) << file;
    }
  }
  ASSERT_EQ(exported.size(), std::size(sent));

  gate.Scan();
  // The scan sets the Sent bit; into a netmail without an INTL line it
  // writes the destination and origin zones (1 and 1) over the Opus date
  // written, where crashmail keeps zones. Nothing else changes.
  for (const auto& [file, bytes] : exported) {
    std::string sent_form = bytes;
    sent_form[186] = static_cast<char>(sent_form[186] | 0x08);
    if (file.starts_with("netmail") && bytes.find("\x01INTL", 190) == std::string::npos) {
      sent_form.replace(176, 4, std::string("\x01\0\x01\0", 4));
    }
    EXPECT_EQ(ReadFile(gate.Dir(file)), sent_form) << file;
  }
  const std::vector<std::string> packets = gate.Packets();
  ASSERT_FALSE(packets.empty());
  for (const std::string& p : packets) {
    std::filesystem::copy(p, uplink.Dir("in") + "/" + std::filesystem::path(p).filename().string());
  }
  uplink.Toss();

  std::map<std::string, StoredFields> stored;
  size_t count = 0;
  for (const char* area : {"netmail", "echo1", "echo2"}) {
    for (const std::string& file : test::MsgFiles(uplink.Dir(area))) {
      const StoredFields f = ReadStored(uplink.Dir(std::string(area) + "/" + file));
      stored[std::string(area) + " " + f.subject] = f;
      ++count;
    }
  }
  EXPECT_EQ(count, std::size(sent));
  for (const Sent& s : sent) {
    SCOPED_TRACE(s.subject);
    const auto it = stored.find(s.area + " " + s.subject);
    ASSERT_NE(it, stored.end());
    const StoredFields& f = it->second;
    EXPECT_EQ(f.from, s.subject == "Other echo" ? "N1234 U6" : "N1234 U5");
    EXPECT_EQ(f.to, s.to);
    EXPECT_EQ(f.date, test::kExportDateText);
    const std::string text = test::MaskSerial(f.text);
    ASSERT_GE(text.size(), s.text.size());
    EXPECT_EQ(text.substr(0, s.text.size()), s.text);
    const std::string added = text.substr(s.text.size());
    if (s.area != "netmail") {
      // Echomail: crashmail keeps no addresses in the header; the route
      // is in the PATH line, gateway then uplink.
      EXPECT_EQ(added, std::string("\x01PATH: 100/5 1\r\0", 16));
      continue;
    }
    EXPECT_EQ(f.orig_zone, 1);
    EXPECT_EQ(f.orig_net, 100);
    EXPECT_EQ(f.orig_node, 5);
    EXPECT_EQ(f.orig_point, 0);
    EXPECT_EQ(f.dest_zone, s.dest_zone);
    EXPECT_EQ(f.dest_net, s.dest_net);
    EXPECT_EQ(f.dest_node, s.dest_node);
    EXPECT_EQ(f.dest_point, s.dest_point);
    EXPECT_EQ(f.attribute & 0x0001, 0x0001);  // still Private
    // Netmail: the Via line of the gateway's tosser after a CR.
    EXPECT_TRUE(added.starts_with("\r\x01Via 1:100/5 @")) << added;
    EXPECT_TRUE(added.ends_with(std::string("\r\0", 2))) << added;
    EXPECT_EQ(std::count(added.begin(), added.end(), '\r'), 2) << added;
  }
}

// The lines before the body of an exported post from user 5 of node 1234,
// in the character set `chrs`, its MSGID serial shown as "########".
std::string PostHead(const std::string& chrs) {
  return "\x01MSGID: 1:100/5 ########\r\n\x01PID: Zantor 1.00\r\n\x01"
         "CHRS: " +
         chrs + "\r\n\x01TZUTC: -0500\r\n\x01WWIVGATE: 1 WWIVnet N1234 U5\r\nName: SYSOP \r\n\r\n";
}
const std::string kPostEnd =
    "--- Zantor 1.00\r * Origin: WWIVnet: Test BBS [555-1234] - Node 1234 (1:100/5)\r\n";
// What the uplink's crashmail adds to a stored echomail message.
const std::string kUplinkPath = std::string("\x01PATH: 100/5 1\r\0", 16);

// 8-bit text from WWIV: a CP437 post (box drawing, accented letters, in
// the title too) and, in an area whose WWIV side keeps UTF-8, a UTF-8 post
// go out as they are, each with the CHRS line of its set; crashmail packs
// them and the uplink stores the same bytes.
TEST_F(CrashmailPeer, EightBitTextFromWwivKeepsItsCharacterSet) {
  CrashmailSystem uplink{dir.path() / "uplink", "1:100/1.0", "1:100/5.0", "NOROUTE\n"};
  test::WriteFile(Data("FIDO.NET"),
                  "NETWORK: WWIVnet\nNODE: 7\nLOCAL: 1\nFZONE: 1\nFNET: 100\nFNODE: 5\n"
                  "SUB: 12 1 " +
                      gate.Dir("echo1") + " ECHO_ONE Y\nCHARSET: UTF-8\nSUB: 14 1 " +
                      gate.Dir("echo2") + " ECHO_TWO Y\n");
  const struct {
    const char* area;
    uint16_t sub;
    std::string title, body, chrs;
  } posts[] = {
      {"echo1", 12, "Caf\x82 \xC9\xCD\xBB",
       "\xC9\xCD\xCD\xBB\r\n\xBA caf\x82 \x84\x94\x81 \xE1\xBA\r\n\xC8\xCD\xCD\xBC\r\n", "CP437 2"},
      {"echo2", 14, "Caf\xC3\xA9",
       "caf\xC3\xA9 \xE2\x95\x94\xE2\x95\x90\xE2\x95\x97 \xE2\x82\xAC \xC3\xBC\r\n", "UTF-8 4"},
  };
  std::string packet;
  for (const auto& p : posts) packet += test::Post(p.sub, p.title, p.body);
  test::WriteFile(Data("s7.NET"), packet);
  Gateway("/F");

  const std::map<std::string, StoredFields> stored = ScanAndSend(uplink);
  ASSERT_EQ(stored.size(), std::size(posts));
  for (const auto& p : posts) {
    SCOPED_TRACE(p.chrs);
    const auto it = stored.find(std::string(p.area) + " " + p.title);
    ASSERT_NE(it, stored.end());
    std::string body = p.body;  // WWIV's CR LF line ends become CR
    for (size_t at = body.find("\r\n"); at != std::string::npos; at = body.find("\r\n", at)) {
      body.erase(at + 1, 1);
    }
    EXPECT_EQ(test::MaskSerial(it->second.text), PostHead(p.chrs) + body + kPostEnd + kUplinkPath);
  }
}

// An area crashmail has never written to: the gateway's first file there
// is the lower-case 2.msg, which crashmail's scan sees and packs; after the
// scan has written its highwater mark into 1.msg the next file follows at
// 3.msg, and it is packed too.
TEST_F(CrashmailPeer, EmptyAreaGetsFilesCrashmailScans) {
  CrashmailSystem uplink{dir.path() / "uplink", "1:100/1.0", "1:100/5.0", "NOROUTE\n"};
  ASSERT_TRUE(test::MsgFiles(gate.Dir("echo1")).empty());
  test::WriteFile(Data("s7.NET"), test::Post(12, "First", "One\r\n"));
  Gateway("/F");
  EXPECT_EQ(test::ListDir(gate.Dir("echo1")), std::vector<std::string>{"2.msg"});
  std::map<std::string, StoredFields> stored = ScanAndSend(uplink);
  ASSERT_EQ(stored.count("echo1 First"), 1u);
  EXPECT_EQ(test::MaskSerial(stored["echo1 First"].text),
            PostHead("CP437 2") + "One\r" + kPostEnd + kUplinkPath);

  test::WriteFile(Data("s7.NET"), test::Post(12, "Second", "Two\r\n"));
  Gateway("/F");
  EXPECT_EQ(test::ListDir(gate.Dir("echo1")),
            (std::vector<std::string>{"1.msg", "2.msg", "3.msg"}));
  stored = ScanAndSend(uplink);
  EXPECT_EQ(stored.size(), 2u);
  ASSERT_EQ(stored.count("echo1 Second"), 1u);
  EXPECT_EQ(test::MaskSerial(stored["echo1 Second"].text),
            PostHead("CP437 2") + "Two\r" + kPostEnd + kUplinkPath);
}

// The cron recipe, as the README, the manual page and the packaged
// zantor.cron give it (one command line, the same in each), run by the
// shell from another directory with its paths pointing into a temporary
// system: /home/bbs/data the data path, /home/bbs/fido the tosser's
// directory, /usr/bin/zantor the built gateway. crashmail tosses the
// arriving mail, the gateway imports it and exports the outbound post, and
// crashmail packs that post for the uplink.
std::vector<std::string> CronCommands() {
  std::vector<std::string> out;
  const auto add_from = [&out](const std::string& file, const std::string& prefix) {
    std::istringstream in(ReadFile(std::string(ZANTOR_SOURCE_DIR) + "/" + file));
    for (std::string line; std::getline(in, line);) {
      if (line.rfind(prefix, 0) != 0) continue;
      std::string command = line.substr(prefix.size());
      for (size_t at; (at = command.find("\\-")) != std::string::npos;) command.erase(at, 1);
      out.push_back(command);
    }
  };
  add_from("README.md", "    */30 * * * *  ");
  add_from("man/zantor.1", "*/30 * * * *  ");
  add_from("packaging/zantor.cron", "*/30 * * * *  bbs  ");
  return out;
}

TEST_F(CrashmailPeer, CronRecipeRunsAsWritten) {
  const std::vector<std::string> commands = CronCommands();
  ASSERT_GE(commands.size(), 5u);  // three in the README, the manual page, zantor.cron
  for (const std::string& c : commands) EXPECT_EQ(c, commands[0]);
  std::string command = commands[0];
  ASSERT_NE(command.find("crashmail SETTINGS /home/bbs/fido/crashmail.prefs TOSS"),
            std::string::npos)
      << command;
  const std::pair<std::string, std::string> paths[] = {{"/home/bbs/data", dir / "data"},
                                                       {"/home/bbs/fido", gate.Dir("")},
                                                       {"/usr/bin/zantor", ZANTOR_BIN}};
  for (const auto& [from, to] : paths) {
    std::string target = to;
    if (target.back() == '/') target.pop_back();
    for (size_t at; (at = command.find(from)) != std::string::npos;)
      command.replace(at, from.size(), target);
  }
  // The README's TOSSER_LOCK: example, crashmail's busy file.
  test::WriteFile(Data("FIDO.NET"), ReadFile(Data("FIDO.NET")) +
                                        "TOSSER_LOCK: " + gate.Dir("crashmail.prefs.busy") + "\n");
  // Mail from the uplink waits in the tosser's inbound directory; WWIV left
  // a post in the outbound packet.
  CrashWrite{"Joe Remote", "1:100/1", "Sysop", "1:100/5", "Cron netmail", "", "", "By cron\n"}.Into(
      gate.Dir("in"));
  test::WriteFile(Data("s7.NET"), test::Post(12, "Cron post", "From WWIV\r\n"));
  std::filesystem::create_directories(dir / "elsewhere");

  test::RunOptions options;
  options.cwd = dir / "elsewhere";
  options.env = {std::string("TZ=") + test::kRunZone};
  options.with_stderr = true;
  const test::RunResult r = test::RunCaptured("/bin/sh", {"-c", command}, options);
  EXPECT_EQ(r.status, 0) << command << "\n" << r.out;
  EXPECT_EQ(r.out.find("Failed"), std::string::npos) << r.out;

  // Tossed, then imported: the netmail is in WWIV's inbound packet.
  const std::vector<std::string> titles = Titles(ReadFile(Data("P1.NET")));
  EXPECT_NE(std::find(titles.begin(), titles.end(), "7 Cron netmail"), titles.end())
      << ::testing::PrintToString(titles);
  // Exported, then scanned: the post is packed for the uplink.
  EXPECT_EQ(ReadFile(Data("s7.NET")), "");
  const std::vector<std::string> packets = gate.Packets();
  ASSERT_FALSE(packets.empty()) << r.out;
  std::string packed;
  for (const std::string& p : packets) packed += ReadFile(p);
  EXPECT_NE(packed.find("Cron post"), std::string::npos);
  EXPECT_FALSE(test::Exists(gate.Dir("crashmail.prefs.busy")));
}

}  // namespace
}  // namespace zantor
