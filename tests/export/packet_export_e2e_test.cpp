// The export into packets end to end: the built gateway on a data path and
// an outbound in a temporary directory; the packets it names, their bytes
// as a tosser reads them, and the flow file that lists them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/fido_packet.h"
#include "formats/flow_file.h"
#include "tests/support/export_fixtures.h"
#include "tests/support/support.h"

namespace zantor::test {
namespace {

// Drives the built gateway over real files and judges it by its exit status, its console output
// and what it leaves on disk. A test writes FIDO.NET through Config and s7.NET through Packet,
// calls Run, then reads the packets back through PacketReader and the flow file as plain text.
// SetUp has to come first, since the configuration names the in and out folders it makes. The
// directory lasts for the whole test, so a second Run sees what the first one left behind.
class PacketExportE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile(dir_ / "BBSDATA.NET", ExportNodeList());
    std::filesystem::create_directories(D("out"));
    std::filesystem::create_directories(D("in"));
  }
  std::string D(const std::string& name) const { return dir_ / name; }
  // The uplink line carries the password "Secret", which the first test expects back in the packet
  // header. The lines in extra follow the three fixed ones.
  void Config(const std::vector<std::string>& extra) {
    std::vector<std::string> lines{"INBOUND: " + D("in"), "OUTBOUND: " + D("out"),
                                   "UPLINK: 1:100/1 Secret"};
    lines.insert(lines.end(), extra.begin(), extra.end());
    WriteFile(D("FIDO.NET"), ExportConfig(lines));
  }
  // The messages are joined with nothing between them, so each string must be a complete message,
  // as Post and Mail build it.
  void Packet(const std::vector<std::string>& messages) {
    std::string bytes;
    for (const std::string& m : messages) bytes += m;
    WriteFile(D("s7.NET"), bytes);
  }
  // The packets named in the outbound, in name order.
  std::vector<std::string> Packets() const {
    // These are bare names without the folder; callers put "out/" in front before reading a file
    // or building the expected flow line.
    std::vector<std::string> names;
    for (const std::string& n : ListDir(D("out"))) {
      if (IsPacketFileName(n)) names.push_back(n);
    }
    return names;
  }
  RunResult Run() { return RunZantor({dir_.str(), "/F"}); }

  TempDir dir_;
};

struct Read {
  PacketHeader header;
  std::vector<PackedMessage> messages;
};

// Uses EXPECT rather than ASSERT because gtest's ASSERT macros only work in functions returning
// void. A packet that breaks off therefore fails the test but still returns the messages read
// before the break, so callers check the count before indexing.
Read ReadPacket(const std::string& bytes) {
  Read r;
  PacketReader reader(bytes);
  EXPECT_TRUE(reader.ReadHeader(r.header)) << reader.error().reason;
  PackedMessage m;
  PacketReader::Step step;
  while ((step = reader.Next(m)) == PacketReader::Step::kMessage) r.messages.push_back(m);
  // The loop stops on any step that is not a message, an error included, so the end of the packet
  // has to be told apart here.
  EXPECT_EQ(step, PacketReader::Step::kEnd) << reader.error().reason;
  EXPECT_EQ(reader.TrailingBytes(), 0u);
  return r;
}

TEST_F(PacketExportE2E, PostsAndMailIntoOnePacketListedInTheFlowFile) {
  Config({"MAIL: -", "SUB: 12 1 - WWIV_ECHO Y"});
  Packet({Post(12, "Hello", "Hi all\r\n"), Mail("john smith of 1:2/3", "Lunch", "See you\r\n"),
          Mail("bob of 2:250/1.5", "Point", "Far\r\n")});
  const RunResult r = Run();
  ASSERT_EQ(r.status, 0) << r.out;
  // The totals follow from the lines: 24 and 20 bytes make the 44 of the mail, and the sub's
  // single post gives 23.
  EXPECT_EQ(ExportListing(r.out),
            "Exporting...\n"
            "Loading bbsdata - 2 Entrys\n"
            "Mail:\n" +
                kListingHead +
                "04 Mar 90  05:06:07    24 N1234 U5      JOHN SMITH of 2/3\n"
                "04 Mar 90  05:06:07    20 N1234 U5      BOB of 250/1\n" +
                kTildeLine + "2 Messages, 44 Bytes\n\n" + "Sub 12:\n" + kListingHead +
                "04 Mar 90  05:06:07    23 N1234 U5      All\n" + kTildeLine +
                "1 Messages, 23 Bytes\n\n");
  const std::vector<std::string> packets = Packets();
  ASSERT_EQ(packets.size(), 1u);
  // Comparing the whole folder also rules out a leftover busy file or temporary.
  EXPECT_EQ(ListDir(D("out")), (std::vector<std::string>{"00640001.flo", packets[0]}));
  EXPECT_EQ(ReadFile(D("out/00640001.flo")), "^" + D("out/" + packets[0]) + "\n");
  // The input is emptied, not deleted, once its messages are in the packet.
  EXPECT_EQ(ReadFile(D("s7.NET")), "");
  for (const char* left : {"ZANTOR.OUT", "ZANTOR.FLW", "ZANTOR.OU$", "ZANTOR.FL$"}) {
    EXPECT_FALSE(Exists(D(left))) << left;
  }

  const Read p = ReadPacket(ReadFile(D("out/" + packets[0])));
  EXPECT_EQ(p.header.kind, PacketKind::kType2Plus);
  EXPECT_EQ(p.header.orig.zone, 1);
  EXPECT_EQ(p.header.orig.net, 100);
  EXPECT_EQ(p.header.orig.node, 5);
  EXPECT_EQ(p.header.dest.net, 100);
  EXPECT_EQ(p.header.dest.node, 1);
  EXPECT_EQ(p.header.password, "Secret");
  ASSERT_EQ(p.messages.size(), 3u);
  // The serial differs from run to run, so the expected text has eight zeros in its place and the
  // bodies go through MaskSerial before they are compared.
  const std::string kludges = MaskSerial(
      "\x01MSGID: 1:100/5 00000000\r\x01PID: Zantor 1.00\r\x01"
      "CHRS: CP437 2\r\x01TZUTC: -0500\r");
  const std::string gate = "\x01WWIVGATE: 1  N1234 U5\r";
  // The areas in file order: the mail first.
  const PackedMessage& john = p.messages[0];
  // Mail for 1:2/3 has net 2 and node 3 in its message header, while the packet header still names
  // the uplink 100/1.
  EXPECT_EQ(john.to, "JOHN SMITH");
  EXPECT_EQ(john.dest_net, 2);
  EXPECT_EQ(john.dest_node, 3);
  EXPECT_EQ(john.attribute, 1);
  EXPECT_EQ(MaskSerial(john.body), "\x01INTL 1:2/3 1:100/5\r" + kludges + gate +
                                       "Test BBS [555-1234] - Node 1234\r\r" + "Name: SYSOP \r\r" +
                                       "See you\r");
  const PackedMessage& bob = p.messages[1];
  EXPECT_EQ(bob.dest_net, 250);
  EXPECT_EQ(bob.dest_node, 1);
  // For 2:250/1.5 the header fields checked above give only 250/1; the point 5 travels in TOPT and
  // the zone 2 in INTL.
  const std::string point_lines = "\x01TOPT 5\r\x01INTL 2:250/1 1:100/5\r";
  EXPECT_EQ(bob.body.substr(0, point_lines.size()), point_lines);
  const PackedMessage& post = p.messages[2];
  EXPECT_EQ(post.to, "All");
  EXPECT_EQ(post.subject, "Hello");
  EXPECT_EQ(post.date_time, kExportDateText);
  // Unlike the mail, a post is addressed to the uplink, node 1.
  EXPECT_EQ(post.dest_node, 1);
  EXPECT_EQ(MaskSerial(post.body), "AREA:WWIV_ECHO\r" + kludges + gate + "Name: SYSOP \r\r" +
                                       "Hi all\r" + PostEnd() + "\rSEEN-BY: 100/1 5\r" +
                                       "\x01PATH: 100/5\r");
}

}  // namespace
}  // namespace zantor::test

namespace zantor::test {
namespace {

TEST_F(PacketExportE2E, MailerHoldingTheBusyFileLeavesThePacketsForTheNextRun) {
  Config({"MAILER_WAIT: 0", "SUB: 12 1 - WWIV_ECHO Y"});
  Packet({Post(12, "Hello", "Hi all\r\n")});
  WriteFile(D("out/00640001.bsy"), "4242\n");
  RunResult r = Run();
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find(D("out/00640001.bsy") + " is held by the mailer: 1 packets left for the "
                                               "next run\n"),
            std::string::npos)
      << r.out;
  // The packet already has its final name although no flow file lists it. The line it is owed
  // stays in ZANTOR.FLW, and s7.NET is empty, so the post cannot be exported a second time.
  const std::vector<std::string> packets = Packets();
  ASSERT_EQ(packets.size(), 1u);
  EXPECT_FALSE(Exists(D("out/00640001.flo")));
  EXPECT_EQ(ReadFile(D("out/00640001.bsy")), "4242\n");
  EXPECT_TRUE(Exists(D("ZANTOR.FLW")));
  EXPECT_EQ(ReadFile(D("s7.NET")), "");

  // The mailer done, the next run lists it, with nothing new to export.
  std::filesystem::remove(D("out/00640001.bsy"));
  // With no input left, the flow line checked below can only come from the record.
  std::filesystem::remove(D("s7.NET"));
  r = Run();
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(ReadFile(D("out/00640001.flo")), "^" + D("out/" + packets[0]) + "\n");
  EXPECT_EQ(Packets(), packets);
  EXPECT_FALSE(Exists(D("ZANTOR.FLW")));
  // The mailer's file was removed above, so one found here would be the run's own, not let go.
  EXPECT_FALSE(Exists(D("out/00640001.bsy")));
}

TEST_F(PacketExportE2E, PacketsClosedPastTheirSizeEachListedOnce) {
  Config({"PACKET_SIZE: 16", "SUB: 12 1 - WWIV_ECHO Y"});
  std::vector<std::string> posts;
  posts.reserve(12);
  // Twelve bodies of 3000 characters make 36000 bytes, more than two packets' worth of 16384, so
  // the export has to split them.
  const std::string body(3000, 'x');
  for (int k = 0; k < 12; ++k)
    posts.push_back(Post(12, "Post " + std::to_string(k), body + "\r\n"));
  Packet(posts);
  // Someone else's line is there beforehand; it must stay first, with the packets' lines after it.
  WriteFile(D("out/00640001.flo"), "#/files/news.txt\n");
  const RunResult r = Run();
  ASSERT_EQ(r.status, 0) << r.out;
  const std::vector<std::string> packets = Packets();
  ASSERT_GE(packets.size(), 2u);
  std::string flow = "#/files/news.txt\n";
  int messages = 0;
  for (const std::string& name : packets) {
    const std::string bytes = ReadFile(D("out/" + name));
    const Read p = ReadPacket(bytes);
    ASSERT_FALSE(p.messages.empty()) << name;
    // Closed once past 16 KiB: its last message begins before that.
    EXPECT_LT(p.messages.back().offset, 16u * 1024u) << name;
    // The last packet takes whatever posts remain, so it may be smaller than the limit.
    if (name != packets.back()) {
      EXPECT_GE(bytes.size(), 16u * 1024u) << name;
    }
    for (const PackedMessage& m : p.messages) {
      // The count runs on across packets, so a post lost, doubled or out of order shows up as a
      // wrong subject.
      EXPECT_EQ(m.subject, "Post " + std::to_string(messages)) << name;
      ++messages;
    }
    flow += "^" + D("out/" + name) + "\n";
  }
  EXPECT_EQ(messages, 12);
  EXPECT_EQ(ReadFile(D("out/00640001.flo")), flow);
}

}  // namespace
}  // namespace zantor::test

namespace zantor::test {
namespace {

// The record of lines owed, damaged since it was written, may owe lines
// for packets still there: kept as it is, and no packet made until it is
// settled; the posts wait in the packet.
TEST_F(PacketExportE2E, DamagedRecordOfOwedLinesIsKeptAndNothingExported) {
  Config({"SUB: 12 1 - WWIV_ECHO Y"});
  const std::string post = Post(12, "Hello", "Hi all\r\n");
  Packet({post});
  const std::string damaged = "ZANTOR FLOW LINES 1\nLINE 5 1\n3 /p\n3 /f\nEND 1 12\n";
  WriteFile(D("ZANTOR.FLW"), damaged);
  const RunResult r = Run();
  EXPECT_EQ(r.status, 255) << r.out;
  EXPECT_NE(r.out.find(D("ZANTOR.FLW")), std::string::npos) << r.out;
  EXPECT_EQ(ReadFile(D("ZANTOR.FLW")), damaged);
  EXPECT_EQ(ReadFile(D("s7.NET")), post);
  // An empty folder shows that the run stopped before making a packet, not merely before listing
  // one.
  EXPECT_TRUE(ListDir(D("out")).empty());
}

}  // namespace
}  // namespace zantor::test
