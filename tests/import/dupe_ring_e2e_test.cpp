// The dupe ring end to end: the built gateway importing packets over
// several runs, checked by its listing, ZANTOR.DUP and what it delivers.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "formats/dupe_ring_record.h"
#include "formats/fido_packet.h"
#include "tests/support/import_fixtures.h"
#include "tests/support/packet_fixtures.h"
#include "tests/support/support.h"

namespace zantor {
namespace {

using test::ReadFile;

const FidoAddress kGateway{1, 100, 5, 0};
const FidoAddress kUplink{1, 100, 1, 0};

// A post of ECHO as the uplink sends it, by way of `route` (its SEEN-BY and
// PATH lines).
PackedMessage Post(const std::string& text, const std::string& route) {
  return test::UplinkMessage("AREA:ECHO\r" + text + route);
}

const std::string kRoute = "SEEN-BY: 100/1 5\r\x01PATH: 100/1\r";
const std::string kOtherRoute = "SEEN-BY: 100/1 2 5 200/9\r\x01PATH: 200/9 100/2 100/1\r";

std::string Packet(const std::vector<PackedMessage>& messages) {
  return test::UplinkPacket(messages, "pw", kUplink, kGateway);
}

class DupeRingRuns : public ::testing::Test {
 protected:
  DupeRingRuns() {
    std::filesystem::create_directories(dir / "in");
    std::filesystem::create_directories(dir / "echo");
  }
  void Config(const std::string& more = "") {
    test::WriteFile(dir / "FIDO.NET",
                    "NODE: 1\nLOCAL: 1234\nFZONE: 1\nFNET: 100\nFNODE: 5\n"
                    "INBOUND: " +
                        (dir / "in") + "\nOUTBOUND: " + (dir / "out") + "\nUPLINK: 1:100/1 PW\n" +
                        more + "SUB: 12 7 - ECHO N\n");
  }
  // A run on one packet of `messages`; its listing. P1.NET goes, as WWIV
  // would take it.
  test::RunResult Run(const std::vector<PackedMessage>& messages) {
    std::filesystem::remove(dir / "P1.NET");
    test::WriteFile(dir / "in/00000001.pkt", Packet(messages));
    return test::RunZantor({dir.str(), "/W"});
  }
  std::string Ring() { return ReadFile(dir / "ZANTOR.DUP"); }

  test::TempDir dir;
};

// One message is one key whatever route it came by and however its MSGID's
// serial is spelt; a message that differs in a word is another. Each run
// that takes keys appends one block of them and names it in the head.
TEST_F(DupeRingRuns, OneMessageOnceByAnyRouteAcrossRuns) {
  Config();
  const PackedMessage plain = Post("No MSGID here\r", kRoute);
  const PackedMessage with_id = Post("\x01MSGID: 1:100/1 abcd0001\rWith one\r", kRoute);
  test::RunResult r = Run({plain, with_id});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("2 Messages imported"), std::string::npos) << r.out;
  EXPECT_EQ(Ring().size(), kDupeHeadSize + DupeBlockSize(2));

  const PackedMessage again = Post("No MSGID here\r\n", kOtherRoute);
  const PackedMessage again_id = Post("\x01MSGID: 1:100/1 ABCD0001\rWith one\r", kOtherRoute);
  const PackedMessage changed = Post("No MSGID there\r", kRoute);
  r = Run({again, again_id, changed});
  EXPECT_EQ(r.status, 0) << r.out;
  const std::string in = dir / "in/00000001.pkt";
  EXPECT_NE(r.out.find(in + ": a dupe of a message taken before: dropped\n"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find(in + ": a dupe of a message taken before (MSGID 1:100/1 ABCD0001): "
                            "dropped\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("1 Messages imported, 0 kept, 2 dropped"), std::string::npos) << r.out;
  std::vector<test::PacketPiece> pieces;
  ASSERT_TRUE(test::SplitPacket(ReadFile(dir / "P1.NET"), pieces));
  ASSERT_EQ(pieces.size(), 1u);
  EXPECT_NE(pieces[0].text.find("No MSGID there"), std::string::npos);
  const DupeRingRecord ring = DecodeDupeRing(Ring());
  ASSERT_TRUE(ring.whole) << ring.reason;
  ASSERT_EQ(ring.blocks.size(), 2u);
  EXPECT_EQ(ring.blocks[1].keys.size(), 1u);
  EXPECT_EQ(ring.Current()->size, Ring().size());
}

// The ring of `bytes` with every block dated `when`, as a whole file.
std::string Redated(const std::string& bytes, int64_t when) {
  std::string blocks;
  for (const DupeBlock& b : DecodeDupeRing(bytes).blocks) {
    AppendDupeBlock(blocks, when, b.keys.data(), b.keys.size());
  }
  return EncodeDupeRing(blocks);
}

// A key is kept DUPE_DAYS: days after the run that took it: the message
// within them is a dupe, past them it is imported again.
TEST_F(DupeRingRuns, KeysGoAfterTheDaysOfDupeDays) {
  Config("DUPE_DAYS: 2\n");
  const PackedMessage post = Post("\x01MSGID: 1:100/1 00000001\rHello\r", kRoute);
  ASSERT_EQ(Run({post}).status, 0);
  const std::string taken = Ring();
  const int64_t now = std::time(nullptr);
  const struct {
    int64_t age;
    bool dupe;
  } cases[] = {{86400, true}, {2 * 86400 - 600, true}, {2 * 86400 + 600, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.age);
    test::WriteFile(dir / "ZANTOR.DUP", Redated(taken, now - c.age));
    const test::RunResult r = Run({post});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out.find("a dupe of a message taken before") != std::string::npos, c.dupe) << r.out;
    EXPECT_EQ(test::Exists(dir / "P1.NET"), !c.dupe);
  }
}

// A ring that does not decode (cut at a block's end, which the blocks'
// own checksums pass; a byte changed; emptied) stops the run before any
// packet is taken, with one line naming it; the ring and the packet stay.
TEST_F(DupeRingRuns, DamagedRingStopsTheImportAndIsKept) {
  Config();
  ASSERT_EQ(Run({Post("\x01MSGID: 1:100/1 1\rOne\r", kRoute)}).status, 0);
  ASSERT_EQ(Run({Post("\x01MSGID: 1:100/1 2\rTwo\r", kRoute)}).status, 0);
  const std::string whole = Ring();
  std::string changed = whole;
  changed[kDupeHeadSize + 30] ^= 0x04;
  const std::string damaged[] = {whole.substr(0, kDupeHeadSize + DupeBlockSize(1)), changed, ""};
  const std::string packet = Packet({Post("\x01MSGID: 1:100/1 2\rTwo\r", kRoute)});
  const std::string ring = dir / "ZANTOR.DUP";
  for (const std::string& bad : damaged) {
    SCOPED_TRACE(bad.size());
    test::WriteFile(ring, bad);
    const test::RunResult r = Run({Post("\x01MSGID: 1:100/1 2\rTwo\r", kRoute)});
    EXPECT_EQ(r.status, 255) << r.out;
    EXPECT_NE(r.out.find(ring +
                         " does not decode: kept, and the pass that needs it not run; "
                         "zantor-dump " +
                         ring + " shows it\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(Ring(), bad);
    EXPECT_EQ(ReadFile(dir / "in/00000001.pkt"), packet);
    EXPECT_FALSE(test::Exists(dir / "P1.NET"));
  }
  // Put back, the message is the dupe it is.
  test::WriteFile(ring, whole);
  const test::RunResult r = Run({Post("\x01MSGID: 1:100/1 2\rTwo\r", kRoute)});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("a dupe of a message taken before (MSGID 1:100/1 2): dropped"),
            std::string::npos)
      << r.out;
}

}  // namespace
}  // namespace zantor
