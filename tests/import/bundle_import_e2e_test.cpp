// ARCmail bundles in the mailer's inbound, end to end: the built gateway
// imports a bundle's packets as it imports the same packets lying bare,
// and leaves a bundle it cannot unpack whole where it is, with one line,
// importing the rest of INBOUND.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "formats/fido_packet.h"
#include "tests/support/bundle_writer.h"
#include "tests/support/import_fixtures.h"
#include "tests/support/packet_fixtures.h"
#include "tests/support/support.h"

namespace zantor {
namespace {

using test::ArchiveFile;
using test::WriteArchive;

// The gateway is 1:100/5 (WWIV node 1), its uplink 1:100/1.
std::string Packet(const std::vector<std::string>& texts) {
  std::vector<PackedMessage> messages;
  messages.reserve(texts.size());
  for (const std::string& text : texts) {
    messages.push_back(
        test::UplinkMessage("AREA:ECHO\r" + text + "\rSEEN-BY: 100/1 5\r\x01PATH: 100/1\r"));
  }
  return test::UplinkPacket(messages);
}

class BundleImport : public ::testing::Test {
 protected:
  BundleImport() {
    std::filesystem::create_directories(dir / "in");
    test::WriteFile(
        dir / "FIDO.NET",
        "NODE: 1\nLOCAL: 1234\nFZONE: 1\nFNET: 100\nFNODE: 5\nINBOUND: " + (dir / "in") +
            "\nOUTBOUND: " + (dir / "out") + "\nUPLINK: 1:100/1 PW\nSUB: 12 7 - ECHO N\n");
  }
  void Put(const std::string& name, const std::string& bytes) {
    test::WriteFile(dir / ("in/" + name), bytes);
  }
  std::string Run() {
    t0 = static_cast<uint32_t>(std::time(nullptr));
    const test::RunResult r = test::RunZantor({dir.str(), "/W"});
    t1 = static_cast<uint32_t>(std::time(nullptr));
    EXPECT_EQ(r.status, 0) << r.out;
    return test::ImportListing(r.out);
  }
  std::string Delivered() { return test::ZeroDates(test::ReadFile(dir / "P1.NET"), t0, t1); }

  test::TempDir dir;
  uint32_t t0 = 0, t1 = 0;
};

// The same two packets, bare and then in a bundle: the same listing of
// their messages and the same P1.NET; the bundle leaves INBOUND once they
// are delivered.
TEST_F(BundleImport, ABundleImportsAsItsPacketsDo) {
  const std::string first = Packet({"One", "Two"});
  const std::string second = Packet({"Three"});
  Put("00000001.pkt", first);
  Put("00000002.pkt", second);
  const std::string bare_listing = Run();
  const std::string bare_packet = Delivered();
  ASSERT_TRUE(test::ListDir(dir / "in").empty());
  // The second run starts from the same data path: its messages are no
  // dupes of the first's.
  for (const char* name : {"P1.NET", "ZANTOR.DUP"}) std::filesystem::remove(dir / name);

  Put("0064000C.SU0", WriteArchive({{"00000001.pkt", first}, {"00000002.PKT", second}}));
  const std::string listing = Run();
  const std::string counts = "packets from the inbound: 3 Messages imported, 0 kept, 0 dropped\n\n";
  ASSERT_EQ(bare_listing.substr(bare_listing.size() - counts.size() - 2), "2 " + counts);
  // One file of INBOUND.
  EXPECT_EQ(listing,
            bare_listing.substr(0, bare_listing.size() - counts.size() - 2) + "1 " + counts);
  EXPECT_EQ(Delivered(), bare_packet);
  EXPECT_TRUE(test::ListDir(dir / "in").empty());
}

// Bundles that are no ZIP, hold other files or paths, or are bombs stay
// as they are, byte for byte, each with its line; one that unpacks to a
// packet the gateway does not take is set aside whole, as a bare packet
// is; the packet beside them is imported.
TEST_F(BundleImport, BundlesNotReadWholeAreLeftAsTheyAre) {
  const std::string packet = Packet({"One"});
  const struct {
    const char* name;
    std::string bytes;
    std::string said;
  } cases[] = {
      {"00000001.mo0", packet, "not a ZIP archive of packets (Unrecognized archive format)"},
      {"00000002.tu1", WriteArchive({{"a.pkt", packet}, {"files.lst", "x"}}),
       "holds files.lst, which is not a packet"},
      {"00000003.we2", WriteArchive({{"../a.pkt", packet}}),
       "holds ../a.pkt, a path: a bundle holds packets alone"},
      // 16 MiB of zeros deflated: about 16 KB of bundle.
      {"00000004.th3", WriteArchive({{"big.pkt", std::string(16 << 20, '\0')}}),
       "unpacks past 1000 times its "},
      {"00000005.fr4", WriteArchive({{"a.pkt", packet}}).substr(0, 100),
       "an archive cut short or damaged ("},
  };
  for (const auto& c : cases) Put(c.name, c.bytes);
  std::string stranger = packet;
  stranger[0] = 2;  // origNode: from 1:100/2
  const std::string refused = WriteArchive({{"a.pkt", packet}, {"b.pkt", stranger}});
  Put("00000006.sa5", refused);
  Put("00000009.pkt", packet);

  const std::string listing = Run();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NE(listing.find(dir / ("in/" + std::string(c.name)) + " is not read: " + c.said),
              std::string::npos)
        << listing;
    EXPECT_EQ(test::ReadFile(dir / ("in/" + std::string(c.name))), c.bytes);
  }
  const std::string aside = dir / "in/00000006.sa5";
  EXPECT_NE(listing.find(aside +
                         " is a bundle whose packet b.pkt is a packet from 1:100/2, not from "
                         "the uplink 1:100/1: set aside as " +
                         aside + ".bad\n"),
            std::string::npos)
      << listing;
  EXPECT_EQ(test::ReadFile(aside + ".bad"), refused);
  EXPECT_EQ(test::ListDir(dir / "in").size(), std::size(cases) + 1);
  std::vector<test::PacketPiece> pieces;
  ASSERT_TRUE(test::SplitPacket(test::ReadFile(dir / "P1.NET"), pieces));
  EXPECT_EQ(pieces.size(), 1U);
}

}  // namespace
}  // namespace zantor
