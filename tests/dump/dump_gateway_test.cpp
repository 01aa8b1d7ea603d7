// zantor-dump on the files a real run of the gateway wrote: the inbound
// packet, a stamped and an exported stored message, the statistics and the
// node list of the data path, in text and as JSON.
#include <gtest/gtest.h>

#include <ctime>

#include "tests/dump/dump_helpers.h"
#include "tests/support/support.h"

namespace zantor::test {
namespace {

using Json = nlohmann::ordered_json;

// Put in the inbound message as its date_sent. The exported header shows it back as 23:06:06,
// because its packed time counts in steps of two seconds.
constexpr uint32_t kSent = 636523567;  // Sat 1990-03-03 23:06:07 EST

// Reads four bytes as a little-endian number, from the highest byte down, so the bytes 01 02 00 00
// give 513. The use of at() makes a file that is too short throw instead of reading past its end.
uint32_t U32At(const std::string& bytes, size_t offset) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(bytes.at(offset + i));
  return v;
}

// The local time of a stamp the gateway took from the clock, as the listing
// shows it (the tests run in EST5EDT).
std::string Local(uint32_t seconds) {
  // This changes the zone of the test process itself. It has to be the same rule RunProgram gives
  // the child, or the expected times and the dump's times would be hours apart.
  setenv("TZ", "EST5EDT,M3.2.0,M11.1.0", 1);
  tzset();
  // The stamp goes through a signed 32-bit value, so one from 0x80000000 up counts as a time
  // before 1970 and not as one after 2038.
  const time_t t = static_cast<time_t>(static_cast<int32_t>(seconds));
  tm c{};
  localtime_r(&t, &c);
  char buf[64];
  strftime(buf, sizeof buf, "%a %Y-%m-%d %H:%M:%S", &c);
  return buf;
}

// Each test gets a fresh directory in which the gateway has run once over one message in each
// direction. The tests then only read what that run left, so they can check sizes and offsets that
// follow from the input set up here.
class DumpGateway : public ::testing::Test {
 protected:
  void SetUp() override {
    // The SUB line ties sub 12, hosted by node 1, to the echo directory. FZONE, FNET and FNODE
    // form the address 1:100/5 that the exported message must carry.
    WriteFile(dir_ / "FIDO.NET",
              "NETWORK: WWIVnet\nNODE: 1\nLOCAL: 1\nFZONE: 1\nFNET: 100\nFNODE: 5\n"
              "COORDINATOR: 0\nSUB: 12 1 echo WWIV_CHAT Y\nMAIL: netmail\n");
    WriteFile(dir_ / "BBSDATA.NET", NodeRecord(2, "555-0002", "Second BBS"));
    StoredMsg post;
    post.from = "Amy Cole";
    post.to = "All";
    post.subject = "Hello";
    post.date = "04 Mar 90  05:06:07";
    // The closing zero byte is added as a string of its own, since a zero inside the literal would
    // end it early. It counts as text: 7 + 1 = 8 bytes after the 190-byte header.
    post.text = "Hi all\r" + std::string(1, '\0');
    WriteFile(dir_ / "echo/2.MSG", post.Build());
    WriteFile(dir_ / "netmail/.keep", "");
    // A post to sub 12 from user 3 of node 2, for the other direction: the run must turn it into a
    // stored message in echo.
    PacketMsg reply;
    reply.to_system = 1;
    reply.from_system = 2;
    reply.from_user = 3;
    reply.main_type = 3;
    reply.minor_type = 12;
    reply.date_sent = kSent;
    reply.text = WwivText("Re: Hello", "Bob #3", "03 Mar 90  23:06:07", "Hello Amy\r\n");
    WriteFile(dir_ / "s1.NET", reply.Build());
    // One run does both directions: echo/2.MSG goes out in P1.NET and is stamped, and s1.NET
    // becomes echo/3.MSG. The fatal checks that follow keep a test from running on files that were
    // not made.
    const RunResult run = RunZantor({"."}, dir_.str());
    ASSERT_EQ(run.status, 0) << run.out;
    ASSERT_TRUE(Exists(dir_ / "P1.NET")) << run.out;
    ASSERT_TRUE(Exists(dir_ / "echo/3.MSG")) << run.out;
  }

  // Runs in the data path, so the file names in the arguments and in the expected headings stay
  // relative.
  ProgramResult Dump(const std::vector<std::string>& args) { return RunDump(args, dir_.str()); }

  TempDir dir_;
};

TEST_F(DumpGateway, InboundPacket) {
  // Seven 16-bit fields come before date_sent, hence offset 14. The gateway took this stamp from
  // its clock, so the expected text is built from the raw bytes and not from a constant.
  const uint32_t sent = U32At(ReadFile(dir_ / "P1.NET"), 14);
  const ProgramResult r = Dump({"P1.NET"});
  EXPECT_EQ(r.status, 0);
  // The sizes follow from the input. The text is 6 bytes of title with its zero, 10 of sender
  // line, 21 of date line and 19 of body, which makes 56; the 24-byte header brings the packet to
  // 80.
  EXPECT_EQ(r.out,
            "P1.NET: WWIV packet, 80 bytes, 1 message\n"
            "\n"
            "Message 1 at offset 0\n"
            "  to_system     1\n"
            "  to_user       0\n"
            "  from_system   1\n"
            "  from_user     0\n"
            "  main_type     5 post to the sub's host\n"
            "  minor_type    12\n"
            "  list_length   0\n"
            "  date_sent     " +
                std::to_string(sent) + " " + Local(sent) +
                "\n"
                "  length        56\n"
                "  compression   0\n"
                "  title         Hello\n"
                "  sender        Amy Cole\n"
                "  date          04 Mar 90  05:06:07\n"
                "  body          19 bytes\n"
                "  | To: All\n"
                "  |\n"
                "  | Hi all\n");

  // DumpJson runs in the current directory of the tests, so it needs the full path here.
  const Json doc = DumpJson(dir_ / "P1.NET");
  EXPECT_EQ(doc["kind"], "packet");
  EXPECT_EQ(doc["size"], 80);
  // Fatal, because indexing a const JSON array past its end is undefined.
  ASSERT_EQ(doc["messages"].size(), 1u);
  const Json& m = doc["messages"][0];
  const Json& h = m["header"];
  EXPECT_EQ(h["to_system"], 1);
  EXPECT_EQ(h["to_user"], 0);
  EXPECT_EQ(h["from_system"], 1);
  EXPECT_EQ(h["from_user"], 0);
  EXPECT_EQ(h["main_type"], 5);
  EXPECT_EQ(h["minor_type"], 12);
  EXPECT_EQ(h["list_length"], 0);
  EXPECT_EQ(h["date_sent"], sent);
  EXPECT_EQ(h["length"], 56);
  EXPECT_EQ(h["compression"], 0);
  // The message has no addressee of its own: "To: All" is a line of the body, and the dump must
  // leave it there.
  EXPECT_FALSE(m.contains("addressee"));
  EXPECT_EQ(m["title"], "Hello");
  EXPECT_EQ(m["sender"], "Amy Cole");
  EXPECT_EQ(m["date"], "04 Mar 90  05:06:07");
  // The listing shows lines; only the JSON can prove that the body keeps its CR LF pairs.
  EXPECT_EQ(JsonBytes(m["body"]), "To: All\r\n\r\nHi all\r\n");
}

TEST_F(DumpGateway, StampedAndExportedStoredMessages) {
  // The file was written as 2.MSG. The dump must find it under the lower-case name and print the
  // name as it was asked for.
  const ProgramResult stamped = Dump({"echo/2.msg"});
  EXPECT_EQ(stamped.status, 0);
  // The stamp line is 14 bytes: the control byte, 11 characters and CR LF. It stands before the 8
  // bytes of old text, so the text is 22 bytes and the file 190 + 22 = 212. The header's dates
  // stay empty, as the stamp leaves the header alone.
  EXPECT_EQ(stamped.out,
            "echo/2.msg: FidoNet stored message, 212 bytes\n"
            "\n"
            "  fromUserName  Amy Cole\n"
            "  toUserName    All\n"
            "  subject       Hello\n"
            "  DateTime      04 Mar 90  05:06:07\n"
            "  timesRead     0\n"
            "  destNode      0\n"
            "  origNode      0\n"
            "  cost          0\n"
            "  origNet       0\n"
            "  destNet       0\n"
            "  dateWritten   none\n"
            "  dateArrived   none\n"
            "  replyTo       0\n"
            "  Attribute     0x0000\n"
            "  nextReply     0\n"
            "  text          22 bytes\n"
            "  | ^AWWIVGATE: 1\n"
            "  | Hi all\n"
            "  | ^@\n");

  // The length of the exported text is not fixed by this test, so the sizes expected below come
  // from the file itself.
  const std::string file = ReadFile(dir_ / "echo/3.MSG");
  const ProgramResult exported = Dump({"echo/3.MSG"});
  EXPECT_EQ(exported.status, 0);
  // The sender is made of the packet's node 2 and user 3, not of the name line in its text. The
  // origin 100/5 is the gateway's own address.
  const std::string head = "echo/3.MSG: FidoNet stored message, " + std::to_string(file.size()) +
                           " bytes\n"
                           "\n"
                           "  fromUserName  N2 U3\n"
                           "  toUserName    All\n"
                           "  subject       Re: Hello\n"
                           "  DateTime      03 Mar 90  23:06:07\n"
                           "  timesRead     0\n"
                           "  destNode      0\n"
                           "  origNode      5\n"
                           "  cost          0\n"
                           "  origNet       100\n"
                           "  destNet       0\n"
                           "  dateWritten   1990-03-03 23:06:06\n"
                           "  dateArrived   ";
  // The date arrived is the run's.
  const std::string tail =
      "\n"
      "  replyTo       0\n"
      "  Attribute     0x0100 Local\n"
      "  nextReply     0\n"
      "  text          " +
      std::to_string(file.size() - 190) +
      " bytes\n"
      "  | ^AMSGID: 1:100/5 ";
  EXPECT_EQ(exported.out.substr(0, head.size()), head);
  // The arrival time between head and tail has 19 characters, as in "1990-03-03 23:06:06". It
  // differs from run to run, so it is stepped over. The tail stops after the address in the MSGID
  // line, because the serial behind it is not known here either.
  EXPECT_EQ(exported.out.substr(head.size() + 19, tail.size()), tail);
  EXPECT_NE(exported.out.find("\n  | ^APID: Zantor 1.00\n  | ^ACHRS: CP437 2\n"),
            std::string::npos);
  EXPECT_NE(exported.out.find("\n  | Hello Amy\n"), std::string::npos) << exported.out;
  // Seven characters are the whole last line: the closing zero byte must be shown as ^@ and not
  // dropped.
  EXPECT_EQ(exported.out.substr(exported.out.size() - 7), "  | ^@\n");

  const Json doc = DumpJson(dir_ / "echo/3.MSG");
  const Json& h = doc["header"];
  EXPECT_EQ(doc["kind"], "msg");
  EXPECT_EQ(h["fromUserName"], "N2 U3");
  EXPECT_EQ(h["toUserName"], "All");
  EXPECT_EQ(h["subject"], "Re: Hello");
  EXPECT_EQ(h["DateTime"], "03 Mar 90  23:06:07");
  EXPECT_EQ(h["timesRead"], 0);
  EXPECT_EQ(h["destNode"], 0);
  EXPECT_EQ(h["origNode"], 5);
  EXPECT_EQ(h["cost"], 0);
  EXPECT_EQ(h["origNet"], 100);
  EXPECT_EQ(h["destNet"], 0);
  EXPECT_EQ(h["dateWritten"], "1990-03-03 23:06:06");
  EXPECT_EQ(h["replyTo"], 0);
  EXPECT_EQ(h["Attribute"], 0x0100);
  // The same bits twice: the number above keeps the raw value 0x0100, and this list names the bits
  // that are set.
  EXPECT_EQ(h["attributes"], Json::array({"Local"}));
  EXPECT_EQ(h["nextReply"], 0);
  // The text begins right after the 190-byte header, and the JSON must give back each byte of it,
  // the closing zero included.
  EXPECT_EQ(JsonBytes(doc["text"]), file.substr(190));
  ASSERT_FALSE(doc["control_lines"].empty());
  ASSERT_EQ(doc["control_lines"].size(), 5u);
  // Fifteen characters take in the space after the address, so a longer node number such as 50
  // would not pass.
  EXPECT_EQ(doc["control_lines"][0].get<std::string>().substr(0, 15), "MSGID: 1:100/5 ");
  EXPECT_EQ(doc["control_lines"][1], "PID: Zantor 1.00");
  // The last control line is the gateway's stamp, here with the network and the sender's node and
  // user.
  EXPECT_EQ(doc["control_lines"][4], "WWIVGATE: 1 WWIVnet N2 U3");
}

TEST_F(DumpGateway, StatisticsAndNodeList) {
  const std::string dat = ReadFile(dir_ / "ZANTOR.DAT");
  // 4 bytes of period start and one area record of 60. The record's last field, the exported
  // bytes, therefore stands at offset 60.
  ASSERT_EQ(dat.size(), 64u);
  const uint32_t start = U32At(dat, 0);
  const uint32_t export_bytes = U32At(dat, 60);
  // Two kinds of file in one call: each gets its own heading, with an empty line between them.
  const ProgramResult r = Dump({"ZANTOR.DAT", "BBSDATA.NET"});
  EXPECT_EQ(r.status, 0);
  char row[128];
  // The one message imported counts 19 bytes, the body that P1.NET shows without title, sender and
  // date. The exported size is read from the file and printed 10 wide to keep the column.
  snprintf(row, sizeof row, "  WWIV_CHAT    12     1         1         19         1 %10u\n",
           export_bytes);
  EXPECT_EQ(r.out,
            "ZANTOR.DAT: Zantor statistics, 64 bytes, 1 area\n"
            "\n"
            "  period start  " +
                std::to_string(start) + " " + Local(start) +
                "\n"
                "\n"
                "  area        sub  host  imp msgs  imp bytes  exp msgs  exp bytes\n" +
                row +
                "\n"
                "BBSDATA.NET: WWIV node list, 68 bytes, 1 node\n"
                "\n"
                "    node  phone         name\n"
                "       2  555-0002      Second BBS\n");

  const Json stats = DumpJson(dir_ / "ZANTOR.DAT");
  EXPECT_EQ(stats["kind"], "stats");
  EXPECT_EQ(stats["Ltime"], start);
  ASSERT_EQ(stats["areas"].size(), 1u);
  const Json& a = stats["areas"][0];
  // The offset is that of the area's record in the file, just behind the 4-byte period start.
  EXPECT_EQ(a["offset"], 4);
  EXPECT_EQ(a["area_name"], "WWIV_CHAT");
  EXPECT_EQ(a["area_sub_type"], 12);
  EXPECT_EQ(a["area_host"], 1);
  EXPECT_EQ(a["import_messages"], 1);
  EXPECT_EQ(a["import_bytes"], 19);
  EXPECT_EQ(a["export_messages"], 1);
  EXPECT_EQ(a["export_bytes"], export_bytes);

  const Json nodes = DumpJson(dir_ / "BBSDATA.NET");
  ASSERT_EQ(nodes["nodes"].size(), 1u);
  EXPECT_EQ(nodes["nodes"][0]["node"], 2);
  EXPECT_EQ(nodes["nodes"][0]["phone"], "555-0002");
  EXPECT_EQ(nodes["nodes"][0]["node_name"], "Second BBS");
}

}  // namespace
}  // namespace zantor::test
