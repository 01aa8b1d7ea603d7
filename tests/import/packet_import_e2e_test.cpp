// The import of FidoNet packets from the mailer's inbound, end to end: the
// built gateway on data paths in a temporary directory, checked by its
// listing, the packet it delivers and what it leaves in INBOUND.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>

#include "formats/checksum.h"
#include "formats/fido_packet.h"
#include "formats/text.h"
#include "tests/support/import_fixtures.h"
#include "tests/support/packet_fixtures.h"
#include "tests/support/support.h"

namespace zantor {
namespace {

using test::ReadFile;

constexpr const char* kDate = "01 Jan 90  00:00:00";
// The gateway: WWIV node 1 for the local system 1234, FidoNet 1:100/5; its
// uplink 1:100/1.
const std::string kSettings = "NODE: 1\nLOCAL: 1234\nFZONE: 1\nFNET: 100\nFNODE: 5\n";
const FidoAddress kGateway{1, 100, 5, 0};
const FidoAddress kUplink{1, 100, 1, 0};

PackedMessage Echo(const std::string& tag, const std::string& text) {
  return test::UplinkMessage("AREA:" + tag + "\r" + text + "SEEN-BY: 100/1 5\r\x01PATH: 100/1\r");
}

PackedMessage Netmail(int16_t dest_node, const std::string& to = "John Smith") {
  PackedMessage m;
  m.orig_net = 100;
  m.orig_node = 9;
  m.dest_net = 100;
  m.dest_node = dest_node;
  m.date_time = kDate;
  m.from = "Tom Hart";
  m.to = to;
  m.subject = "Subj";
  m.body = "Hello\r";
  return m;
}

std::string Packet(const std::vector<PackedMessage>& messages, const std::string& password = "pw",
                   const FidoAddress& orig = kUplink, const FidoAddress& dest = kGateway) {
  return test::UplinkPacket(messages, password, orig, dest);
}

class PacketImport : public ::testing::Test {
 protected:
  PacketImport() {
    std::filesystem::create_directories(dir / "in");
    std::filesystem::create_directories(dir / "echo");
    std::filesystem::create_directories(dir / "netmail");
  }
  void Config(const std::string& areas, const std::string& uplink = "UPLINK: 1:100/1 PW\n") {
    test::WriteFile(dir / "FIDO.NET", kSettings + "INBOUND: " + (dir / "in") + "\n" +
                                          "OUTBOUND: " + (dir / "out") + "\n" + uplink + areas);
  }
  void Put(const std::string& file, const std::string& bytes) {
    test::WriteFile(dir / file, bytes);
  }
  std::string Get(const std::string& file) { return ReadFile(dir / file); }
  std::string Run(int expected_status = 0) {
    t0 = static_cast<uint32_t>(std::time(nullptr));
    const test::RunResult r = test::RunZantor({dir.str(), "/W"});
    t1 = static_cast<uint32_t>(std::time(nullptr));
    EXPECT_EQ(r.status, expected_status) << r.out;
    return test::ImportListing(r.out);
  }
  std::string Delivered(int n) {
    const std::string name = dir / ("P" + std::to_string(n) + ".NET");
    EXPECT_TRUE(test::Exists(name)) << name;
    return test::ZeroDates(ReadFile(name), t0, t1);
  }
  std::vector<std::string> Inbound() { return test::ListDir(dir / "in"); }

  test::TempDir dir;
  uint32_t t0 = 0, t1 = 0;
};

// A packet's messages become exactly what the same messages as stored
// messages of *.MSG areas become: the same listing lines, the same bytes
// in P1.NET (conversion, banner, CHRS, the mail's addressee), the same
// statistics; and the packet leaves INBOUND once they are delivered.
TEST_F(PacketImport, MessagesImportAsTheirStoredMessagesDo) {
  PackedMessage post = Echo("Fido_Chat", "Hi there \x84\r\x01MSGID: 1:100/1 1\r");
  post.body =
      "AREA:Fido_Chat\r\x01"
      "CHRS: CP437 2\rHi there \x84\r\x01MSGID: 1:100/1 1\r" +
      post.body.substr(post.body.find("SEEN-BY"));
  const PackedMessage mail = Netmail(5);
  const std::string tail = "BANNER: -- via Zantor\nCHARSET: LATIN-1\n";

  // As stored messages first.
  Config(tail + "SUB: 12 7 " + (dir / "echo") + " FIDO_CHAT N\nMAIL: " + (dir / "netmail") + "\n");
  test::StoredMsg stored;
  stored.from = post.from;
  stored.to = post.to;
  stored.subject = post.subject;
  stored.date = kDate;
  stored.orig_net = post.orig_net;
  stored.orig_node = post.orig_node;
  stored.text = post.body;
  Put("echo/1.MSG", stored.Build());
  test::StoredMsg net;
  net.from = mail.from;
  net.to = mail.to;
  net.subject = mail.subject;
  net.date = kDate;
  net.orig_net = 100;
  net.orig_node = 9;
  net.dest_net = 100;
  net.dest_node = 5;
  net.text = mail.body;
  Put("netmail/1.MSG", net.Build());
  const std::string stored_listing = Run();
  const std::string stored_packet = Delivered(1);
  const std::string stored_stats = Get("ZANTOR.DAT");
  for (const char* name : {"P1.NET", "ZANTOR.DAT", "echo/1.MSG", "netmail/1.MSG"}) {
    std::filesystem::remove(dir / name);
  }

  Config(tail + "SUB: 12 7 - fido_chat N\nMAIL: -\n");
  Put("in/0000abcd.PKT", Packet({post, mail}));
  const std::string listing = Run();
  EXPECT_EQ(listing, stored_listing.substr(0, stored_listing.size()) +
                         "1 packets from the inbound: 2 Messages imported, 0 kept, 0 dropped\n\n");
  EXPECT_EQ(Delivered(1), stored_packet);
  EXPECT_EQ(Get("ZANTOR.DAT"), stored_stats);
  EXPECT_TRUE(Inbound().empty());
  EXPECT_FALSE(test::Exists(dir / "ZANTOR.JNL"));
  EXPECT_FALSE(test::Exists(dir / "-"));
}

// What no area takes is kept, in a packet of its own in INBOUND that no
// later run reads again; the gateway's own echo and the message carrying
// its WWIVGATE line are not imported, and a dupe (within a run, or of an
// earlier run) is dropped: each with a line.
TEST_F(PacketImport, WhatNoAreaTakesIsKeptAndDupesAndOwnEchoesAreDropped) {
  Config("SUB: 12 7 - ECHO N\nMAIL: -\n");
  const PackedMessage post = Echo("ECHO", "One\r\x01MSGID: 1:100/1 1\r");
  PackedMessage own = Echo("ECHO", "Two\r");
  own.body += "\x01PATH: 100/5\r";
  PackedMessage gated = Echo("ECHO", "\x01WWIVGATE: 1234\rThree\r");
  const PackedMessage unknown = Echo("NOWHERE", "Four\r");
  const PackedMessage other = Netmail(7);
  Put("in/00000001.pkt", Packet({post, own, gated, unknown, post, other}));

  const std::string listing = Run();
  const std::string in = dir / "in";
  const std::string kept = in + "/00000001.kept";
  EXPECT_NE(listing.find("01 Jan 90  00:00:00    16 All           Ken Wood\n~"), std::string::npos)
      << listing;
  EXPECT_NE(listing.find(in +
                         "/00000001.pkt: echomail of the area NOWHERE, which no SUB: line "
                         "names: kept in " +
                         kept + "\n"),
            std::string::npos)
      << listing;
  EXPECT_NE(listing.find(in + "/00000001.pkt: netmail for 100/7: kept in " + kept + "\n"),
            std::string::npos)
      << listing;
  EXPECT_NE(listing.find(in + "/00000001.pkt: the gateway's own echo come back (its PATH holds "
                              "100/5): not imported\n"),
            std::string::npos)
      << listing;
  EXPECT_NE(listing.find(in + "/00000001.pkt: a message of this gateway's (its WWIVGATE line): "
                              "not imported\n"),
            std::string::npos)
      << listing;
  EXPECT_NE(listing.find(in + "/00000001.pkt: a dupe of a message taken before (MSGID 1:100/1 "
                              "1): dropped\n"),
            std::string::npos)
      << listing;
  EXPECT_NE(listing.find("1 packets from the inbound: 1 Messages imported, 2 kept, 3 dropped\n"),
            std::string::npos)
      << listing;
  EXPECT_EQ(Inbound(), std::vector<std::string>{"00000001.kept"});
  EXPECT_EQ(Get("in/00000001.kept"), Packet({unknown, other}));
  std::vector<test::PacketPiece> pieces;
  ASSERT_TRUE(test::SplitPacket(Get("P1.NET"), pieces));
  EXPECT_EQ(pieces.size(), 1u);

  // The same message again in a later run: a dupe.
  std::filesystem::remove(dir / "P1.NET");
  Put("in/00000002.pkt", Packet({post}));
  EXPECT_NE(Run().find("a dupe of a message taken before (MSGID 1:100/1 1): dropped\n"),
            std::string::npos);
  EXPECT_FALSE(test::Exists(dir / "P1.NET"));
  EXPECT_EQ(Inbound(), std::vector<std::string>{"00000001.kept"});
}

// With LOCAL: 0 at its area's line nothing is imported there: a packet's
// messages are kept, never dropped as the gateway's own.
TEST_F(PacketImport, WithoutLocalNodeMessagesAreKept) {
  test::WriteFile(dir / "FIDO.NET", "NODE: 1\nFZONE: 1\nFNET: 100\nFNODE: 5\nINBOUND: " +
                                        (dir / "in") + "\nUPLINK: 1:100/1\nSUB: 12 7 - ECHO N\n");
  const PackedMessage post = Echo("ECHO", "One\r");
  Put("in/00000001.pkt", Packet({post}));
  EXPECT_NE(Run().find("LOCAL: is 0 at its area's line: kept in"), std::string::npos);
  EXPECT_EQ(Get("in/00000001.kept"), Packet({post}));
  EXPECT_FALSE(test::Exists(dir / "P1.NET"));
}

// A packet that is not for the gateway, not from the uplink, without its
// password, of another type or cut in its header is renamed aside with one
// line, nothing of it imported, and the rest of INBOUND imported; one cut
// after whole messages gives them, and goes aside once they are delivered.
TEST_F(PacketImport, BadPacketsAreSetAsideAndNeverDeleted) {
  Config("SUB: 12 7 - ECHO N\n");
  const PackedMessage post = Echo("ECHO", "One\r");
  const std::string good = Packet({post});
  std::string other_type = good;
  other_type[18] = 3;
  const std::string cut = Packet({Echo("ECHO", "Cut\r"), Echo("ECHO", "Two\r")});
  struct Case {
    std::string bytes;
    std::string said;
  } cases[] = {
      {Packet({post}, "pw", kUplink, {1, 100, 6, 0}),
       "is a packet for 1:100/6, not for this gateway"},
      {Packet({post}, "pw", {1, 100, 2, 0}),
       "is a packet from 1:100/2, not from the uplink 1:100/1"},
      {Packet({post}, "nope"), "is a packet with a password that is not the uplink's"},
      {Packet({post}, ""), "is a packet without the uplink's password"},
      {other_type, "is a header of another type: packet type 3, not 2"},
      {good.substr(0, 40), "is cut short: a packet header needs 58 bytes, the packet has 40"},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    Put("in/bad" + std::to_string(i) + ".pkt", cases[i].bytes);
  }
  Put("in/cut.pkt", cut.substr(0, cut.size() - 10));
  Put("in/good.pkt", good);

  const std::string listing = Run();
  const std::string in = dir / "in";
  for (size_t i = 0; i < std::size(cases); ++i) {
    const std::string name = in + "/bad" + std::to_string(i) + ".pkt";
    EXPECT_NE(listing.find(name + " " + cases[i].said + ": set aside as " + name + ".bad\n"),
              std::string::npos)
        << listing;
    EXPECT_EQ(ReadFile(name + ".bad"), cases[i].bytes);
  }
  EXPECT_NE(listing.find(in + "/cut.pkt breaks at byte "), std::string::npos) << listing;
  EXPECT_NE(listing.find("its 1 messages before that are imported, the file is set aside as " + in +
                         "/cut.pkt.bad\n"),
            std::string::npos)
      << listing;
  EXPECT_EQ(ReadFile(in + "/cut.pkt.bad"), cut.substr(0, cut.size() - 10));
  EXPECT_FALSE(test::Exists(in + "/good.pkt"));
  std::vector<test::PacketPiece> pieces;
  ASSERT_TRUE(test::SplitPacket(Get("P1.NET"), pieces));
  EXPECT_EQ(pieces.size(), 2u);  // good.pkt's and cut.pkt's first message
}

// The password is compared in any letter case; the names a mailer gives
// the files it is still receiving, dot-files and whatever lies in a
// directory are never touched; a packet changed in the last SETTLE_TIME:
// seconds waits for the next run.
TEST_F(PacketImport, OnlyWholePacketsOfTheirNamesAreRead) {
  Config("SUB: 12 7 - ECHO N\n", "UPLINK: 1:100/1 pW\nSETTLE_TIME: 30\n");
  const std::string packet = Packet({Echo("ECHO", "One\r")}, "Pw");
  for (const char* name :
       {"in/1.hr", "in/1.dt", "in/.hidden.pkt", "in/tmp/2.pkt", "in/x.pkt.bad"}) {
    std::filesystem::create_directories(std::filesystem::path(dir / name).parent_path());
    Put(name, packet);
  }
  Put("in/young.pkt", packet);
  std::filesystem::last_write_time(dir / "in/young.pkt",
                                   std::filesystem::file_time_type::clock::now());
  Put("in/A.PKT", packet);
  const std::string listing = Run();
  EXPECT_NE(listing.find(dir / "in/young.pkt may still be being received: left for the next run\n"),
            std::string::npos)
      << listing;
  EXPECT_EQ(Inbound(), (std::vector<std::string>{".hidden.pkt", "1.dt", "1.hr", "tmp", "x.pkt.bad",
                                                 "young.pkt"}));
  EXPECT_EQ(Get("in/tmp/2.pkt"), packet);
  std::vector<test::PacketPiece> pieces;
  ASSERT_TRUE(test::SplitPacket(Get("P1.NET"), pieces));
  EXPECT_EQ(pieces.size(), 1u);
}

// A journal of a delivery whose messages came from the inbound: the next
// run removes each file that is still the one read (its size and CRC-32),
// renames aside the one that broke, and leaves one changed since, with a
// line.
TEST_F(PacketImport, RecoveryRemovesOnlyTheFilesItRead) {
  Config("SUB: 12 7 - ECHO N\n");
  const std::string in = dir / "in";
  const std::string read = Packet({Echo("ECHO", "One\r")});
  const auto crc = Crc32(read.data(), read.size());
  Put("in/a.pkt", read);
  Put("in/b.pkt", read);
  Put("in/c.pkt", read + "changed");
  std::string body = "ZANTOR IMPORT JOURNAL 2\n";
  for (const char* name : {"a.pkt", "c.pkt"}) {
    const std::string path = in + "/" + name;
    body += Sprintf("TAKEN %zu %u %zu %s\n", read.size(), crc, path.size(), path.c_str());
  }
  const std::string b = in + "/b.pkt", aside = b + ".bad";
  body += Sprintf("ASIDE %zu %u %zu %s\n%zu %s\n", read.size(), crc, b.size(), b.c_str(),
                  aside.size(), aside.c_str());
  body += "PACKET 0\n";
  Put("ZANTOR.JNL", body + Sprintf("END 3 %u\n", Crc32(body.data(), body.size())));
  const test::RunResult r = test::RunZantor({dir.str(), "/W"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("Import of an earlier run finished for its 3 files of the inbound\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find(in + "/c.pkt changed since its messages were imported: left as it is\n"),
            std::string::npos)
      << r.out;
  EXPECT_FALSE(test::Exists(in + "/a.pkt"));
  EXPECT_EQ(ReadFile(aside), read);
  // The file left is read as any other: its packet is whole, its message
  // then imported.
  EXPECT_EQ(Inbound(), std::vector<std::string>{"b.pkt.bad"});
  EXPECT_FALSE(test::Exists(dir / "ZANTOR.JNL"));
}

}  // namespace
}  // namespace zantor
