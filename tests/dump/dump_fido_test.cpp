// zantor-dump on what a FidoNet mailer leaves: packets (*.pkt) laid out by
// hand, read whole or up to a break, and BSO flow files with each line's
// prefix and whether its file is there.
#include <gtest/gtest.h>

#include "tests/dump/dump_helpers.h"
#include "tests/support/support.h"

namespace zantor::test {
namespace {

using Json = nlohmann::ordered_json;

// The samples directory is named by the build. The samples are only read: the tests write copies,
// whole or cut, into a temporary directory.
std::string Fixture(const std::string& name) {
  return ReadFile(std::string(ZANTOR_SAMPLES_DIR) + "/fido-packets/" + name);
}

// The sizes can be added up by hand. The packet header takes 58 bytes, the message header 14, and
// date, to, from and subject with their NULs 20 + 6 + 10 + 13 = 49. The text is 77 bytes and a
// NUL, and two zero bytes end the packet: 58 + 14 + 49 + 78 + 2 = 201. In the kludge list MSGID
// loses its colon, while the body lines show it as it stands.
TEST(DumpFido, PacketListingShowsHeaderMessagesAndTheirLines) {
  TempDir dir;
  WriteFile(dir / "00000001.pkt", Fixture("fsc0048.pkt"));
  const ProgramResult r = RunDump({"00000001.pkt"}, dir.str());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "00000001.pkt: FidoNet packet, 201 bytes, 1 message\n"
            "\n"
            "Header\n"
            "  type          2+ (FSC-0048)\n"
            "  orig          1:100/9.3\n"
            "  dest          1:100/5\n"
            "  created       2026-01-02 03:04:05\n"
            "  baud          0\n"
            "  password      SECRET\n"
            "  product_code  0x00FE\n"
            "  revision      1.3\n"
            "  capability    0x0001\n"
            "  aux_net       100\n"
            "  product_data  5a4e5452\n"
            "\n"
            "Message 1 at offset 58\n"
            "  from          Pat Point, 100/9\n"
            "  to            Sysop, 100/5\n"
            "  subject       From a point\n"
            "  date_time     02 Jan 26  03:04:05\n"
            "  attribute     0x0001 Private\n"
            "  cost          0\n"
            "  area          none (netmail)\n"
            "  kludge        INTL 1:100/5 1:100/9\n"
            "  kludge        FMPT 3\n"
            "  kludge        MSGID 1:100/9.3 0000abcd\n"
            "  seen_by       none\n"
            "  path          none\n"
            "  body          77 bytes\n"
            "  | ^AINTL 1:100/5 1:100/9\n"
            "  | ^AFMPT 3\n"
            "  | ^AMSGID: 1:100/9.3 0000abcd\n"
            "  | Hello from a point.\n");
}

TEST(DumpFido, PacketJsonGivesEchomailListsAndBytes) {
  TempDir dir;
  WriteFile(dir / "0D73F767.PKT", Fixture("two-plus.pkt"));
  int status = -1;
  const Json doc = DumpJson(dir / "0D73F767.PKT", &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(doc["kind"], "pkt");
  EXPECT_EQ(doc["header"]["type"], "2+ (FSC-0039)");
  EXPECT_EQ(doc["header"]["orig"], "21:1/2");
  EXPECT_EQ(doc["header"]["password"], "RUSHPKT");
  ASSERT_EQ(doc["messages"].size(), 2u);
  const Json& second = doc["messages"][1];
  EXPECT_EQ(second["area"], "TEST");
  // With 27 entries, index 26 below is the last one, so a list that is cut short or out of order
  // shows.
  EXPECT_EQ(second["seen_by"].size(), 27u);
  EXPECT_EQ(second["seen_by"][26], "5/1");
  EXPECT_EQ(second["path"], Json::array({"1/2", "5/1", "1/1"}));
  EXPECT_EQ(second["kludges"][2]["keyword"], "CHRS");
  EXPECT_EQ(second["kludges"][2]["value"], "CP437 2");
  // The text in Unicode, from the set its CHRS line names (0x82 is "é" in
  // CP437); the first message names none and is read in the default set.
  EXPECT_EQ(second["charset"], "CP437");
  EXPECT_NE(second["body"].get<std::string>().find("caf\u00e9."), std::string::npos);
  EXPECT_EQ(doc["messages"][0]["kludges"][0]["value"], "Pktmaker 1.0");
  EXPECT_FALSE(doc.contains("error"));
}

TEST(DumpFido, BrokenPacketsShowWhatCameBefore) {
  // The three cases are made from one intact packet. Without its last 10 bytes the second text has
  // no end, so one message counts. Without the last 2 both messages are whole and just the end
  // mark is gone. Bytes 18 and 19 hold the packet type; with 1 there instead of 2 no message is
  // shown. That string is built with a length of 2 to keep its zero byte.
  const std::string good = Fixture("two-plus.pkt");
  const struct {
    const char* what;
    std::string bytes;
    size_t messages;
    const char* reason_part;
  } cases[] = {
      {"cut in the second text", good.substr(0, good.size() - 10), 1, "longer than the packet"},
      {"no end", good.substr(0, good.size() - 2), 2, "without its two zero bytes"},
      {"header of another type", good.substr(0, 18) + std::string("\1\0", 2) + good.substr(20), 0,
       "another type"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    WriteFile(dir / "x.pkt", c.bytes);
    int status = -1;
    const Json doc = DumpJson(dir / "x.pkt", &status);
    EXPECT_EQ(status, 1);
    // A packet refused at its header may have no "messages" key, and looking up a missing key in a
    // const Json is undefined, so contains() comes first.
    EXPECT_EQ(doc.contains("messages") ? doc["messages"].size() : 0u, c.messages);
    ASSERT_TRUE(doc.contains("error"));
    EXPECT_NE(doc["error"]["reason"].get<std::string>().find(c.reason_part), std::string::npos);
    const ProgramResult text = RunDump({"x.pkt"}, dir.str());
    EXPECT_NE(text.out.find("*** breaks at offset"), std::string::npos) << text.out;
  }
}

// A packet under a name that says nothing is told by its content; the
// gateway's own ZANTOR.PKT stays a WWIV packet.
TEST(DumpFido, KindFromContentAndName) {
  TempDir dir;
  WriteFile(dir / "inbound.bin", Fixture("type2.pkt"));
  EXPECT_EQ(DumpJson(dir / "inbound.bin")["kind"], "pkt");
  // The file is empty, so its content can tell nothing and the name alone makes it a WWIV packet.
  WriteFile(dir / "ZANTOR.PKT", "");
  EXPECT_EQ(DumpJson(dir / "ZANTOR.PKT")["kind"], "packet");
  // These 100 bytes hold the full 58-byte header but not the whole packet, which is not enough to
  // tell the kind by content.
  WriteFile(dir / "other.dat", Fixture("type2.pkt").substr(0, 100));
  EXPECT_TRUE(DumpJson(dir / "other.dat")["kind"].is_null());
  EXPECT_EQ(DumpJson(dir / "other.dat", nullptr)["error"]["offset"], 0);
}

TEST(DumpFido, FlowFileLinesAndTheirFiles) {
  TempDir dir;
  WriteFile(dir / "0000abcd.pkt", Fixture("type2.pkt"));
  // The flow file mixes CR LF and LF line ends and holds an empty line, which is neither listed
  // nor counted: the heading says 4 lines, and ~/sent is number 3. That line is expected as not
  // there, so the test needs a machine without /sent.
  WriteFile(dir / "006400C8.HLO", "^" + (dir / "0000abcd.pkt") + "\r\n#" + (dir / "gone.txt") +
                                      "\n\n~/sent\n" + (dir / "0000abcd.pkt") + "\n");
  const ProgramResult r = RunDump({"006400C8.HLO"}, dir.str());
  EXPECT_EQ(r.status, 0);
  const std::string pkt = dir / "0000abcd.pkt";
  const std::string gone = dir / "gone.txt";
  // The size is computed, since the path of the temporary directory is part of the lines and its
  // length varies.
  EXPECT_EQ(r.out, "006400C8.HLO: BSO flow file (hold), " +
                       std::to_string(ReadFile(dir / "006400C8.HLO").size()) +
                       " bytes, 4 lines\n"
                       "\n"
                       "    1 ^ delete after sending   " +
                       pkt +
                       " (there)\n"
                       "    2 # truncate after sending " +
                       gone +
                       " (not there)\n"
                       "    3 ~ skip                   /sent (not there)\n"
                       "    4   send only              " +
                       pkt + " (there)\n");
  const Json doc = DumpJson(dir / "006400C8.HLO");
  EXPECT_EQ(doc["kind"], "flow");
  EXPECT_EQ(doc["lines"][0]["prefix"], "^");
  EXPECT_EQ(doc["lines"][0]["exists"], true);
  EXPECT_TRUE(doc["lines"][3]["prefix"].is_null());
  EXPECT_EQ(doc["lines"][1]["exists"], false);
}

}  // namespace
}  // namespace zantor::test
