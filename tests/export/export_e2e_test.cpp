// The export pass end to end: the built gateway on a data path in a
// temporary directory, its listing and the bytes of every file it writes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <optional>
#include <set>

#include "tests/support/export_fixtures.h"
#include "tests/support/support.h"

namespace zantor::test {
namespace {

class ExportE2E : public ::testing::Test {
 protected:
  void SetUp() override { WriteFile(dir_ / "BBSDATA.NET", ExportNodeList()); }

  std::string D(const std::string& name) const { return dir_ / name; }
  // An area directory, made empty.
  std::string Area(const std::string& name) const {
    std::filesystem::create_directories(D(name));
    return D(name);
  }
  void Config(const std::vector<std::string>& areas) {
    WriteFile(D("FIDO.NET"), ExportConfig(areas));
  }
  void Packet(const std::vector<std::string>& messages) {
    std::string bytes;
    for (const std::string& m : messages) bytes += m;
    WriteFile(D("s7.NET"), bytes);
  }
  RunResult Run() { return RunZantor({dir_.str(), "/F"}); }

  TempDir dir_;
};

TEST_F(ExportE2E, PostsAndMailIntoNumberedFiles) {
  Config({"MAIL: " + Area("netmail"), "SUB: 12 1 " + Area("echo") + " ECHO Y"});
  WriteFile(D("echo/5.MSG"), "five");
  WriteFile(D("echo/12.MSG"), "twelve");
  PacketMsg type2;
  type2.main_type = 2;
  type2.text = WwivText("Number", "SYSOP #1", "Date line", "x");
  Packet({Post(12, "Hello", "Hi all\r\n"), Mail("john smith of 1:2/3", "Lunch", "See you\r\n"),
          type2.Build(), Mail("JOE OF 2:250/101", "Zones", "Far\r\n"),
          Mail("bob of 1:2/3.5", "Point", "Near\r\n"), Post(12, "Again", "Two\r\n")});

  RunResult r = Run();
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(ExportListing(r.out),
            "Exporting...\n"
            "Loading bbsdata - 2 Entrys\n"
            "Mail:\n" +
                kListingHead +
                "04 Mar 90  05:06:07    24 N1234 U5      JOHN SMITH of 2/3\n"
                "04 Mar 90  05:06:07    20 N1234 U5      JOE of 250/101\n"
                "04 Mar 90  05:06:07    21 N1234 U5      BOB of 2/3\n" +
                kTildeLine + "3 Messages, 65 Bytes\n\n" + "Sub 12:\n" + kListingHead +
                "04 Mar 90  05:06:07    23 N1234 U5      All\n"
                "04 Mar 90  05:06:07    20 N1234 U5      All\n" +
                kTildeLine + "2 Messages, 43 Bytes\n\n" + "1 Messages kept in " + D("DEAD.NET") +
                ", 0 dropped\n");
  // The type 2 message no area takes is kept, whole, where WWIV keeps its own.
  EXPECT_EQ(ReadFile(D("DEAD.NET")), type2.Build());

  const std::string gate = Wwivgate("", 1234, 5) + kTestBbsOrigin + kSysopNameLine;
  // Every netmail has its INTL line, in the gateway's own zone too.
  EXPECT_EQ(ReadExported(D("netmail/2.msg")),
            ExportedMsg("N1234 U5", "JOHN SMITH", "Lunch", 2, 3, kMailAttribute,
                        "\x01INTL 1:2/3 1:100/5\r\n" + gate + "See you\r"));
  // Another zone: addressed to the zone gate 1:1/2, the INTL line names the
  // true address.
  EXPECT_EQ(ReadExported(D("netmail/3.msg")),
            ExportedMsg("N1234 U5", "JOE", "Zones", 1, 2, kMailAttribute,
                        "\x01INTL 2:250/101 1:100/5\r\n" + gate + "Far\r"));
  EXPECT_EQ(ReadExported(D("netmail/4.msg")),
            ExportedMsg("N1234 U5", "BOB", "Point", 2, 3, kMailAttribute,
                        "\x01TOPT 5\r\n\x01INTL 1:2/3 1:100/5\r\n" + gate + "Near\r"));
  // The posts after the point mail carry no TOPT line; their origin line
  // ends them.
  const std::string post_gate = Wwivgate("", 1234, 5) + kSysopNameLine;
  EXPECT_EQ(ReadExported(D("echo/13.MSG")),
            ExportedMsg("N1234 U5", "All", "Hello", 0, 0, kPostAttribute,
                        post_gate + "Hi all\r" + PostEnd()));
  EXPECT_EQ(ReadExported(D("echo/14.MSG")),
            ExportedMsg("N1234 U5", "All", "Again", 0, 0, kPostAttribute,
                        post_gate + "Two\r" + PostEnd()));
  EXPECT_EQ(ReadExported(D("echo/5.MSG")), "five");
  EXPECT_EQ(ReadExported(D("echo/12.MSG")), "twelve");
  EXPECT_EQ(ListDir(D("netmail")), (std::vector<std::string>{"2.msg", "3.msg", "4.msg"}));
  EXPECT_EQ(ListDir(D("echo")), (std::vector<std::string>{"12.MSG", "13.MSG", "14.MSG", "5.MSG"}));
  EXPECT_TRUE(Exists(D("s7.NET")));
  EXPECT_EQ(ReadFile(D("s7.NET")), "");  // emptied in place, never unlinked
}

TEST_F(ExportE2E, OriginLinesSendersAndAddressees) {
  Config({"SUB: 12 1 " + Area("plain") + " PLAIN Y", "NETWORK: WWIVnet",
          "OUT_ALIAS: N1234 U9=The Sysop", "SUB: 13 1 " + Area("named") + " NAMED Y",
          "MAIL: " + Area("netmail")});
  Packet({Post(12, "A", "a\r\n"), Post(13, "B", "b\r\n"), Post(13, "C", "c\r\n", 999, 3),
          Post(13, "D", "d\r\n", 1234, 9), Mail("uucp gate of 1:2/9", "E", "e\r\n"),
          Mail("FIDONET", "F", "To: JOE SMITH OF 2:250/1\r\nf\r\n")});

  RunResult r = Run();
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(ExportListing(r.out),
            "Exporting...\n"
            "Loading bbsdata - 2 Entrys\n"
            "Sub 12:\n" +
                kListingHead + "04 Mar 90  05:06:07    18 N1234 U5      All\n" + kTildeLine +
                "1 Messages, 18 Bytes\n\n" + "Sub 13:\n" + kListingHead +
                "04 Mar 90  05:06:07    18 N1234 U5      All\n"
                "04 Mar 90  05:06:07    18 N999 U3       All\n"
                "04 Mar 90  05:06:07     2 The Sysop     All\n" +
                kTildeLine + "3 Messages, 38 Bytes\n\n" + "Mail:\n" + kListingHead +
                "04 Mar 90  05:06:07     2 N1234 U5      UUCP GATE of 2/9\n"
                "04 Mar 90  05:06:07    18 N1234 U5      JOE SMITH of 250/1\n" +
                kTildeLine + "2 Messages, 20 Bytes\n\n");

  // Before the NETWORK: line: no network name, no prefix.
  EXPECT_EQ(ReadExported(D("plain/2.msg")),
            ExportedMsg("N1234 U5", "All", "A", 0, 0, kPostAttribute,
                        Wwivgate("", 1234, 5) + kSysopNameLine + "a\r" + PostEnd()));
  EXPECT_EQ(ReadExported(D("named/2.msg")),
            ExportedMsg("N1234 U5", "All", "B", 0, 0, kPostAttribute,
                        Wwivgate("WWIVnet", 1234, 5) + kSysopNameLine + "b\r" +
                            PostEnd("WWIVnet: Test BBS [555-1234] - Node 1234")));
  // A node missing from the node list: its number.
  EXPECT_EQ(ReadExported(D("named/3.msg")),
            ExportedMsg("N999 U3", "All", "C", 0, 0, kPostAttribute,
                        Wwivgate("WWIVnet", 999, 3) + kSysopNameLine + "c\r" +
                            PostEnd("WWIVnet: Node 999")));
  // An aliased sender: its name, and no "Name:" line.
  EXPECT_EQ(ReadExported(D("named/4.msg")),
            ExportedMsg("The Sysop", "All", "D", 0, 0, kPostAttribute,
                        Wwivgate("WWIVnet", 1234, 9) + "d\r" +
                            PostEnd("WWIVnet: Test BBS [555-1234] - Node 1234")));
  // Mail to a UUCP gateway: no origin line, no "Name:" line.
  EXPECT_EQ(ReadExported(D("netmail/2.msg")),
            ExportedMsg("N1234 U5", "UUCP GATE", "E", 2, 9, kMailAttribute,
                        "\x01INTL 1:2/9 1:100/5\r\n" + Wwivgate("WWIVnet", 1234, 5) + "e\r"));
  // "FIDONET" mail takes its addressee from the "To:" line.
  EXPECT_EQ(ReadExported(D("netmail/3.msg")),
            ExportedMsg("N1234 U5", "JOE SMITH", "F", 1, 2, kMailAttribute,
                        "\x01INTL 2:250/1 1:100/5\r\n" + Wwivgate("WWIVnet", 1234, 5) +
                            "WWIVnet: " + kTestBbsOrigin + kSysopNameLine + "f\r"));
  EXPECT_TRUE(Exists(D("s7.NET")));
  EXPECT_EQ(ReadFile(D("s7.NET")), "");  // emptied in place, never unlinked
}

TEST_F(ExportE2E, BodyRules) {
  Config({"SUB: 12 1 " + Area("echo") + " ECHO Y"});
  const std::string title69(69, 'x');
  Packet({Post(12, title69,
               "RE: Lunch\r\n\r\nTo: Bob\r\nHello\r\nWorld\r\n\tTab\x82\x03"
               "5\x01\r\nEnd"),
          Post(12, "Plans", "RE: Lunch\r\nText\r\n")});

  RunResult r = Run();
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(ExportListing(r.out), "Exporting...\nLoading bbsdata - 2 Entrys\nSub 12:\n" +
                                      kListingHead +
                                      "04 Mar 90  05:06:07    36 N1234 U5      Bob\n"
                                      "04 Mar 90  05:06:07    21 N1234 U5      All\n" +
                                      kTildeLine + "2 Messages, 57 Bytes\n\n");
  const std::string gate = Wwivgate("", 1234, 5) + kSysopNameLine;
  // The 69-character title is whole (a "RE:" line no longer fits into it).
  // A body that does not end its last line gets a CR before the tear line.
  EXPECT_EQ(ReadExported(D("echo/2.msg")),
            ExportedMsg("N1234 U5", "Bob", title69, 0, 0, kPostAttribute,
                        gate + "Hello\rWorld\rTab\x82\nEnd\r" + PostEnd()));
  // Text right after a "RE:" line keeps its first character.
  EXPECT_EQ(ReadExported(D("echo/3.msg")),
            ExportedMsg("N1234 U5", "All", "Plans (RE: Lunch)", 0, 0, kPostAttribute,
                        gate + "Text\r" + PostEnd()));
}

TEST_F(ExportE2E, FirstAreaOfASubTypeTakesAll) {
  Config({"SUB: 12 1 " + Area("first") + " FIRST Y", "SUB: 12 1 " + Area("second") + " SECOND Y"});
  Packet({Post(12, "A", "a\r\n"), Post(12, "B", "b\r\n")});

  RunResult r = Run();
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(ExportListing(r.out), "Exporting...\nLoading bbsdata - 2 Entrys\nSub 12:\n" +
                                      kListingHead +
                                      "04 Mar 90  05:06:07    18 N1234 U5      All\n"
                                      "04 Mar 90  05:06:07    18 N1234 U5      All\n" +
                                      kTildeLine + "2 Messages, 36 Bytes\n\n");
  EXPECT_EQ(ListDir(D("first")), (std::vector<std::string>{"2.msg", "3.msg"}));
  EXPECT_TRUE(ListDir(D("second")).empty());
}

// Posts by number and by name side by side: an area under POSTS: NAME
// takes the type 26 posts of its sub name in any letter case; what no area
// takes is kept whole in DEAD.NET, in packet order; the posts of subs not
// exported are dropped and counted.
TEST_F(ExportE2E, PostsByNumberAndByNameSideBySide) {
  Config({"SUB: 12 1 " + Area("num") + " NUM Y", "SUB: 13 1 " + Area("off") + " OFF N",
          "POSTS: NAME", "SUB: GenChat 1 " + Area("chat") + " CHAT Y",
          "SUB: Quiet 1 " + Area("quiet") + " QUIET N", "MAIL: " + Area("netmail")});
  const std::string nowhere = PostByName("Nowhere", "D", "d\r\n");
  const std::string too_long = PostByName("GenChat1", "H", "h\r\n");
  const std::string post14 = Post(14, "G", "g\r\n");
  Packet({Post(12, "A", "a\r\n"), PostByName("GENCHAT", "B", "b\r\n"), nowhere,
          PostByName("genchat", "C", "To: Bob\r\nc\r\n"), Post(13, "E", "e\r\n"),
          PostByName("quiet", "F", "f\r\n"), post14, too_long,
          Mail("john smith of 1:2/3", "M", "m\r\n")});

  RunResult r = Run();
  EXPECT_EQ(r.status, 0);
  const std::string all = "04 Mar 90  05:06:07    18 N1234 U5      All\n";
  EXPECT_EQ(ExportListing(r.out),
            "Exporting...\nLoading bbsdata - 2 Entrys\nSub 12:\n" + kListingHead + all +
                kTildeLine + "1 Messages, 18 Bytes\n\n" + "Sub GenChat:\n" + kListingHead + all +
                "04 Mar 90  05:06:07    18 N1234 U5      Bob\n" + kTildeLine +
                "2 Messages, 36 Bytes\n\n" + "Mail:\n" + kListingHead +
                "04 Mar 90  05:06:07    18 N1234 U5      JOHN SMITH of 2/3\n" + kTildeLine +
                "1 Messages, 18 Bytes\n\n" + "3 Messages kept in " + D("DEAD.NET") +
                ", 2 dropped\n");
  const std::string gate = Wwivgate("", 1234, 5) + kSysopNameLine;
  EXPECT_EQ(ReadExported(D("num/2.msg")),
            ExportedMsg("N1234 U5", "All", "A", 0, 0, kPostAttribute, gate + "a\r" + PostEnd()));
  // The sub name and its NUL are passed over before the title.
  EXPECT_EQ(ReadExported(D("chat/2.msg")),
            ExportedMsg("N1234 U5", "All", "B", 0, 0, kPostAttribute, gate + "b\r" + PostEnd()));
  EXPECT_EQ(ReadExported(D("chat/3.msg")),
            ExportedMsg("N1234 U5", "Bob", "C", 0, 0, kPostAttribute, gate + "c\r" + PostEnd()));
  EXPECT_EQ(ListDir(D("chat")), (std::vector<std::string>{"2.msg", "3.msg"}));
  EXPECT_EQ(ListDir(D("netmail")), (std::vector<std::string>{"2.msg"}));
  EXPECT_TRUE(ListDir(D("off")).empty());
  EXPECT_TRUE(ListDir(D("quiet")).empty());
  EXPECT_EQ(ReadFile(D("DEAD.NET")), nowhere + post14 + too_long);
  EXPECT_TRUE(Exists(D("s7.NET")));
  EXPECT_EQ(ReadFile(D("s7.NET")), "");  // emptied in place, never unlinked
}

// A sub name that is none is an error line: the areas above it are
// exported, and the packet is kept whole for the rest, nothing of it in
// DEAD.NET, until the line is mended.
TEST_F(ExportE2E, BadSubNameIsAnErrorLine) {
  Config({"SUB: 12 1 " + Area("echo") + " ECHO Y", "POSTS: NAME",
          "SUB: 12chat 1 " + Area("chat") + " CHAT Y"});
  const std::string post = Post(12, "A", "a\r\n");
  const std::string by_name = PostByName("chat", "B", "b\r\n");
  Packet({post, by_name});

  RunResult r = Run();
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(ExportListing(r.out),
            "Exporting...\nLoading bbsdata - 2 Entrys\nSub 12:\n" + kListingHead +
                "04 Mar 90  05:06:07    18 N1234 U5      All\n" + kTildeLine +
                "1 Messages, 18 Bytes\n\n" +
                "Error in FIDO.NET file Line 8\n"
                "  under POSTS: NAME the sub name \"12chat\" is not one to seven characters "
                "beginning with a letter\n"
                "  zantor-dump FIDO.NET shows the whole file\n");
  std::string kept = post + by_name;
  kept.replace(8, 2, "\xFF\xFF");
  EXPECT_EQ(ReadFile(D("s7.NET")), kept);
  EXPECT_TRUE(ListDir(D("chat")).empty());
  EXPECT_FALSE(Exists(D("DEAD.NET")));
}

// DEAD.NET keeps the letter case it has; a new one follows the node list's.
TEST_F(ExportE2E, DeadNetName) {
  struct Case {
    const char* existing;  // DEAD.NET as it is there, or nullptr
    const char* node_list;
    const char* used;
  } cases[] = {
      {"dead.Net", "BBSDATA.NET", "dead.Net"},
      {nullptr, "bbsdata.net", "dead.net"},
      {nullptr, "BbsData.Net", "DEAD.NET"},
  };
  const std::string post = Post(14, "G", "g\r\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.used);
    TempDir dir;
    WriteFile(dir / c.node_list, ExportNodeList());
    if (c.existing) WriteFile(dir / c.existing, "WWIV's own");
    WriteFile(dir / "FIDO.NET", ExportConfig({"MAIL: " + dir.str()}));
    WriteFile(dir / "s7.NET", post);
    RunResult r = RunZantor({dir.str(), "/F"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(ExportListing(r.out),
              "Exporting...\nLoading bbsdata - 2 Entrys\n1 Messages kept in " + (dir / c.used) +
                  ", 0 dropped\n");
    EXPECT_EQ(ReadFile(dir / c.used), (c.existing ? "WWIV's own" : "") + post);
    std::vector<std::string> dead;
    for (const std::string& name : ListDir(dir.str())) {
      std::string upper = name;
      for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      if (upper == "DEAD.NET") dead.push_back(name);
    }
    EXPECT_EQ(dead, std::vector<std::string>{c.used});
  }
}

TEST_F(ExportE2E, NoPacketAtAll) {
  Config({"SUB: 12 1 " + Area("echo") + " ECHO Y", "MAIL: " + Area("netmail")});
  RunResult r = Run();
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(ExportListing(r.out), "Exporting...\nLoading bbsdata - 2 Entrys\n");
  EXPECT_TRUE(ListDir(D("echo")).empty());
}

// A NODE: line between areas: the areas after it read that node's packet,
// and the pass ends by deleting the packet of the node last set.
TEST_F(ExportE2E, NodeLineBetweenAreas) {
  Config({"SUB: 12 1 " + Area("twelve") + " TWELVE Y", "NODE: 8",
          "SUB: 13 1 " + Area("thirteen") + " THIRTEEN Y"});
  const std::string post12 = Post(12, "A", "a\r\n"), post13 = Post(13, "B", "b\r\n");
  Packet({post12, post13});
  WriteFile(D("s8.NET"), Post(13, "C", "c\r\n"));
  ASSERT_EQ(Run().status, 0);
  const std::string gate = Wwivgate("", 1234, 5) + kSysopNameLine;
  EXPECT_EQ(ReadExported(D("twelve/2.msg")),
            ExportedMsg("N1234 U5", "All", "A", 0, 0, kPostAttribute, gate + "a\r" + PostEnd()));
  EXPECT_EQ(ReadExported(D("thirteen/2.msg")),
            ExportedMsg("N1234 U5", "All", "C", 0, 0, kPostAttribute, gate + "c\r" + PostEnd()));
  EXPECT_EQ(ListDir(D("thirteen")), (std::vector<std::string>{"2.msg"}));
  std::string kept = post12 + post13;
  kept.replace(8, 2, "\xFF\xFF");
  EXPECT_EQ(ReadFile(D("s7.NET")), kept);
  EXPECT_TRUE(Exists(D("s8.NET")));
  EXPECT_EQ(ReadFile(D("s8.NET")), "");  // emptied in place, never unlinked
}

// A packet cut short: a partial header at the end is ignored; a text cut
// short stops the run, is marked (it can never be converted) and the
// packet is kept for the messages after it.
// Bytes after the last whole message that cannot be framed (a header cut
// short, a length past the end, a negative length) are never deleted: the
// whole messages before them are exported and marked, and the packet is
// kept under the first free name s7.BAD, s7.B01 ..., with one line.
TEST_F(ExportE2E, UnframeableRestIsKeptAside) {
  const std::string first = Post(12, "A", "a\r\n");
  const std::string cut = Post(12, "B", "bbbbbbbbbb\r\n");
  std::string negative = cut;
  negative.replace(18, 4, "\xFF\xFF\xFF\xFF");
  struct Case {
    const char* what;
    std::string tail;  // what follows the first message
    bool bad_taken;    // s7.BAD is there already
  } cases[] = {
      {"header cut short", cut.substr(0, 10), false},
      {"length past the end", cut.substr(0, 24 + 4), false},
      {"last bytes missing", cut.substr(0, cut.size() - 4), true},
      {"length 0xFFFFFFFF", negative, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    TempDir dir;
    WriteFile(dir / "BBSDATA.NET", ExportNodeList());
    WriteFile(dir / "FIDO.NET", ExportConfig({"SUB: 12 1 " + (dir / "echo") + " ECHO Y"}));
    std::filesystem::create_directories(dir / "echo");
    WriteFile(dir / "s7.NET", first + k.tail);
    if (k.bad_taken) WriteFile(dir / "s7.BAD", "older");
    RunResult r = RunZantor({dir.str(), "/F"});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(ReadExported(dir / "echo/2.msg"),
              ExportedMsg("N1234 U5", "All", "A", 0, 0, kPostAttribute,
                          Wwivgate("", 1234, 5) + kSysopNameLine + "a\r" + PostEnd()));
    EXPECT_EQ(ListDir(dir / "echo"), (std::vector<std::string>{"2.msg"}));
    const std::string aside = dir / (k.bad_taken ? "s7.B01" : "s7.BAD");
    const std::string head = "Exporting...\nLoading bbsdata - 2 Entrys\nSub 12:\n" + kListingHead +
                             "04 Mar 90  05:06:07    18 N1234 U5      All\n" + kTildeLine +
                             "1 Messages, 18 Bytes\n\n";
    EXPECT_EQ(r.out.substr(r.out.find("Exporting..."),
                           r.out.find("Total time") - r.out.find("Exporting...")),
              head + dir / "s7.NET" + ": the bytes from offset " + std::to_string(first.size()) +
                  " on are not whole messages; kept as " + aside + "\n");
    std::string marked = first + k.tail;
    marked.replace(8, 2, "\xFF\xFF");
    EXPECT_TRUE(Exists(dir / "s7.NET"));
    EXPECT_EQ(ReadFile(dir / "s7.NET"), "");  // emptied in place, never unlinked
    EXPECT_EQ(ReadFile(aside), marked);
    if (k.bad_taken) {
      EXPECT_EQ(ReadFile(dir / "s7.BAD"), "older");
    }
  }
}

// A message whole in the packet whose text ends before its items do can
// never be converted: it is kept in DEAD.NET as it stands, then marked, and
// the next run goes on after it without keeping it twice.
TEST_F(ExportE2E, UnconvertibleMessageIsKeptInDeadNet) {
  Config({"SUB: 12 1 " + Area("echo") + " ECHO Y"});
  const std::string first = Post(12, "A", "a\r\n");
  PacketMsg early;
  early.main_type = 3;
  early.minor_type = 12;
  early.text = std::string("Title\0Sender", 12);
  const std::string last = Post(12, "C", "c\r\n");
  Packet({first, early.Build(), last});

  RunResult r = Run();
  EXPECT_EQ(r.status, 255);
  const std::string line = "04 Mar 90  05:06:07    18 N1234 U5      All\n";
  EXPECT_EQ(ExportListing(r.out), "Exporting...\nLoading bbsdata - 2 Entrys\nSub 12:\n" +
                                      kListingHead + line + "1 Messages kept in " + D("DEAD.NET") +
                                      ", 0 dropped\nError in s7 file\n");
  EXPECT_EQ(ReadFile(D("DEAD.NET")), early.Build());
  std::string marked = first + early.Build() + last;
  marked.replace(8, 2, "\xFF\xFF");
  marked.replace(first.size() + 8, 2, "\xFF\xFF");
  EXPECT_EQ(ReadFile(D("s7.NET")), marked);

  r = Run();
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(ListDir(D("echo")), (std::vector<std::string>{"2.msg", "3.msg"}));
  EXPECT_EQ(ReadFile(D("DEAD.NET")), early.Build());
  EXPECT_TRUE(Exists(D("s7.NET")));
  EXPECT_EQ(ReadFile(D("s7.NET")), "");  // emptied in place, never unlinked
}

// An error line ends the walk: the areas before it are exported and
// marked, the packet is kept, and once the line is mended the next run
// exports the rest.
TEST_F(ExportE2E, ErrorLineKeepsThePacket) {
  Config({"MAIL: " + Area("netmail"), "BAD LINE", "SUB: 12 1 " + Area("echo") + " ECHO Y"});
  const std::string mail = Mail("JOE OF 1:2/3", "M", "m\r\n");
  const std::string post = Post(12, "P", "p\r\n");
  Packet({mail, post});

  RunResult r = Run();
  EXPECT_EQ(r.status, 255);
  EXPECT_NE(r.out.find("Error in FIDO.NET file Line 7\n"), std::string::npos);
  EXPECT_EQ(ListDir(D("netmail")), (std::vector<std::string>{"2.msg"}));
  std::string marked = mail + post;
  marked.replace(8, 2, "\xFF\xFF");
  EXPECT_EQ(ReadFile(D("s7.NET")), marked);

  Config({"MAIL: " + Area("netmail"), "SUB: 12 1 " + Area("echo") + " ECHO Y"});
  r = Run();
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(ListDir(D("netmail")), (std::vector<std::string>{"2.msg"}));
  EXPECT_EQ(ListDir(D("echo")), (std::vector<std::string>{"2.msg"}));
  EXPECT_TRUE(Exists(D("s7.NET")));
  EXPECT_EQ(ReadFile(D("s7.NET")), "");  // emptied in place, never unlinked
}

// Mail to an address that is none (a part out of range or with stray
// characters) is returned to its sender, as mail without one is, and
// never written with an address made up from it; a name too long for its
// field keeps its whole address.
TEST_F(ExportE2E, MailToAnAddressThatIsNoneIsReturned) {
  Config({"MAIL: " + Area("netmail")});
  // As the listing and the answer show them: the addressee in upper case.
  const std::string bad[] = {"99999:-5/ABC.77777", ":/",         "1:2/3X", "1:100/70000", "0:1/2",
                             "1:2/3.-1",           "2:250/101#", "1:2/ 3"};
  std::vector<std::string> mails;
  for (const std::string& address : bad) mails.push_back(Mail("BOB OF " + address, "T", "x\r\n"));
  const std::string long_name(40, 'N');
  mails.push_back(Mail(long_name + " OF 2:250/101.7", "Good", "g\r\n"));
  Packet(mails);

  const RunResult r = Run();
  EXPECT_EQ(r.status, 0) << r.out;
  std::string want;
  for (const std::string& address : bad) {
    want += "04 Mar 90  05:06:07    18 N1234 U5      BOB of 0/0\n  FidoNet address \"" + address +
            "\" is none: not sent, returned to N1234 U5\n";
  }
  want += "04 Mar 90  05:06:07    18 N1234 U5      " + long_name.substr(0, 35) + " of 250/101\n";
  EXPECT_EQ(ExportListing(r.out), "Exporting...\nLoading bbsdata - 2 Entrys\nMail:\n" +
                                      kListingHead + want + kTildeLine +
                                      "1 Messages, 18 Bytes\n\n");
  EXPECT_EQ(ListDir(D("netmail")), std::vector<std::string>{"2.msg"});
  EXPECT_EQ(ReadExported(D("netmail/2.msg")),
            ExportedMsg("N1234 U5", long_name.substr(0, 35), "Good", 1, 2, kMailAttribute,
                        "\x01TOPT 7\r\n\x01INTL 2:250/101 1:100/5\r\n" + Wwivgate("", 1234, 5) +
                            kTestBbsOrigin + kSysopNameLine + "g\r"));
  // One answer each, naming the address; nothing left in the packet.
  const std::string answers = ReadFile(D("P1.NET"));
  for (const std::string& address : bad) {
    SCOPED_TRACE(address);
    const std::string said = "Its FidoNet address \"" + address + "\" is none";
    const size_t at = answers.find(said);
    EXPECT_NE(at, std::string::npos);
    EXPECT_EQ(answers.find(said, at + 1), std::string::npos);
  }
  EXPECT_EQ(answers.find("INTL"), std::string::npos);
  EXPECT_EQ(ReadFile(D("s7.NET")), "");
}

// Message numbers are signed 16-bit: an area whose numbers reach 32767 is
// full. The message that finds no number stays unmarked in the kept
// packet, and no file with a wrapped, negative number appears.
TEST_F(ExportE2E, AreaFullAt32767) {
  Config({"SUB: 12 1 " + Area("echo") + " ECHO Y"});
  WriteFile(D("echo/32766.MSG"), "old");
  const std::string first = Post(12, "A", "a\r\n");
  const std::string second = Post(12, "B", "b\r\n");
  Packet({first, second});

  RunResult r = Run();
  EXPECT_EQ(r.status, 255);
  const std::string path = D("echo");  // as it is on disk, not as FIDO.NET's upper case
  // The area's listing counts the one file written; the packet is kept.
  EXPECT_EQ(ExportListing(r.out).substr(ExportListing(r.out).find("Sub 12:\n")),
            "Sub 12:\n" + kListingHead +
                "04 Mar 90  05:06:07    18 N1234 U5      All\n"
                "04 Mar 90  05:06:07    18 N1234 U5      All\n"
                "Can't write to " +
                path + ": message numbers end at 32767; 1 Messages left in " + D("s7.NET") + "\n" +
                kTildeLine + "1 Messages, 18 Bytes\n\n");
  EXPECT_EQ(ListDir(D("echo")), (std::vector<std::string>{"32766.MSG", "32767.MSG"}));
  std::string marked = first + second;
  marked.replace(8, 2, "\xFF\xFF");
  EXPECT_EQ(ReadFile(D("s7.NET")), marked);
}

// An area that can take no file (numbers past the last, a directory that
// cannot be written; a missing one is passed over, below) keeps its messages unmarked in the
// packet, says so in one line, and blocks no other area; the run ends with 255 and the packet is
// kept whole for the next run.
TEST_F(ExportE2E, AreaThatCannotTakeFilesBlocksNoOther) {
  struct Case {
    const char* what;
    std::function<void(const std::string&echo)> spoil, mend;
    const char* reason;
    const char* shown;  // the directory in the line, as on disk
  };
  const Case cases[] = {
      {"40000.MSG in the area", [](const std::string& e) { WriteFile(e + "/40000.MSG", "x"); },
       [](const std::string& e) { std::filesystem::remove(e + "/40000.MSG"); },
       "message numbers end at 32767", "echo"},
      {"70000.MSG in the area", [](const std::string& e) { WriteFile(e + "/70000.MSG", "x"); },
       [](const std::string& e) { std::filesystem::remove(e + "/70000.MSG"); },
       "message numbers end at 32767", "echo"},
      {"a directory that cannot be written",
       [](const std::string& e) {
         std::filesystem::permissions(
             e, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
       },
       [](const std::string& e) {
         std::filesystem::permissions(e, std::filesystem::perms::owner_all);
       },
       "Permission denied", "echo"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (geteuid() == 0 && std::string(c.reason) == "Permission denied") continue;
    TempDir dir;
    auto at = [&](const std::string& n) { return dir / n; };
    std::filesystem::create_directories(at("echo"));
    std::filesystem::create_directories(at("netmail"));
    WriteFile(at("FIDO.NET"),
              ExportConfig({"LOG: " + at("zantor.log"), "SUB: 12 1 " + at("echo") + " ECHO Y",
                            "MAIL: " + at("netmail")}));
    WriteFile(at("BBSDATA.NET"), ExportNodeList());
    const std::string a = Post(12, "A", "a\r\n"), mail = Mail("JOE OF 1:2/3", "M", "m\r\n"),
                      b = Post(12, "B", "b\r\n");
    WriteFile(at("s7.NET"), a + mail + b);
    c.spoil(at("echo"));
    const std::vector<std::string> before = ListDir(at("echo"));

    RunResult r = RunZantor({dir.str(), "/F"});
    EXPECT_EQ(r.status, 255) << r.out;
    EXPECT_NE(r.out.find("Sub 12:\n" + kListingHead + "Can't write to " + at(c.shown) + ": " +
                         c.reason + "; 2 Messages left in " + at("s7.NET") + "\n" + kTildeLine +
                         "0 Messages, 0 Bytes\n\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("Mail:\n"), std::string::npos) << r.out;
    // The area that took nothing is not one the pass carried.
    EXPECT_NE(ReadFile(at("zantor.log")).find("] Export: 1 Messages, 18 Bytes in 1 areas\n"),
              std::string::npos)
        << ReadFile(at("zantor.log"));
    EXPECT_EQ(ListDir(at("netmail")), (std::vector<std::string>{"2.msg"}));
    EXPECT_EQ(ListDir(at("echo")), before);
    std::string kept = a + mail + b;
    kept.replace(a.size() + 8, 2, "\xFF\xFF");
    EXPECT_EQ(ReadFile(at("s7.NET")), kept);
    EXPECT_FALSE(Exists(at("DEAD.NET")));
    EXPECT_TRUE(Exists(at("ZANTOR.DAT")));  // what was done is counted

    c.mend(at("echo"));
    r = RunZantor({dir.str(), "/F"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(ListDir(at("echo")).size(), 2u);
    EXPECT_EQ(ListDir(at("netmail")), (std::vector<std::string>{"2.msg"}));
    EXPECT_EQ(ReadFile(at("s7.NET")), "");
  }
}

// A message the gateway exported is left alone by its own import pass: its
// WWIVGATE line names the local system. A FidoNet message beside it is
// imported, so the import pass did look at the area.
TEST_F(ExportE2E, ExportedMessagesAreNotImportedAgain) {
  Config({"SUB: 12 1 " + Area("echo") + " ECHO Y"});
  StoredMsg foreign;
  foreign.from = "Fido Person";
  foreign.subject = "From FidoNet";
  foreign.text = std::string("Hello WWIV\r\n\0", 13);
  WriteFile(D("echo/1.MSG"), foreign.Build());
  Packet({Post(12, "A", "a\r\n")});
  ASSERT_EQ(Run().status, 0);
  const std::string exported = ReadFile(D("echo/2.MSG"));
  ASSERT_FALSE(exported.empty());

  RunResult r = RunZantor({dir_.str(), "/W"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("1 Messages, "), std::string::npos) << r.out;
  EXPECT_EQ(ReadFile(D("echo/2.MSG")), exported);
  EXPECT_NE(ReadFile(D("echo/1.MSG")), foreign.Build());
}

// New files take the extension case of the area's highest-numbered file,
// and are lower case in an area with no numbered file, so Unix FidoNet
// tools that open only "<n>.msg" see them.
TEST_F(ExportE2E, NewFilesFollowTheAreaCase) {
  Config({"SUB: 12 1 " + Area("lower") + " LOWER Y", "SUB: 13 1 " + Area("upper") + " UPPER Y",
          "SUB: 14 1 " + Area("empty") + " EMPTY Y", "SUB: 15 1 " + Area("unnumbered") + " UN Y"});
  WriteFile(D("unnumbered/ABC.MSG"), "not numbered");
  WriteFile(D("lower/1.msg"), "one");
  WriteFile(D("lower/5.msg"), "five");
  WriteFile(D("upper/5.MSG"), "five");
  Packet({Post(12, "A", "a\r\n"), Post(13, "B", "b\r\n"), Post(14, "C", "c\r\n"),
          Post(15, "D", "d\r\n")});
  ASSERT_EQ(Run().status, 0);
  EXPECT_EQ(ListDir(D("lower")), (std::vector<std::string>{"1.msg", "5.msg", "6.msg"}));
  EXPECT_EQ(ListDir(D("upper")), (std::vector<std::string>{"5.MSG", "6.MSG"}));
  EXPECT_EQ(ListDir(D("empty")), (std::vector<std::string>{"2.msg"}));
  EXPECT_EQ(ListDir(D("unnumbered")), (std::vector<std::string>{"2.msg", "ABC.MSG"}));
  EXPECT_EQ(ReadExported(D("lower/6.msg")),
            ExportedMsg("N1234 U5", "All", "A", 0, 0, kPostAttribute,
                        Wwivgate("", 1234, 5) + kSysopNameLine + "a\r" + PostEnd()));
}

// Temporaries no record names (a run stopped after writing some files of a
// batch, before its record) were never named: the area's next batch
// removes them, whatever their case, and leaves every other name alone.
TEST_F(ExportE2E, TemporariesNoRecordNamesAreRemoved) {
  Config({"SUB: 12 1 " + Area("echo") + " ECHO Y"});
  WriteFile(D("echo/5.MSG"), "five");
  for (const char* stale : {"6.MSG.ZANTOR.EX$", "9.msg.zantor.ex$", "ZANTOR.EX$"}) {
    WriteFile(D("echo/") + stale, "half a message");
  }
  for (const char* other : {"6.MSG.ZANTOR.EXE", "ZANTOR.EX$.OLD", "7.MSG.ZANTOR.ST"}) {
    WriteFile(D("echo/") + other, "someone else's");
  }
  Packet({Post(12, "A", "a\r\n")});
  const RunResult r = Run();
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(ListDir(D("echo")), (std::vector<std::string>{"5.MSG", "6.MSG", "6.MSG.ZANTOR.EXE",
                                                          "7.MSG.ZANTOR.ST", "ZANTOR.EX$.OLD"}));
  EXPECT_EQ(ReadExported(D("echo/6.MSG")),
            ExportedMsg("N1234 U5", "All", "A", 0, 0, kPostAttribute,
                        Wwivgate("", 1234, 5) + kSysopNameLine + "a\r" + PostEnd()));
  EXPECT_EQ(ReadFile(D("echo/ZANTOR.EX$.OLD")), "someone else's");
  EXPECT_EQ(ReadFile(D("s7.NET")), "");
}

// A node list after a header is passed over; a compressed message is never
// taken, and the messages after either are read where they stand.
TEST_F(ExportE2E, NodeListsAndCompressedMessages) {
  Config({"SUB: 12 1 " + Area("echo") + " ECHO Y"});
  PacketMsg listed;
  listed.from_system = 1234;
  listed.from_user = 5;
  listed.main_type = 3;
  listed.minor_type = 12;
  listed.list_length = 2;
  listed.date_sent = kExportDate;
  const std::string text = WwivText("A", "SYSOP #1", "Date line", "a\r\n");
  listed.text = Bytes().u16(1).u16(2).raw(text);
  listed.length = static_cast<int64_t>(text.size());
  PacketMsg compressed = listed;
  compressed.list_length = 0;
  compressed.compression = 1;
  compressed.text = "\x1F\x8B packed bytes";
  compressed.length = -1;
  Packet({listed.Build(), compressed.Build(), Post(12, "C", "c\r\n")});

  RunResult r = Run();
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(ExportListing(r.out), "Exporting...\nLoading bbsdata - 2 Entrys\nSub 12:\n" +
                                      kListingHead +
                                      "04 Mar 90  05:06:07    18 N1234 U5      All\n"
                                      "04 Mar 90  05:06:07    18 N1234 U5      All\n" +
                                      kTildeLine + "2 Messages, 36 Bytes\n\n" +
                                      "1 Messages kept in " + D("DEAD.NET") + ", 0 dropped\n");
  EXPECT_EQ(ReadFile(D("DEAD.NET")), compressed.Build());
  const std::string gate = Wwivgate("", 1234, 5) + kSysopNameLine;
  EXPECT_EQ(ReadExported(D("echo/2.msg")),
            ExportedMsg("N1234 U5", "All", "A", 0, 0, kPostAttribute, gate + "a\r" + PostEnd()));
  EXPECT_EQ(ReadExported(D("echo/3.msg")),
            ExportedMsg("N1234 U5", "All", "C", 0, 0, kPostAttribute, gate + "c\r" + PostEnd()));
  EXPECT_EQ(ListDir(D("echo")), (std::vector<std::string>{"2.msg", "3.msg"}));
}

// The DateTime of an exported file is the local time of its date_sent: in
// the zone of TZ, or the system's own zone without it, as the C library has it.
TEST_F(ExportE2E, DateTimeIsTheLocalTimeOfDateSent) {
  const char* old = getenv("TZ");
  const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
  Config({"SUB: 12 1 " + Area("echo") + " ECHO Y"});
  for (const char* tz : {"", "UTC0", "EST5EDT", "JST-9"}) {
    SCOPED_TRACE(*tz ? tz : "TZ unset");
    Packet({Post(12, "When", "now\r\n")});
    const std::string env = *tz ? std::string("TZ=") + tz : "TZ";
    const RunResult r = RunZantor({dir_.str(), "/F"}, "", {env});
    ASSERT_EQ(r.status, 0) << r.out;

    if (*tz) {
      setenv("TZ", tz, 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
    const time_t sent = kExportDate;
    struct tm tm {};
    ASSERT_NE(localtime_r(&sent, &tm), nullptr);
    char want[32];
    strftime(want, sizeof want, "%d %b %y  %H:%M:%S", &tm);
    if (saved) {
      setenv("TZ", saved->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();

    const std::vector<std::string> files = ListDir(D("echo"));
    ASSERT_FALSE(files.empty());
    const std::string msg = ReadFile(D("echo/" + std::to_string(files.size() + 1) + ".msg"));
    ASSERT_GE(msg.size(), 164u);
    EXPECT_EQ(msg.substr(144, 20), std::string(want) + '\0');
  }
}

// Bytes 128 to 255 go out as WWIV wrote them, in title, sender and body,
// with the CHRS line of the character set CHARSET: names (CP437 unless it
// says otherwise).
TEST_F(ExportE2E, EightBitTextKeptWithItsCharacterSet) {
  Config({"SUB: 12 1 " + Area("cp437") + " CP437 Y", "CHARSET: UTF-8",
          "SUB: 13 1 " + Area("utf8") + " UTF8 Y"});
  const std::string box = "\xDA\xC4\xC4\xBF\r\n\xB3\x82t\x82\xB3\r\n\xC0\xC4\xC4\xD9\r\n";
  PacketMsg post;
  post.to_system = 7;
  post.from_system = 1234;
  post.from_user = 5;
  post.main_type = 3;
  post.minor_type = 12;
  post.date_sent = kExportDate;
  post.text = WwivText("Caf\x82", "J\x94rg #1", "Date line", box);
  Packet({post.Build(), Post(13,
                             "Gr\xC3\xBC\xC3\x9F"
                             "e",
                             "\xC3\xA9t\xC3\xA9\r\n")});

  ASSERT_EQ(Run().status, 0);
  const std::string kludges = kExportKludges;
  EXPECT_EQ(ReadExported(D("cp437/2.msg")),
            ExportedMsg("N1234 U5", "All", "Caf\x82", 0, 0, kPostAttribute,
                        Wwivgate("", 1234, 5) + "Name: J\x94rg \r\n\r\n" +
                            "\xDA\xC4\xC4\xBF\r\xB3\x82t\x82\xB3\r\xC0\xC4\xC4\xD9\r" + PostEnd()));
  std::string utf8 = ReadExported(D("utf8/2.msg"));
  EXPECT_NE(utf8.find("\x01"
                      "CHRS: UTF-8 4\r\n"),
            std::string::npos);
  EXPECT_EQ(utf8.find("CP437"), std::string::npos);
  EXPECT_EQ(utf8.compare(72, 8,
                         std::string("Gr\xC3\xBC\xC3\x9F"
                                     "e\0",
                                     8)),
            0);
  EXPECT_NE(utf8.find("\xC3\xA9t\xC3\xA9\r--- Zantor 1.00\r"), std::string::npos);
}

// An origin line longer than 79 characters loses the end of the system's
// name, never the gateway's address.
TEST_F(ExportE2E, OriginLineCutTo79Characters) {
  WriteFile(D("BBSDATA.NET"), NodeRecord(1234, "555-1234", "The Very Long Named Bulletin Board"));
  Config({"NETWORK: WWIVnet", "SUB: 12 1 " + Area("echo") + " ECHO Y"});
  Packet({Post(12, "A", "a\r\n")});
  ASSERT_EQ(Run().status, 0);
  const std::string file = ReadExported(D("echo/2.msg"));
  const std::string origin =
      " * Origin: WWIVnet: The Very Long Named Bulletin Board [555-1234] - N (1:100/5)";
  ASSERT_EQ(origin.size(), 79u);
  EXPECT_EQ(file.substr(file.size() - 3 - origin.size()), origin + std::string("\r\n\0", 3));
}

// Every exported message has a MSGID of its own, run after run, mail and
// posts alike, and every run's serials come after those before it.
TEST_F(ExportE2E, MsgidsNeverRepeatOverManyRuns) {
  Config({"SUB: 12 1 " + Area("echo") + " ECHO Y", "MAIL: " + Area("netmail")});
  std::set<uint32_t> serials;
  for (int run = 0; run < 6; ++run) {
    std::vector<std::string> messages;
    for (int m = 0; m <= run; ++m) {
      messages.push_back(Post(12, "P", "p\r\n"));
      messages.push_back(Mail("JOE OF 1:2/3", "M", "m\r\n"));
    }
    Packet(messages);
    ASSERT_EQ(Run().status, 0);
  }
  // Files 2 to 22 of each area, in the order they were written.
  for (const char* area : {"echo", "netmail"}) {
    uint32_t last = 0;
    for (int n = 2; n <= 22; ++n) {
      const std::string name = std::string(area) + "/" + std::to_string(n) + ".msg";
      const uint32_t serial = ExportedSerial(ReadFile(D(name)));
      EXPECT_TRUE(serials.insert(serial).second) << name;
      EXPECT_GT(serial, last) << name;
      last = serial;
    }
  }
  EXPECT_EQ(serials.size(), 2u * 21u);
  EXPECT_TRUE(Exists(D("ZANTOR.MID")));
}

// ZANTOR.MID removed before every run: each run still starts above the
// serials of the files earlier runs left in the areas, though its clock
// has not passed the blocks they reserved.
TEST_F(ExportE2E, LostSerialsFileRepeatsNoMsgid) {
  Config({"SUB: 12 1 " + Area("echo") + " ECHO Y", "MAIL: " + Area("netmail")});
  for (int run = 0; run < 4; ++run) {
    std::filesystem::remove(D("ZANTOR.MID"));
    Packet({Post(12, "P", "p\r\n"), Mail("JOE OF 1:2/3", "M", "m\r\n"), Post(12, "Q", "q\r\n")});
    ASSERT_EQ(Run().status, 0);
  }
  std::set<uint32_t> serials;
  for (const char* area : {"echo", "netmail"}) {
    for (const std::string& name : ListDir(D(area))) {
      EXPECT_TRUE(
          serials.insert(ExportedSerial(ReadFile(D(std::string(area) + "/" + name)))).second)
          << area << "/" << name;
    }
  }
  EXPECT_EQ(serials.size(), 12u);
}

// A ZANTOR.MID that does not decode stops the export before any file is
// written: the record and the packet stay as they are, and one line says
// which file and how to see it.
TEST_F(ExportE2E, DamagedSerialsFileStopsTheExport) {
  const std::string whole = [] {
    std::string b = "ZMI2";
    for (uint32_t v : {0x6b2c5a00u, 0u}) {
      for (int i = 0; i < 4; ++i) b += static_cast<char>(v >> (8 * i));
    }
    return b;
  }();
  std::string flipped = whole;
  flipped[6] = static_cast<char>(flipped[6] ^ 4);
  for (const std::string& bytes :
       {whole.substr(0, 3), flipped, std::string("ZMI2"), std::string()}) {
    SCOPED_TRACE(bytes.size());
    Config({"SUB: 12 1 " + Area("echo") + " ECHO Y"});
    const std::string packet = Post(12, "P", "p\r\n");
    Packet({packet});
    WriteFile(D("ZANTOR.MID"), bytes);
    const RunResult r = Run();
    EXPECT_EQ(r.status, 255);
    EXPECT_NE(
        r.out.find(D("ZANTOR.MID") +
                   " does not decode: kept, and the pass that needs it not run; zantor-dump " +
                   D("ZANTOR.MID") + " shows it\n"),
        std::string::npos)
        << r.out;
    EXPECT_EQ(ReadFile(D("ZANTOR.MID")), bytes);
    EXPECT_EQ(ReadFile(D("s7.NET")), packet);
    EXPECT_EQ(ListDir(D("echo")), std::vector<std::string>());
  }
}

// The outbound packet WWIV 5's network1 wrote (tests/data/wwiv5-network1):
// its hidden routing line (byte 4, "0R ...") in every message is dropped;
// the mail to a plain name is not written as a netmail to 0/0 but answered,
// in a new inbound packet, with an e-mail to its sender saying how FidoNet
// mail is addressed.
TEST_F(ExportE2E, Wwiv5PacketHiddenLinesAndMailWithoutAddress) {
  TempDir dir;
  WriteFile(dir / "bbsdata.net", NodeRecord(1, "555-0001", "Test BBS"));
  WriteFile(dir / "s2.net", ReadFile(std::string(ZANTOR_SAMPLES_DIR) + "/wwiv5-network1/s2.net"));
  for (const char* area : {"chat", "dos", "netmail"})
    std::filesystem::create_directories(dir / area);
  WriteFile(dir / "FIDO.NET",
            "NODE: 2\nLOCAL: 1\nFZONE: 1\nFNET: 100\nFNODE: 5\nPOSTS: NAME\n"
            "SUB: WWIVCHT 1 " +
                (dir / "chat") + " WWIVCHT Y\nSUB: DOSTALK 1 " + (dir / "dos") +
                " DOSTALK Y\nMAIL: " + (dir / "netmail") + "\n");
  const RunResult r = RunZantor({dir.str(), "/F"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("Mail:\n" + kListingHead +
                       "26 Dec 26  04:57:40    46 N1 U1         JOHN DOE of 234/56\n"
                       "26 Dec 26  04:57:40    38 N1 U1         JOHN DOE of 234/56\n"
                       "26 Dec 26  04:57:40    38 N1 U2         JOHN DOE of 234/56\n"
                       "26 Dec 26  04:57:40    38 N1 U2         BOB FIDO of 0/0\n"
                       "  no FidoNet address: not sent, returned to N1 U2\n" +
                       kTildeLine + "3 Messages, 122 Bytes\n\n"),
            std::string::npos)
      << r.out;

  EXPECT_EQ(ListDir(dir / "netmail"), (std::vector<std::string>{"2.msg", "3.msg", "4.msg"}));
  for (const char* area : {"chat", "dos", "netmail"}) {
    for (const std::string& name : ListDir(dir / area)) {
      SCOPED_TRACE(std::string(area) + "/" + name);
      const std::string bytes = ReadFile(dir / (std::string(area) + "/" + name));
      EXPECT_EQ(bytes.find("0R 53"), std::string::npos);
      EXPECT_EQ(bytes.find('\x04'), std::string::npos);
      // The body begins after the "Name:" line with the message's own text.
      const size_t name_line = bytes.find("Name: ");
      ASSERT_NE(name_line, std::string::npos);
      const size_t body = bytes.find("\r\n\r\n", name_line) + 4;
      EXPECT_TRUE(bytes.compare(body, 5, "Body ") == 0 || bytes.compare(body, 6, "First ") == 0 ||
                  bytes.compare(body, 6, "A DOS ") == 0)
          << bytes.substr(body, 20);
    }
  }
  EXPECT_EQ(ReadExported(dir / "netmail/2.msg").compare(36, 9, std::string("JOHN DOE\0", 9)), 0);

  // The answer: an e-mail by user number from the gateway's node 2 to the
  // sender, user 2 of node 1, in the lower-case data path's p1.net.
  const std::string packet = ReadFile(dir / "p1.net");
  ASSERT_GE(packet.size(), 24u);
  EXPECT_EQ(packet.substr(0, 12), Bytes().u16(1).u16(2).u16(2).u16(0).u16(2).u16(0).str());
  const std::string text = packet.substr(24);
  EXPECT_EQ(packet.size(), 24u + (static_cast<uint8_t>(packet[18]) |
                                  static_cast<size_t>(static_cast<uint8_t>(packet[19])) << 8));
  const std::string head = std::string("Not sent: Mail D: plain name\0Zantor 1.00\r\n", 42);
  EXPECT_EQ(text.substr(0, head.size()), head);
  const std::string explanation =
      "Your e-mail to BOB FIDO, \"Mail D: plain name\", was not sent into FidoNet.\r\n"
      "\r\n"
      "It names no FidoNet address, and FidoNet cannot deliver mail without\r\n"
      "one. Address FidoNet mail as NAME OF zone:net/node, for instance\r\n"
      "SYSOP OF 1:100/5, and send it again.\r\n";
  ASSERT_GE(text.size(), explanation.size());
  EXPECT_EQ(text.substr(text.size() - explanation.size()), explanation);
  // Between them the date line of the run's time.
  EXPECT_EQ(text.size(), head.size() + 19 + 2 + explanation.size());

  // The mail by number is WWIV's own business: kept in dead.net. The next
  // run answers nothing again.
  EXPECT_TRUE(Exists(dir / "dead.net"));
  ASSERT_EQ(RunZantor({dir.str(), "/F"}).status, 0);
  EXPECT_FALSE(Exists(dir / "p2.net"));
}

}  // namespace
}  // namespace zantor::test
