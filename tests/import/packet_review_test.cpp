// The import of packets where a sysop's mail could go wrong: messages a
// packet carries that must neither vanish nor reach the wrong mailbox, and
// packets the mailer has finished with that must not wait. The built
// gateway on data paths in a temporary directory.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>

#include "formats/fido_packet.h"
#include "tests/support/import_fixtures.h"
#include "tests/support/support.h"

namespace zantor {
namespace {

using test::ReadFile;

constexpr const char* kDate = "01 Jan 90  00:00:00";
// The gateway 1:100/5 (WWIV node 1 of the local system 1234), its uplink
// 1:100/1.
const std::string kSettings = "NODE: 1\nLOCAL: 1234\nFZONE: 1\nFNET: 100\nFNODE: 5\n";
const FidoAddress kGateway{1, 100, 5, 0};
const FidoAddress kUplink{1, 100, 1, 0};

PackedMessage Message(const std::string& from, const std::string& body) {
  PackedMessage m;
  m.orig_net = 100;
  m.orig_node = 9;
  m.dest_net = 100;
  m.dest_node = 5;
  m.date_time = kDate;
  m.from = from;
  m.to = "John Smith";
  m.subject = "Subj";
  m.body = body;
  return m;
}

std::string Packet(const std::vector<PackedMessage>& messages) {
  CalendarTime made;
  made.year = 2027;
  std::string out;
  AppendPacketHeader(out, Type2PlusHeader(kUplink, kGateway, "", 0xFE, made));
  for (const PackedMessage& m : messages) AppendPackedMessage(out, m);
  AppendPacketEnd(out);
  return out;
}

class PacketReview : public ::testing::Test {
 protected:
  PacketReview() { std::filesystem::create_directories(dir / "in"); }
  void Config(const std::string& areas) {
    test::WriteFile(dir / "FIDO.NET", kSettings + "INBOUND: " + (dir / "in") + "\n" + "OUTBOUND: " +
                                          (dir / "out") + "\n" + "UPLINK: 1:100/1\n" + areas);
  }
  std::string Run() {
    const test::RunResult r = test::RunZantor({dir.str(), "/W"});
    EXPECT_EQ(r.status, 0) << r.out;
    return test::ImportListing(r.out);
  }
  // The messages of the WWIV packet delivered, none when there is none.
  size_t Delivered() {
    const std::string packet = ReadFile(dir / "P1.NET");
    std::vector<test::PacketPiece> pieces;
    EXPECT_TRUE(test::SplitPacket(packet, pieces));
    return pieces.size();
  }
  std::vector<std::string> Inbound() { return test::ListDir(dir / "in"); }

  test::TempDir dir;
};

// Every message a packet carries is imported, kept or dropped, and the
// listing says which: the packet leaves INBOUND, so a message passed over
// in silence would be gone. A sender name starting with "QMail" marks a
// stored message a QMail door keeps in the area, which the stored-message
// import leaves where it is; in a packet it is mail like any other.
TEST_F(PacketReview, NoMessageOfAPacketVanishesInSilence) {
  Config("SUB: 12 7 - ECHO N\nMAIL: -\n");
  const PackedMessage post = Message("QMail Reader", "AREA:ECHO\rOne\rSEEN-BY: 100/1 5\r");
  const PackedMessage mail = Message("QMail Reader", "Two\r");
  test::WriteFile(dir / "in/00000001.pkt", Packet({post, mail}));

  const std::string listing = Run();
  EXPECT_EQ(listing.find("0 Messages imported, 0 kept, 0 dropped"), std::string::npos) << listing;
  const bool kept = test::Exists(dir / "in/00000001.kept");
  EXPECT_EQ(Delivered() + (kept ? 2u : 0u), 2u) << listing;
}

// Netmail is the gateway's only when its INTL line names the gateway's
// zone too: a message for 2:100/5 that reaches the gateway 1:100/5 is
// another system's, kept for the sysop, never put in a WWIV mailbox.
TEST_F(PacketReview, NetmailForTheSameNetAndNodeOfAnotherZoneIsKept) {
  Config("MAIL: -\n");
  const PackedMessage other_zone = Message("Tom Hart", "\x01INTL 2:100/5 1:100/9\rHello\r");
  const PackedMessage own_zone = Message("Tom Hart", "\x01INTL 1:100/5 1:100/9\rHi\r");
  test::WriteFile(dir / "in/00000001.pkt", Packet({other_zone, own_zone}));

  const std::string listing = Run();
  EXPECT_EQ(Delivered(), 1u) << listing;
  EXPECT_EQ(ReadFile(dir / "in/00000001.kept"), Packet({other_zone})) << listing;
}

// binkd gives a file it has received whole the time the sender's mailer
// sent with it; a sender whose clock runs ahead leaves it "changed" in the
// future. Such a packet is whole: it does not wait for that time to come.
TEST_F(PacketReview, APacketTimedAheadOfTheClockIsNotLeftWaiting) {
  Config("SETTLE_TIME: 0\nMAIL: -\n");
  const std::string path = dir / "in/00000001.pkt";
  test::WriteFile(path, Packet({Message("Tom Hart", "Hello\r")}));
  std::filesystem::last_write_time(
      path, std::filesystem::file_time_type::clock::now() + std::chrono::hours(1));

  const std::string listing = Run();
  EXPECT_EQ(listing.find("may still be being received"), std::string::npos) << listing;
  EXPECT_EQ(Delivered(), 1u) << listing;
  EXPECT_TRUE(Inbound().empty());
}

}  // namespace
}  // namespace zantor
