// zantor-dump on files laid out byte by byte in the test: the listing of
// every kind, the JSON parsed back, files that break, how the kind is told.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/dump/dump_helpers.h"
#include "tests/support/support.h"

namespace zantor::test {
namespace {

using Json = nlohmann::ordered_json;

constexpr uint32_t kSent = 636523567;  // Sat 1990-03-03 23:06:07 EST

// Conversion of a literal to std::string stops at its first NUL, so the terminator is added here
// by count.
std::string Nul(const std::string& s) {
  return s + std::string(1, '\0');
}

// Node numbers that follow a header, not counted in `length`.
PacketMsg WithNodeList(PacketMsg m, const std::vector<uint16_t>& nodes) {
  // The header's length leaves the node list out, so it is taken from the text before the list, 2
  // bytes to a node, is put in front. With the 39-byte text of PostWithNodes() and the nodes 7 and
  // 8 the message takes 24 + 4 + 39 = 67 bytes.
  Bytes list;
  for (uint16_t n : nodes) list.u16(n);
  m.list_length = static_cast<uint16_t>(nodes.size());
  m.length = static_cast<int64_t>(m.text.size());
  m.text = list.str() + m.text;
  return m;
}

// One area record of 60 bytes: 40 for the name, two 16-bit numbers and four 32-bit counters. The
// message counters come first, imported then exported, and the byte counters after them, so 3, 2,
// 300, 200 means 3 messages of 300 bytes in and 2 of 200 bytes out. The listing's columns stand in
// another order: 3, 300, 2, 200.
std::string AreaEntry(const std::string& name, uint16_t sub, uint16_t host, uint32_t im,
                      uint32_t em, uint32_t ib, uint32_t eb) {
  return Bytes().text(name, 40).u16(sub).u16(host).u32(im).u32(em).u32(ib).u32(eb);
}

PacketMsg Msg(uint16_t main_type, uint16_t minor_type, uint16_t to_system, uint16_t from_system,
              const std::string& text = "") {
  PacketMsg m;
  m.main_type = main_type;
  m.minor_type = minor_type;
  m.to_system = to_system;
  m.from_system = from_system;
  m.date_sent = kSent;
  m.text = text;
  return m;
}

std::string MailByName() {
  const std::string to = "JOE SMITH";
  PacketMsg m = Msg(7, 0, 1, 2);
  m.text = WwivText("Hi there", "Amy Cole OF 1:100/9", "04 Mar 90  05:06:07",
                    "Line one\r\n\r\nLine \x01two\xE9\r\n", &to);
  return m.Build();
}

std::string PostWithNodes() {
  PacketMsg m = Msg(3, 12, 3, 2);
  m.text = WwivText("Title", "Sender", "22 Dec 26  12:00:00", "Body");
  return WithNodeList(m, {7, 8}).Build();
}

// Main type 65535 marks the message as taken, yet it is listed like mail, with its addressee. Its
// body is empty, so no "|" line follows, and it takes 24 + 25 = 49 bytes.
std::string TakenMail() {
  const std::string to = "ANN";
  PacketMsg m = Msg(0xFFFF, 0, 1, 4);
  m.from_user = 9;
  m.text = WwivText("Re: hi", "Ann #9", "date", "", &to);
  return m.Build();
}

// The fixed part of a report is 16 bytes: a 32-bit time, four 16-bit numbers in the order local
// node, Fido node, net and zone, and four version characters without a NUL. One 60-byte area
// follows, so the text has 76 bytes and the message 100.
std::string Report() {
  PacketMsg m = Msg(6, 6969, 1, 2);
  m.text = Bytes().u32(kSent).u16(1).u16(5).u16(100).u16(1).raw("1.00").str() +
           AreaEntry("WWIV_CHAT", 12, 1, 3, 2, 300, 200);
  return m.Build();
}

// A message starts where the one before it ends: sizes of 109, 67, 49 and 100 bytes give the
// offsets 0, 109, 176 and 225 and the file size 325. Dates are printed in local time, so the
// expected text holds in the time zone noted at kSent.
TEST(DumpFiles, PacketListsEveryMessageAsTheGatewayReadsIt) {
  TempDir dir;
  WriteFile(dir / "P1.NET", MailByName() + PostWithNodes() + TakenMail() + Report());
  const ProgramResult r = RunDump({"P1.NET"}, dir.str());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "P1.NET: WWIV packet, 325 bytes, 4 messages\n"
            "\n"
            "Message 1 at offset 0\n"
            "  to_system     1\n"
            "  to_user       0\n"
            "  from_system   2\n"
            "  from_user     0\n"
            "  main_type     7 mail to a user name\n"
            "  minor_type    0\n"
            "  list_length   0\n"
            "  date_sent     636523567 Sat 1990-03-03 23:06:07\n"
            "  length        85\n"
            "  compression   0\n"
            "  addressee     JOE SMITH\n"
            "  title         Hi there\n"
            "  sender        Amy Cole OF 1:100/9\n"
            "  date          04 Mar 90  05:06:07\n"
            "  body          24 bytes\n"
            "  | Line one\n"
            "  |\n"
            "  | Line ^Atwo\\xE9\n"
            "\n"
            "Message 2 at offset 109\n"
            "  to_system     3\n"
            "  to_user       0\n"
            "  from_system   2\n"
            "  from_user     0\n"
            "  main_type     3 post\n"
            "  minor_type    12\n"
            "  list_length   2\n"
            "  date_sent     636523567 Sat 1990-03-03 23:06:07\n"
            "  length        39\n"
            "  compression   0\n"
            "  node_list     7 8\n"
            "  title         Title\n"
            "  sender        Sender\n"
            "  date          22 Dec 26  12:00:00\n"
            "  body          4 bytes\n"
            "  | Body\n"
            "\n"
            "Message 3 at offset 176\n"
            "  to_system     1\n"
            "  to_user       0\n"
            "  from_system   4\n"
            "  from_user     9\n"
            "  main_type     65535 taken\n"
            "  minor_type    0\n"
            "  list_length   0\n"
            "  date_sent     636523567 Sat 1990-03-03 23:06:07\n"
            "  length        25\n"
            "  compression   0\n"
            "  addressee     ANN\n"
            "  title         Re: hi\n"
            "  sender        Ann #9\n"
            "  date          date\n"
            "  body          0 bytes\n"
            "\n"
            "Message 4 at offset 225\n"
            "  to_system     1\n"
            "  to_user       0\n"
            "  from_system   2\n"
            "  from_user     0\n"
            "  main_type     6 statistics report\n"
            "  minor_type    6969\n"
            "  list_length   0\n"
            "  date_sent     636523567 Sat 1990-03-03 23:06:07\n"
            "  length        76\n"
            "  compression   0\n"
            "  report\n"
            "    Ltime       636523567 Sat 1990-03-03 23:06:07\n"
            "    LocalNode   1\n"
            "    FidoNode    5\n"
            "    FidoNet     100\n"
            "    FidoZone    1\n"
            "    version     1.00\n"
            "    area        sub  host  imp msgs  imp bytes  exp msgs  exp bytes\n"
            "    WWIV_CHAT    12     1         3        300         2        200\n");
}

// WWIV 5's post by sub name, as DEAD.NET keeps it: the sub name is an item
// of its own before the title; one without its NUL breaks there.
TEST(DumpFiles, PostBySubNameInDeadNet) {
  // The second message's text is 7 bytes without a NUL. Its header starts at 24 + 23 = 47 and its
  // text at 47 + 24 = 71, and 71 is what is reported: the offset where the unfinished item begins,
  // not where the data run out. The message still counts in the heading, as its header and
  // declared length are whole, but the status is 1.
  TempDir dir;
  const std::string post =
      Msg(26, 0, 1, 2, Nul("GenChat") + WwivText("Hi", "Amy #3", "d", "B")).Build();
  WriteFile(dir / "dead.net", post + Msg(26, 0, 1, 2, "GenChat").Build());
  const ProgramResult r = RunDump({"dead.net"}, dir.str());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out,
            "dead.net: WWIV packet, 78 bytes, 2 messages\n"
            "\n"
            "Message 1 at offset 0\n"
            "  to_system     1\n"
            "  to_user       0\n"
            "  from_system   2\n"
            "  from_user     0\n"
            "  main_type     26 post by sub name\n"
            "  minor_type    0\n"
            "  list_length   0\n"
            "  date_sent     636523567 Sat 1990-03-03 23:06:07\n"
            "  length        23\n"
            "  compression   0\n"
            "  sub_name      GenChat\n"
            "  title         Hi\n"
            "  sender        Amy #3\n"
            "  date          d\n"
            "  body          1 bytes\n"
            "  | B\n"
            "\n"
            "Message 2 at offset 47\n"
            "  to_system     1\n"
            "  to_user       0\n"
            "  from_system   2\n"
            "  from_user     0\n"
            "  main_type     26 post by sub name\n"
            "  minor_type    0\n"
            "  list_length   0\n"
            "  date_sent     636523567 Sat 1990-03-03 23:06:07\n"
            "  length        7\n"
            "  compression   0\n"
            "  sub_name      GenChat\n"
            "  *** breaks at offset 71: the text ends inside the sub name (no NUL after it)\n");
  const Json doc = DumpJson(dir / "dead.net");
  EXPECT_EQ(doc["messages"][0]["sub_name"], "GenChat");
  EXPECT_EQ(doc["messages"][0]["title"], "Hi");
}

TEST(DumpFiles, PacketJsonGivesEveryFieldAndTheExactBytes) {
  TempDir dir;
  WriteFile(dir / "s1.NET", MailByName() + PostWithNodes() + Report());
  int status = -1;
  const Json doc = DumpJson(dir / "s1.NET", &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(doc["kind"], "packet");
  EXPECT_EQ(doc["size"], 276);
  EXPECT_FALSE(doc.contains("error"));
  ASSERT_EQ(doc["messages"].size(), 3u);

  const Json& mail = doc["messages"][0];
  EXPECT_EQ(mail["offset"], 0);
  EXPECT_EQ(mail["header"]["to_system"], 1);
  EXPECT_EQ(mail["header"]["from_system"], 2);
  EXPECT_EQ(mail["header"]["main_type"], 7);
  EXPECT_EQ(mail["header"]["main_type_name"], "mail to a user name");
  EXPECT_EQ(mail["header"]["date_sent"], kSent);
  EXPECT_EQ(mail["header"]["date_sent_local"], "Sat 1990-03-03 23:06:07");
  EXPECT_EQ(mail["header"]["length"], 85);
  EXPECT_EQ(mail["addressee"], "JOE SMITH");
  EXPECT_EQ(mail["title"], "Hi there");
  EXPECT_EQ(mail["sender"], "Amy Cole OF 1:100/9");
  EXPECT_EQ(mail["date"], "04 Mar 90  05:06:07");
  // Texts in Unicode, from WWIV's CP437 (byte E9 is Greek capital theta).
  EXPECT_EQ(doc["charset"], "CP437");
  // The control byte 0x01 and the CR LF pairs stay as they are in the JSON, where the listing
  // writes ^A and starts a new line. The byte 0xE9 becomes one Unicode character.
  EXPECT_EQ(mail["body"], "Line one\r\n\r\nLine \x01two\u0398\r\n");

  const Json& post = doc["messages"][1];
  EXPECT_EQ(post["offset"], 109);
  EXPECT_EQ(post["header"]["minor_type"], 12);
  EXPECT_EQ(post["header"]["list_length"], 2);
  EXPECT_EQ(post["node_list"], Json::array({7, 8}));
  // A post has no addressee item, and the key is then left out, not set to null.
  EXPECT_FALSE(post.contains("addressee"));
  EXPECT_EQ(post["title"], "Title");
  EXPECT_EQ(post["body"], "Body");

  const Json& report = doc["messages"][2]["report"];
  EXPECT_EQ(report["Ltime"], kSent);
  EXPECT_EQ(report["LocalNode"], 1);
  EXPECT_EQ(report["FidoNode"], 5);
  EXPECT_EQ(report["FidoNet"], 100);
  EXPECT_EQ(report["FidoZone"], 1);
  EXPECT_EQ(report["version"], "1.00");
  ASSERT_EQ(report["areas"].size(), 1u);
  EXPECT_EQ(report["areas"][0]["area_name"], "WWIV_CHAT");
  EXPECT_EQ(report["areas"][0]["export_bytes"], 200);
}

// The good message takes 67 bytes, so a damaged one after it has its header at 67 and its text at
// 91. A message cut in its header, node list or text is not counted in the heading. One whose
// declared length is there but whose content breaks is counted, and its error line is indented, as
// it belongs to that message.
TEST(DumpFiles, BrokenPacketIsShownUpToWhereItBreaks) {
  TempDir dir;
  const std::string good = PostWithNodes();  // 67 bytes
  PacketMsg long_text = Msg(3, 0, 0, 0, "only thirty bytes of text.....");
  long_text.length = 100;
  PacketMsg endless = Msg(3, 0, 0, 0, "x");
  // This is the largest value a 32-bit length field holds. Added to an offset in 32 bits it would
  // wrap round and seem to fit, but the expected message names the full 4294967295 and the 1 byte
  // left.
  endless.length = 0xFFFFFFFF;
  const PacketMsg no_nul = Msg(3, 0, 0, 0, "a title that never ends");
  const PacketMsg no_cr = Msg(3, 0, 0, 0, Nul("Title") + "Sender only");
  const PacketMsg no_date = Msg(7, 0, 0, 0, Nul("TO") + Nul("T") + "S\r\n" + "date");
  const PacketMsg short_report = Msg(6, 6969, 0, 0, "short");
  // The 16 zero bytes pass as the report's fixed part; the 5 bytes after them, at 24 + 16 = 40,
  // are too few for a 60-byte area.
  const PacketMsg odd_report = Msg(6, 6969, 0, 0, std::string(16, '\0') + "12345");
  PacketMsg list = Msg(3, 0, 0, 0, "ab");
  list.list_length = 3;
  struct Case {
    const char* what;
    std::string bytes;
    size_t messages;  // as the heading counts them
    std::string last_line;
  };
  const Case cases[] = {
      {"cut inside a header", good + std::string(10, '\x01'), 1,
       "*** breaks at offset 67: a message header needs 24 bytes, only 10 are left"},
      {"cut inside the node list", good + list.Build(), 1,
       "*** breaks at offset 91: the node list needs 6 bytes, only 2 are left"},
      {"cut inside the text", good + long_text.Build(), 1,
       "*** breaks at offset 91: the message text needs 100 bytes, only 30 are left"},
      {"length far past the end", endless.Build(), 0,
       "*** breaks at offset 24: the message text needs 4294967295 bytes, only 1 are left"},
      {"title without its NUL", good + no_nul.Build(), 2,
       "  *** breaks at offset 91: the text ends inside the title (no NUL after it)"},
      {"sender line without its CR", no_cr.Build(), 1,
       "  *** breaks at offset 30: the text ends inside the sender line (no CR after it)"},
      {"mail without a date line end", no_date.Build(), 1,
       "  *** breaks at offset 32: the text ends inside the date line (no CR after it)"},
      {"report too short", short_report.Build(), 1,
       "  *** breaks at offset 24: a statistics report needs 16 bytes before its areas, the "
       "text has 5"},
      {"report with part of an area", odd_report.Build(), 1,
       "  *** breaks at offset 40: an area entry needs 60 bytes, only 5 are left"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(dir / "P2.NET", c.bytes);
    const ProgramResult r = RunDump({dir / "P2.NET"});
    EXPECT_EQ(r.status, 1);
    ASSERT_GE(r.out.size(), 2u);
    // With the final newline removed, rfind finds the one before the last line, so the break must
    // be the last thing printed. In an output of a single line rfind gives npos, and npos + 1 is
    // 0, the start of the text.
    const std::string body = r.out.substr(0, r.out.size() - 1);
    EXPECT_EQ(body.substr(body.rfind('\n') + 1), c.last_line);
    EXPECT_NE(r.out.find(std::to_string(c.messages) + " message"), std::string::npos) << r.out;

    const Json doc = DumpJson(dir / "P2.NET");
    // The two leading blanks of the expected line tell where the JSON must hold the error: in the
    // last message, or at the top of the document when the message itself is cut. The offset and
    // the reason put together again must give the listing's line, so both outputs have to agree.
    const bool in_message = c.last_line.rfind("  ", 0) == 0;
    const Json& error = in_message ? doc["messages"].back()["error"] : doc["error"];
    EXPECT_EQ("*** breaks at offset " + std::to_string(error["offset"].get<int>()) + ": " +
                  error["reason"].get<std::string>(),
              c.last_line.substr(in_message ? 2 : 0));
  }
}

TEST(DumpFiles, TruncatedPacketShowsTheCompleteMessagesAndThePartialHeader) {
  TempDir dir;
  // 67 + 16 = 83 bytes. The 16 bytes cover seven 16-bit fields up to list_length, which take 14;
  // the 2 left are half of date_sent, so that field is not shown. The heading says 1 message,
  // although the fields of the second are listed.
  WriteFile(dir / "P1.NET", PostWithNodes() + MailByName().substr(0, 16));
  const ProgramResult r = RunDump({"P1.NET"}, dir.str());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out,
            "P1.NET: WWIV packet, 83 bytes, 1 message\n"
            "\n"
            "Message 1 at offset 0\n"
            "  to_system     3\n"
            "  to_user       0\n"
            "  from_system   2\n"
            "  from_user     0\n"
            "  main_type     3 post\n"
            "  minor_type    12\n"
            "  list_length   2\n"
            "  date_sent     636523567 Sat 1990-03-03 23:06:07\n"
            "  length        39\n"
            "  compression   0\n"
            "  node_list     7 8\n"
            "  title         Title\n"
            "  sender        Sender\n"
            "  date          22 Dec 26  12:00:00\n"
            "  body          4 bytes\n"
            "  | Body\n"
            "\n"
            "Message 2 at offset 67\n"
            "  to_system     1\n"
            "  to_user       0\n"
            "  from_system   2\n"
            "  from_user     0\n"
            "  main_type     7 mail to a user name\n"
            "  minor_type    0\n"
            "  list_length   0\n"
            "\n"
            "*** breaks at offset 67: a message header needs 24 bytes, only 16 are left\n");
}

// Shared by the tests of stored messages. Attribute 0x0081 is bit 0, Private, and bit 7, KillSent.
// The text has two control lines, a byte 0x8D and a NUL at its end, 67 bytes in all, which with
// the 190-byte header makes a file of 257 bytes.
StoredMsg Exported() {
  StoredMsg m;
  m.from = "N1 U1";
  m.to = "JOE";
  m.subject = "Hello";
  m.date = "04 Mar 90  05:06:07";
  m.dest_node = 3;
  m.orig_node = 5;
  m.orig_net = 100;
  m.dest_net = 2;
  m.attribute = 0x0081;
  // Opus dates: written 04 Mar 1990 05:06:06, arrived 26 Dec 2026 09:55:22.
  m.fill = Bytes().u16(0x1464).u16(0x28C3).u16(0x5D9A).u16(0x4EEB);
  m.text = "\x01INTL 2:2/3 1:100/5\r\n\x01WWIVGATE: 1 WWIVnet N1 U1\r\nHi Joe\r\n\x8Dsoft\r\n" +
           Nul("\r\n");
  return m;
}

TEST(DumpFiles, StoredMessageShowsHeaderAttributesAndControlLines) {
  TempDir dir;
  WriteFile(dir / "13.MSG", Exported().Build());
  const ProgramResult r = RunDump({"13.MSG"}, dir.str());
  EXPECT_EQ(r.status, 0);
  // dateWritten comes from the words 0x1464 and 0x28C3. The first is year 10 after 1980, month 3,
  // day 4; the second is 5 hours, 6 minutes and 3 units of two seconds, hence 05:06:06 beside the
  // 05:06:07 of DateTime. The NUL that ends the text is shown on a line of its own as ^@.
  EXPECT_EQ(r.out,
            "13.MSG: FidoNet stored message, 257 bytes\n"
            "\n"
            "  fromUserName  N1 U1\n"
            "  toUserName    JOE\n"
            "  subject       Hello\n"
            "  DateTime      04 Mar 90  05:06:07\n"
            "  timesRead     0\n"
            "  destNode      3\n"
            "  origNode      5\n"
            "  cost          0\n"
            "  origNet       100\n"
            "  destNet       2\n"
            "  dateWritten   1990-03-04 05:06:06\n"
            "  dateArrived   2026-12-26 09:55:22\n"
            "  replyTo       0\n"
            "  Attribute     0x0081 Private KillSent\n"
            "  nextReply     0\n"
            "  text          67 bytes\n"
            "  | ^AINTL 2:2/3 1:100/5\n"
            "  | ^AWWIVGATE: 1 WWIVnet N1 U1\n"
            "  | Hi Joe\n"
            "  | \\x8Dsoft\n"
            "  |\n"
            "  | ^@\n");

  const Json doc = DumpJson(dir / "13.MSG");
  const Json& h = doc["header"];
  EXPECT_EQ(doc["kind"], "msg");
  EXPECT_EQ(h["fromUserName"], "N1 U1");
  EXPECT_EQ(h["toUserName"], "JOE");
  EXPECT_EQ(h["subject"], "Hello");
  EXPECT_EQ(h["DateTime"], "04 Mar 90  05:06:07");
  EXPECT_EQ(h["destNode"], 3);
  EXPECT_EQ(h["origNode"], 5);
  EXPECT_EQ(h["origNet"], 100);
  EXPECT_EQ(h["destNet"], 2);
  EXPECT_EQ(h["dateWritten"], "1990-03-04 05:06:06");
  EXPECT_EQ(h["dateArrived"], "2026-12-26 09:55:22");
  EXPECT_EQ(h["Attribute"], 0x81);
  EXPECT_EQ(h["attributes"], Json::array({"Private", "KillSent"}));
  // The text in Unicode, from CP437 (no CHRS line): byte 8D is i grave.
  std::string text = Exported().text;
  // The rest of the text is ASCII, so replacing this one byte gives the expected Unicode. The NUL
  // at the end stays in the string and is compared too.
  text.replace(text.find('\x8D'), 1, "\u00EC");
  EXPECT_EQ(doc["charset"], "CP437");
  EXPECT_EQ(doc["text"], text);
  EXPECT_EQ(doc["control_lines"], Json::array({"INTL 2:2/3 1:100/5", "WWIVGATE: 1 WWIVnet N1 U1"}));
}

// --json decodes a message's texts with its CHRS (or CODEPAGE) line, else
// with the set --charset names (CP437 without it); the readable listing
// keeps the bytes.
TEST(DumpFiles, JsonTextsInUnicodeByTheMessagesCharacterSet) {
  TempDir dir;
  struct Case {
    const char* what;
    std::string control;  // control line before the text, or none
    std::string name;     // "Jörg Müller" in the message's set
    std::vector<std::string> options;
    const char* charset;
  };
  // The 0x01 stands in a literal of its own because a hex escape takes in all hex digits that
  // follow it, and the C of CHRS or CODEPAGE is one. Code pages 437 and 850 both have ö at 0x94
  // and ü at 0x81, so in the CODEPAGE case only the reported name tells the two sets apart.
  const Case cases[] = {
      {"no CHRS: CP437", "", "J\x94rg M\x81ller", {}, "CP437"},
      {"CHRS LATIN-1",
       "\x01"
       "CHRS: LATIN-1 2\r",
       "J\xF6rg M\xFCller",
       {},
       "LATIN-1"},
      {"CHRS UTF-8",
       "\x01"
       "CHRS: UTF-8 4\r",
       "J\xC3\xB6rg M\xC3\xBCller",
       {},
       "UTF-8"},
      {"CODEPAGE 850",
       "\x01"
       "CODEPAGE: 850\r",
       "J\x94rg M\x81ller",
       {},
       "CP850"},
      {"no CHRS, --charset LATIN-1", "", "J\xF6rg M\xFCller", {"--charset", "LATIN-1"}, "LATIN-1"},
      {"CHRS over --charset",
       "\x01"
       "CHRS: CP437 2\r",
       "J\x94rg M\x81ller",
       {"--charset=LATIN-1"},
       "CP437"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StoredMsg m;
    m.from = c.name;
    m.subject = "Gruss";
    // The name is in the header as well as in the text, but the control line is only in the text:
    // the header's bytes have to be decoded by it too.
    m.text = c.control + "Hallo " + c.name + "\r";
    WriteFile(dir / "2.msg", m.Build());
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"--json", dir / "2.msg"});
    const ProgramResult r = RunDump(args);
    EXPECT_EQ(r.status, 0) << r.out;
    const Json doc = Json::parse(r.out);
    EXPECT_EQ(doc["charset"], c.charset);
    EXPECT_EQ(doc["header"]["fromUserName"], "J\u00F6rg M\u00FCller");
    const std::string text = doc["text"].get<std::string>();
    EXPECT_NE(text.find("Hallo J\u00F6rg M\u00FCller\r"), std::string::npos) << text;
  }
  // A packet's texts name no set: --charset gives it.
  WriteFile(dir / "P1.NET",
            Msg(7, 0, 0, 0, std::string("JOE\0T\xE9\0Sender\r\nDate\r\nBody", 25)).Build());
  // The same byte 0xE9 is read as theta or as e acute, depending on the option alone. The text
  // above is built with its length, 4 + 3 + 8 + 6 + 4 = 25, because it has NULs inside.
  const Json cp437 = Json::parse(RunDump({"--json", dir / "P1.NET"}).out);
  const Json latin1 = Json::parse(RunDump({"--json", "--charset", "LATIN-1", dir / "P1.NET"}).out);
  EXPECT_EQ(cp437["messages"][0]["title"], "T\u0398");
  EXPECT_EQ(latin1["messages"][0]["title"], "T\u00E9");
  EXPECT_EQ(RunDump({"--json", "--charset", "NOSUCH", dir / "P1.NET"}).status, 2);
}

TEST(DumpFiles, StoredMessageAttributeBitsAndShortHeader) {
  TempDir dir;
  StoredMsg all = Exported();
  // With all 16 bits set the names come in order from bit 0 to bit 15; bit 10 is listed as
  // "unused" and keeps its place.
  all.attribute = 0xFFFF;
  WriteFile(dir / "1.msg", all.Build());
  EXPECT_EQ(
      DumpJson(dir / "1.msg")["header"]["attributes"],
      Json::array({"Private", "Crash", "Received", "Sent", "FileAttached", "InTransit", "Orphan",
                   "KillSent", "Local", "HoldForPickup", "unused", "FileRequest",
                   "ReturnReceiptRequest", "IsReturnReceipt", "AuditRequest", "FileUpdateReq"}));

  // 170 bytes end right after origNode: names, subject and date take 36 + 36 + 72 + 20 = 164, and
  // three 16-bit fields follow. The fields that are whole are shown, and the break is reported at
  // 0, where the header starts.
  WriteFile(dir / "2.msg", all.Build().substr(0, 170));
  const ProgramResult r = RunDump({"2.msg"}, dir.str());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out,
            "2.msg: FidoNet stored message, 170 bytes\n"
            "\n"
            "  fromUserName  N1 U1\n"
            "  toUserName    JOE\n"
            "  subject       Hello\n"
            "  DateTime      04 Mar 90  05:06:07\n"
            "  timesRead     0\n"
            "  destNode      3\n"
            "  origNode      5\n"
            "\n"
            "*** breaks at offset 0: a stored message header needs 190 bytes, the file has 170\n");
}

TEST(DumpFiles, NodeListAndStatisticsTables) {
  TempDir dir;
  // Two records of 68 bytes, then 5 stray bytes at 136. Node 0xFFFE is listed as -2, so the table
  // shows the number as signed 16 bits.
  WriteFile(dir / "BBSDATA.NET",
            NodeRecord(1, "555-1234", "First BBS") + NodeRecord(0xFFFE, "", "Second") + "abcde");
  const ProgramResult nodes = RunDump({"BBSDATA.NET"}, dir.str());
  EXPECT_EQ(nodes.status, 1);
  EXPECT_EQ(nodes.out,
            "BBSDATA.NET: WWIV node list, 141 bytes, 2 nodes\n"
            "\n"
            "    node  phone         name\n"
            "       1  555-1234      First BBS\n"
            "      -2                Second\n"
            "\n"
            "*** breaks at offset 136: a node record needs 68 bytes, only 5 are left\n");

  // 4 + 2 * 60 = 124 bytes, with the second area at offset 4 + 60 = 64. Its import bytes,
  // 0x80000000, come out as -2147483648: the counter is shown as signed 32 bits.
  WriteFile(dir / "ZANTOR.DAT", Bytes().u32(kSent).str() +
                                    AreaEntry("WWIV_CHAT", 12, 1, 3, 2, 300, 200) +
                                    AreaEntry("Mail", 0, 0, 1, 0, 0x80000000u, 0));
  const ProgramResult stats = RunDump({"ZANTOR.DAT"}, dir.str());
  EXPECT_EQ(stats.status, 0);
  EXPECT_EQ(stats.out,
            "ZANTOR.DAT: Zantor statistics, 124 bytes, 2 areas\n"
            "\n"
            "  period start  636523567 Sat 1990-03-03 23:06:07\n"
            "\n"
            "  area        sub  host  imp msgs  imp bytes  exp msgs  exp bytes\n"
            "  WWIV_CHAT    12     1         3        300         2        200\n"
            "  Mail          0     0         1 -2147483648         0          0\n");

  const Json doc = DumpJson(dir / "ZANTOR.DAT");
  EXPECT_EQ(doc["Ltime"], kSent);
  EXPECT_EQ(doc["Ltime_local"], "Sat 1990-03-03 23:06:07");
  ASSERT_EQ(doc["areas"].size(), 2u);
  EXPECT_EQ(doc["areas"][1]["offset"], 64);
  EXPECT_EQ(doc["areas"][1]["area_name"], "Mail");
  EXPECT_EQ(doc["areas"][1]["import_messages"], 1);

  // Too short even for the 4-byte period start: the heading still appears, with 0 areas, and the
  // status is 1.
  WriteFile(dir / "ZANTOR.DAT", "abc");
  const ProgramResult tiny = RunDump({"ZANTOR.DAT"}, dir.str());
  EXPECT_EQ(tiny.status, 1);
  EXPECT_EQ(tiny.out,
            "ZANTOR.DAT: Zantor statistics, 3 bytes, 0 areas\n"
            "\n"
            "*** breaks at offset 0: the period start needs 4 bytes, the file has 3\n");
}

// P9.NET has a packet's name but holds a stored message, and --kind decides. The saved- files have
// names that say nothing and are told by their bytes. notes.txt has the same text as fido.net and
// gateway.cfg yet stays unknown: this configuration text is not told by its content, so it needs
// the name or --kind.
TEST(DumpFiles, KindComesFromTheNameOrTheContent) {
  TempDir dir;
  const std::string packet = PostWithNodes();
  const std::string msg = Exported().Build();
  const std::string nodes = NodeRecord(1, "555", "BBS");
  const std::string stats = Bytes().u32(kSent).str() + AreaEntry("A", 1, 1, 0, 0, 0, 0);
  struct Case {
    std::string name;
    std::string bytes;
    std::vector<std::string> options;
    const char* kind;  // nullptr: cannot be told
  };
  const Case cases[] = {
      {"p3.net", packet, {}, "packet"},
      {"S1.NET", packet, {}, "packet"},
      {"zantor.pkt", packet, {}, "packet"},
      // An outbound packet kept aside, which the README sends sysops to look at.
      {"s2.BAD", packet, {}, "packet"},
      {"S2.B07", packet, {}, "packet"},
      {"s12.b99", packet, {}, "packet"},
      {"17.msg", msg, {}, "msg"},
      {"ZANTOR.EX$", msg, {}, "msg"},
      {"12.MSG.ZANTOR.EX$", msg, {}, "msg"},
      {"zantor.st$", msg, {}, "msg"},
      {"bbsdata.net", nodes, {}, "nodes"},
      {"zantor.dat", stats, {}, "stats"},
      // The run lock a run leaves, empty; shown, not refused.
      {"zantor.lck", "", {}, "lock"},
      {"ZANTOR.LCK", "", {}, "lock"},
      {"ZANTOR.DA$", stats, {}, "stats"},
      {"saved-packet", packet, {}, "packet"},
      {"saved-message", msg, {}, "msg"},
      {"saved-nodes", nodes, {}, "nodes"},
      {"saved-stats", stats, {}, "stats"},
      {"fido.net", "NODE: 1\n", {}, "config"},
      {"gateway.cfg", "NODE: 1\n", {"--kind", "config"}, "config"},
      {"notes.txt", "NODE: 1\n", {}, nullptr},
      {"P9.NET", msg, {"--kind", "msg"}, "msg"},
      {"odd.bin", stats, {"--kind=stats"}, "stats"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(dir / c.name, c.bytes);
    std::vector<std::string> args = c.options;
    args.push_back("--json");
    args.push_back(dir / c.name);
    const ProgramResult r = RunDump(args);
    // A kind that cannot be told gives 2, like a wrong command line, and still a JSON document,
    // with a null kind. Status 1 is what the tests above expect of a file whose kind is known but
    // whose content breaks.
    EXPECT_EQ(r.status, c.kind ? 0 : 2);
    const Json doc = Json::parse(r.out);
    if (c.kind) {
      EXPECT_EQ(doc["kind"], c.kind);
    } else {
      EXPECT_TRUE(doc["kind"].is_null());
      EXPECT_EQ(RunDump({dir / c.name}).out,
                dir / c.name +
                    ": neither the name nor the content tells what kind of file this is (give "
                    "it with --kind)\n");
    }
  }
}

TEST(DumpFiles, SeveralFilesNamesInAnyCaseAndCommandLineErrors) {
  TempDir dir;
  WriteFile(dir / "ZANTOR.DAT", Bytes().u32(kSent).str());
  WriteFile(dir / "P1.NET", "");
  // Names resolve as on DOS: p1.net is P1.NET.
  const ProgramResult two = RunDump({"zantor.dat", "p1.net"}, dir.str());
  EXPECT_EQ(two.status, 0);
  // The headings use the names as typed, not those on disk, and an empty line separates the two
  // files.
  EXPECT_EQ(two.out,
            "zantor.dat: Zantor statistics, 4 bytes, 0 areas\n"
            "\n"
            "  period start  636523567 Sat 1990-03-03 23:06:07\n"
            "\n"
            "  (no areas)\n"
            "\n"
            "p1.net: WWIV packet, 0 bytes, 0 messages\n");
  // Two files give an array in the order of the arguments; a single file gives the bare object
  // that the other tests index directly.
  const Json both = Json::parse(RunDump({"--json", "ZANTOR.DAT", "P1.NET"}, dir.str()).out);
  ASSERT_TRUE(both.is_array());
  EXPECT_EQ(both[0]["kind"], "stats");
  EXPECT_EQ(both[1]["kind"], "packet");
  EXPECT_EQ(both[1]["messages"], Json::array());

  // Printed for --help with status 0 and for a wrong command line with status 2. A kind added to
  // the program's usage text has to be added here as well.
  const std::string usage =
      "Usage: zantor-dump [--json [--charset SET]] [--kind KIND] FILE...\n"
      "  KIND: packet msg nodes stats config journal intent deadrecord postdates serials lock\n"
      "        pkt flow dupes owed\n";
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;
  };
  // One missing file makes the status 2, but the file after it is still listed, as the last case
  // shows.
  const Case cases[] = {
      {{}, 2, usage},
      {{"--help"}, 0, usage},
      {{"--kind", "fido", "P1.NET"}, 2, usage},
      {{"--frobnicate", "P1.NET"}, 2, usage},
      {{"missing.net"}, 2, "missing.net: no such file\n"},
      {{"."}, 2, ".: this is a directory, not a file\n"},
      {{"missing.net", "P1.NET"},
       2,
       "missing.net: no such file\n\nP1.NET: WWIV packet, 0 bytes, 0 messages\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "no arguments" : c.args[0]);
    const ProgramResult r = RunDump(c.args, dir.str());
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
  }
}

TEST(DumpFiles, NeverChangesAFile) {
  TempDir dir;
  // The 7 bytes after the whole message are too few for a 24-byte header, so both runs take the
  // path that reports a break and end with 1.
  const std::string bytes = PostWithNodes() + "partial";
  WriteFile(dir / "s1.NET", bytes);
  chmod((dir / "s1.NET").c_str(), 0444);
  struct stat before {};
  ASSERT_EQ(stat((dir / "s1.NET").c_str(), &before), 0);
  EXPECT_EQ(RunDump({"s1.NET"}, dir.str()).status, 1);
  EXPECT_EQ(RunDump({"--json", "s1.NET"}, dir.str()).status, 1);
  struct stat after {};
  ASSERT_EQ(stat((dir / "s1.NET").c_str(), &after), 0);
  EXPECT_EQ(ReadFile(dir / "s1.NET"), bytes);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  EXPECT_EQ(after.st_mode, before.st_mode);
  // The directory must hold nothing new either, such as a temporary or lock file beside the one
  // read.
  EXPECT_EQ(ListDir(dir.str()), std::vector<std::string>{"s1.NET"});
}

}  // namespace
}  // namespace zantor::test
