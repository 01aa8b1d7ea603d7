// The FIDO.NET walk on an in-memory data path: keywords, SUB and MAIL lines,
// the banner cut, numbers, error lines, long lines and what a new walk
// resets.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "config/config.h"
#include "core/error.h"
#include "core/run_state.h"
#include "formats/text.h"
#include "tests/config/step_walk.h"
#include "tests/doubles/fault_platform.h"
#include "tests/doubles/memory_platform.h"

namespace zantor {
namespace {

// An area as the walk returns it, in the fields these tests compare.
struct Found {
  std::string area;
  std::string path;
  uint16_t sub_type = 0;
  int16_t host = 0;
  // 1 when Area::exported is set, otherwise 0.
  int bd_flag = 0;
  // Lets whole vectors of areas be compared, so a wrong order or an extra area fails as well as a
  // wrong field.
  bool operator==(const Found&) const = default;
};

Found Of(const Area& a) {
  return {a.name, a.path, a.sub_type, a.host, a.exported ? 1 : 0};
}

// Used by the test framework to print the differing areas when a comparison fails.
std::ostream& operator<<(std::ostream& os, const Found& a) {
  return os << "{" << a.area << ", " << a.path << ", " << a.sub_type << ", " << a.host << ", "
            << a.bd_flag << "}";
}

// What a walk prints for an error line: the line every sysop knows, then
// why and where to look.
std::string ErrorLine(int line, const std::string& reason) {
  return "Error in FIDO.NET file Line " + std::to_string(line) + "\n  " + reason +
         "\n  zantor-dump FIDO.NET shows the whole file\n";
}

// Of console text that is one error line's report, its first line;
// anything else as it is.
std::string OneErrorReport(const std::string& text) {
  static const std::regex kReport(
      "(Error in FIDO\\.NET file Line [0-9]+)\n  [^\n]+\n"
      "  zantor-dump FIDO\\.NET shows the whole file\n");
  std::smatch m;
  return std::regex_match(text, m, kReport) ? m[1].str() : text;
}

class WalkTest : public ::testing::Test {
 protected:
  void Config(const std::string& text) {
    sys_.AddFile("/data/FIDO.NET", text);
    rs_.data_path = "/data";
  }
  // A whole walk of one pass, as the run's first or after the other
  // pass's: the areas it is given, in order.
  std::vector<Found> Walk(int pass, bool after_other = false) {
    test::StepWalk walk(rs_, now_, kPasses[pass], after_other);
    std::vector<Found> areas;
    while (const std::optional<Area> a = walk.Next()) areas.push_back(Of(*a));
    stopped_ = walk.walk().stopped();
    return areas;
  }
  // One walk of a file of the given text; true when it ended without error.
  bool WalkClean(const std::string& text, int pass = 0) {
    sys_.ClearConsole();
    Config(text);
    found_ = Walk(pass);
    return !stopped_ && sys_.Console().empty();
  }

  MemoryPlatform sys_;
  RunState rs_{sys_};
  Settings now_;              // as the last walk taken stands
  std::vector<Found> found_;  // the areas of the last WalkClean
  bool stopped_ = false;      // the last Walk ended on an error
};

TEST_F(WalkTest, NumberSettingsInAnyCase) {
  struct Case {
    const char* line;
    int16_t Settings::*field;
    int16_t want;
  };
  const Case cases[] = {
      {"NODE: 5\n", &Settings::gateway_node, 5},
      {"node: 32767\n", &Settings::gateway_node, 32767},
      {"Node: 0\n", &Settings::gateway_node, 0},
      {"NODE:    +42\n", &Settings::gateway_node, 42},
      {"NODE: 12  \r\n", &Settings::gateway_node, 12},
      {"NODE: \t12\t \n", &Settings::gateway_node, 12},
      {"fnode: 7\n", &Settings::fido_node, 7},
      {"FNet: 100\n", &Settings::fido_net, 100},
      {"fZoNe: 2\n", &Settings::fido_zone, 2},
      {"Local: 1234\n", &Settings::local_node, 1234},
      {"coordinator: 99\n", &Settings::coordinator_node, 99},
      {"NODE: 65", &Settings::gateway_node, 65},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    MemoryPlatform sys;
    RunState rs(sys);
    Settings now;
    now.gateway_node = now.fido_node = now.fido_net = now.fido_zone = now.coordinator_node = 111;
    sys.AddFile("/d/FIDO.NET", c.line);
    rs.data_path = "/d";
    test::StepWalk walk(rs, now, Pass::kImport);
    EXPECT_FALSE(walk.Next());
    EXPECT_EQ(now.*c.field, c.want);
    EXPECT_FALSE(walk.walk().stopped());
    EXPECT_EQ(sys.Console(), "");
  }
}

// A number with no digits, anything after its digits or outside its
// field's range is an error line: it never stands for another number; a
// file or directory that is only blanks names none.
TEST_F(WalkTest, ValuesThatAreNoneAreErrorLines) {
  const char* const lines[] = {
      "NODE: abc\n",
      "NODE: \n",
      "NODE: 65538\n",
      "node: 70000\n",
      "Node: -1\n",
      "NODE: 12abc\n",
      "NODE: 1 2\n",
      "NODE: +\n",
      "FNET: 99999\n",
      "FZONE: -1\n",
      "FNODE: 5x\n",
      "LOCAL: 0x10\n",
      "COORDINATOR: 40000\n",
      "SUB: abc 7 dir name Y\n",
      "SUB: 70000 1 dir name Y\n",
      "SUB: 12 -1 dir name Y\n",
      "SUB: 12 7x dir name Y\n",
      "SUB: 1.5 1 dir name Y\n",
      "SUB: 12\v 1 dir name Y\n",
      "TOSSER_WAIT: 40000\n",
      "TOSSER_WAIT: -5\n",
      "TOSSER_WAIT: 3x\n",
      "TOSSER_WAIT: 3601\n",
      "TOSSER_WAIT: \t\n",
      "TOSSER_LOCK: \n",
      "TOSSER_LOCK:  \t \n",
      "SETTLE_TIME: -1\n",
      "SETTLE_TIME: 3601\n",
      "SETTLE_TIME: 5x\n",
      "MAIL: \n",
      "MAIL: \t\n",
  };
  for (const char* line : lines) {
    SCOPED_TRACE(line);
    MemoryPlatform sys;
    RunState rs(sys);
    Settings now;
    now.gateway_node = 111;
    sys.AddFile("/d/FIDO.NET", std::string("; settings\n") + line + "SUB: 1 1 d D Y\n");
    rs.data_path = "/d";
    test::StepWalk walk(rs, now, Pass::kImport);
    EXPECT_FALSE(walk.Next());
    EXPECT_TRUE(walk.walk().stopped());
    EXPECT_EQ(OneErrorReport(sys.Console()), "Error in FIDO.NET file Line 2");
  }
}

TEST_F(WalkTest, TextSettings) {
  Config("network: WWIVnet\nBANNER: Gated Here\n");
  Walk(0);
  EXPECT_EQ(now_.network_name, "WWIVnet");
  EXPECT_EQ(now_.banner, "Gated Here\n");

  Config("NETWORK: \n");
  Walk(0);
  EXPECT_EQ(now_.network_name, "");

  // A last line without a newline keeps all its characters.
  Config("Banner: tail\nNETWORK: Fido\r\nNETWORK: LastNet");
  Walk(0);
  EXPECT_EQ(now_.network_name, "LastNet");
  EXPECT_EQ(now_.banner, "tail\n");
}

TEST_F(WalkTest, SubLines) {
  struct Case {
    const char* line;
    Found want;
  };
  const Case cases[] = {
      {"SUB: 12 7 echo/chat Chat Y\n", {"CHAT", "ECHO/CHAT", 12, 7, 1}},
      {"sub:   12    7  /Fido/Echo   chat   y  \n", {"CHAT", "/FIDO/ECHO", 12, 7, 1}},
      {"SUB: 12 7 dir name N\n", {"NAME", "DIR", 12, 7, 0}},
      {"SUB: 12 7 dir name n", {"NAME", "DIR", 12, 7, 0}},
      {"SUB: 65535 32767 dir name Y\r\n", {"NAME", "DIR", 65535, 32767, 1}},
      // A tab is part of its field, but never the end of a value.
      {"SUB: 3 4 di\tr na\tme Y\n", {"NA\tME", "DI\tR", 3, 4, 1}},
      {"SUB: 3\t 4\t dir\t name\t N\t\n", {"NAME", "DIR", 3, 4, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Config(c.line);
    EXPECT_EQ(Walk(0), std::vector<Found>{c.want});
    EXPECT_EQ(sys_.Console(), "");
  }
}

TEST_F(WalkTest, MailLine) {
  Config("SUB: 1 9 echo E N\nmail: /Fido/Net Mail\n");
  EXPECT_EQ(Walk(0),
            (std::vector<Found>{{"E", "ECHO", 1, 9, 0}, {"Mail", "/FIDO/NET MAIL", 0, 9, 1}}));
  // Before any SUB: line of its own walk, the host of the last one the
  // run's earlier walk read.
  Config("MAIL: last\nSUB: 1 9 echo E N\n");
  EXPECT_EQ(Walk(1, true), (std::vector<Found>{{"Mail", "LAST", 0, 9, 1}}));
}

TEST_F(WalkTest, ExportWalkSkipsSubsNotFlaggedY) {
  Config("SUB: 1 1 a A Y\nSUB: 2 1 b B N\nSUB: 3 1 c C y\nSUB: 4 1 d D n\nMAIL: m\n");
  const std::vector<Found> all = {{"A", "A", 1, 1, 1},
                                  {"B", "B", 2, 1, 0},
                                  {"C", "C", 3, 1, 1},
                                  {"D", "D", 4, 1, 0},
                                  {"Mail", "M", 0, 1, 1}};
  EXPECT_EQ(Walk(0), all);
  EXPECT_EQ(Walk(1, true), (std::vector<Found>{all[0], all[2], all[4]}));
  EXPECT_EQ(sys_.Console(), "");
}

TEST_F(WalkTest, PostsLineGovernsTheSubLinesAfterIt) {
  Config(
      "SUB: 12 1 a A Y\nPOSTS: NAME\nSUB: GenChat 1 b B Y\nsub: z1 2 c C N\nPosts: number\n"
      "SUB: 13 1 d D Y\nSUB: 14 1 e E N\nPOSTS: name  \nMAIL: m\n");
  // Each area with its sub name; the areas passed over by the last walk.
  PassedOver passed_over;
  auto walk = [&](int pass) {
    std::vector<std::pair<Found, std::string>> areas;
    test::StepWalk net_walk(rs_, now_, kPasses[pass]);
    while (const std::optional<Area> a = net_walk.Next()) {
      areas.emplace_back(Of(*a), a->sub_name);
    }
    passed_over = net_walk.walk().passed_over;
    return areas;
  };
  const std::vector<std::pair<Found, std::string>> all = {
      {{"A", "A", 12, 1, 1}, ""}, {{"B", "B", 0, 1, 1}, "GenChat"}, {{"C", "C", 0, 2, 0}, "z1"},
      {{"D", "D", 13, 1, 1}, ""}, {{"E", "E", 14, 1, 0}, ""},       {{"Mail", "M", 0, 1, 1}, ""}};
  EXPECT_EQ(walk(0), all);
  EXPECT_EQ(now_.posts, PostsBy::kName);
  EXPECT_TRUE(passed_over.sub_names.empty());
  EXPECT_TRUE(passed_over.sub_types.empty());
  // Every walk starts under NUMBER; the export walk notes the areas it
  // passes over.
  EXPECT_EQ(walk(1), (std::vector<std::pair<Found, std::string>>{all[0], all[1], all[3], all[5]}));
  EXPECT_EQ(passed_over.sub_names, std::vector<std::string>{"z1"});
  EXPECT_EQ(passed_over.sub_types, std::vector<uint16_t>{14});
  EXPECT_EQ(sys_.Console(), "");
}

// One POSTS: NAME line anywhere marks the WWIV side as WWIV 5 for the rest
// of the run (its weekly report is then an e-mail); NUMBER alone does not.
TEST_F(WalkTest, PostsByNameMarksTheRunAsWwivFive) {
  Config("POSTS: NUMBER\nSUB: 12 1 a A Y\n");
  {
    test::StepWalk walk(rs_, now_, Pass::kImport);
    while (walk.Next()) {
    }
  }
  EXPECT_FALSE(now_.wwiv5);
  Config("SUB: 12 1 a A Y\nPOSTS: NAME\nPOSTS: NUMBER\n");
  {
    test::StepWalk walk(rs_, now_, Pass::kImport);
    while (walk.Next()) {
    }
  }
  test::StepWalk walk(rs_, now_, Pass::kExport, true);
  EXPECT_TRUE(now_.wwiv5);
}

TEST_F(WalkTest, SubNamesAndPostsValues) {
  struct Case {
    const char* lines;
    int error_line;  // 0: none
  };
  const Case cases[] = {
      {"POSTS: NAME\nSUB: a 1 d n Y\n", 0},
      {"POSTS: NAME\nSUB: Abcdef7 1 d n Y\n", 0},
      {"POSTS: NAME\nSUB: Abcdefgh 1 d n Y\n", 3},
      {"POSTS: NAME\nSUB: 12 1 d n Y\n", 3},
      {"POSTS: NAME\nSUB: _chat 1 d n Y\n", 3},
      {"POSTS: NUMBER\nSUB: 12 1 d n Y\n", 0},
      {"POSTS: NAMES\n", 2},
      {"POSTS:NAME\n", 2},
      {"POSTS: \n", 2},
      {"POSTS: 1\n", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    EXPECT_EQ(WalkClean(std::string("; first\n") + c.lines), c.error_line == 0);
    if (c.error_line != 0) {
      EXPECT_EQ(OneErrorReport(sys_.Console()),
                "Error in FIDO.NET file Line " + std::to_string(c.error_line));
    }
  }
}

TEST_F(WalkTest, CharsetLinesGovernTheAreasAfterThemAndEveryWalkStartsAtCp437) {
  Config(
      "SUB: 1 1 a A Y\ncharset: utf-8\nFCHARSET: Latin-1  \nSUB: 2 1 b B Y\n"
      "CHARSET: ISO-8859-15\nFCHARSET: IBMPC\r\nMAIL: m\n");
  // Each area with the CHRS identifiers of its two sets.
  auto walk = [&] {
    std::vector<std::string> seen;
    test::StepWalk net_walk(rs_, now_, Pass::kExport);
    while (const std::optional<Area> a = net_walk.Next()) {
      seen.push_back(a->name + " " + a->wwiv_charset->chrs + " " + a->fido_charset->chrs);
    }
    return seen;
  };
  const std::vector<std::string> want = {"A CP437 CP437", "B UTF-8 LATIN-1", "Mail LATIN-9 CP437"};
  EXPECT_EQ(walk(), want);
  EXPECT_EQ(walk(), want);
  EXPECT_EQ(sys_.Console(), "");
}

TEST_F(WalkTest, CharsetValues) {
  struct Case {
    const char* line;
    bool clean;
  };
  const Case cases[] = {
      {"CHARSET: CP437\n", true},   {"CHARSET: cp866\n", true},    {"FCHARSET: UTF-8", true},
      {"CHARSET: +7_FIDO\n", true}, {"CHARSET: EBCDIC\n", false},  {"FCHARSET: \n", false},
      {"CHARSET:CP437\n", false},   {"CHARSET: CP437 2\n", false}, {"FCHARSET: LATIN-1x\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(WalkClean(c.line), c.clean);
    if (!c.clean) {
      EXPECT_EQ(OneErrorReport(sys_.Console()), "Error in FIDO.NET file Line 1");
    }
  }
}

TEST_F(WalkTest, BannerCut) {
  const std::string x79(79, 'x');
  const std::string x80(80, 'x');
  struct Case {
    std::string text;  // after "BANNER: "
    std::string want;
  };
  const Case cases[] = {
      {"\n", "\n"},
      {"Mixed Case\n", "Mixed Case\n"},
      {x79 + "\n", x79 + "\n"},
      {x80 + "\n", x80},
      {x80 + "yyyy\n", x80},
      // Colour pairs (byte 3 and the byte after it) are not counted.
      {"\x03"
       "1" +
           x79 + "\n",
       "\x03"
       "1" +
           x79 + "\n"},
      {"a\x03"
       "2" +
           x79 +
           "\x03"
           "3\n",
       "a\x03"
       "2" +
           x79},
      {x79 + "\x03"
             "\n",
       x79 + "\x03"
             "\n"},
      {"\x03"
       "\x03" +
           x80 + "z",
       "\x03"
       "\x03" +
           x80},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Config("BANNER: " + c.text);
    Walk(0);
    EXPECT_EQ(now_.banner, c.want);
  }
}

TEST_F(WalkTest, ErrorLinesEndTheWalkAtTheirLine) {
  const std::string bad[] = {
      "   \n",
      " ; indented comment\n",
      "NODE:5\n",
      "SUB:12 7 d n Y\n",
      "BANNER:x\n",
      "Nothing\n",
      "\rNODE: 1\n",
      "SUB: 12 7 dir name\n",
      "SUB: 12 7 dir \n",
      "SUB: 12\t7\td\tn\tY\n",
      std::string("NE\0TWORK: x\n", 12),
      // The export flag is Y or N, and nothing else follows it.
      "SUB: 12 7 dir name T\n",
      "SUB: 12 7 dir name x\n",
      "SUB: 12 7 dir name Yes\n",
      "SUB: 12 7 dir name No\n",
      "SUB: 12 7 dir name 1\n",
      "SUB: 12 7 dir name   \n",
      "SUB: 12 7 dir name \t\n",
      "SUB: 12 7 dir name Y and more\n",
      "SUB: 12 7 dir name N ;\n",
      "SUB: 12 7 dir name \"Y\"\n",
  };
  for (const std::string& line : bad) {
    SCOPED_TRACE(line);
    std::string text = "; comment\n\nSUB: 1 2 first F Y\n" + line;
    text += "SUB: 3 4 after A Y\n";
    sys_.ClearConsole();
    rs_.run_failed = false;
    Config(text);
    test::StepWalk walk(rs_, now_, Pass::kImport);
    const std::optional<Area> first = walk.Next();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->name, "F");
    EXPECT_FALSE(walk.Next());
    const std::string said = sys_.Console();
    EXPECT_EQ(OneErrorReport(said), "Error in FIDO.NET file Line 4");
    EXPECT_TRUE(walk.walk().stopped());
    EXPECT_TRUE(rs_.run_failed);
    EXPECT_FALSE(walk.Next());
    EXPECT_EQ(sys_.Console(), said);
  }
  // The last field missing at the end of the file.
  sys_.ClearConsole();
  EXPECT_FALSE(WalkClean("SUB: 12 7 dir name"));
  EXPECT_EQ(sys_.Console(),
            ErrorLine(1,
                      "the SUB: line lacks some of its five fields (only blanks separate "
                      "them)"));
}

TEST_F(WalkTest, BothPassesStopAtTheSameErrorLine) {
  Config("SUB: 1 1 a A Y\nbad\nSUB: 2 1 b B Y\n");
  EXPECT_EQ(Walk(0).size(), 1u);
  EXPECT_EQ(Walk(1, true).size(), 1u);
  // Said once for the run, with why.
  EXPECT_EQ(sys_.Console(), ErrorLine(2, "not a keyword line, a comment or a blank line"));
}

// Blanks and tabs after a value are not part of it, whatever the keyword.
TEST_F(WalkTest, BlanksAndTabsAfterAValueAreNoPartOfIt) {
  Config(
      "NETWORK: WWIVnet \t\nPOSTS: NAME\t\nCHARSET: UTF-8\t\nLOG: zantor.log 3\t\n"
      "TOSSER_WAIT: 5\t\nTOSSER_LOCK: /x.busy\t\nMAIL: netmail \t\n");
  test::StepWalk walk(rs_, now_, Pass::kImport);
  const std::optional<Area> mail = walk.Next();
  ASSERT_TRUE(mail);
  EXPECT_EQ(mail->path, "NETMAIL");
  EXPECT_EQ(std::string(mail->wwiv_charset->chrs), "UTF-8");
  EXPECT_FALSE(walk.Next());
  EXPECT_EQ(now_.network_name, "WWIVnet");
  EXPECT_EQ(now_.posts, PostsBy::kName);
  EXPECT_EQ(now_.log.where, "zantor.log");
  EXPECT_EQ(now_.log.level, 3);
  EXPECT_EQ(sys_.Console(), "");
  const TosserSettings tosser = ReadPlan(sys_, "/data").tosser();
  EXPECT_EQ(tosser.busy_file, "/x.busy");
  EXPECT_EQ(tosser.wait_seconds, 5);
  EXPECT_EQ(tosser.bad_line, 0);
}

// The tosser's settings are read for the whole run before any walk: the
// last of each wherever it stands, each value checked as the walk checks
// it, and a bad one named by the line number the walk gives it.
TEST_F(WalkTest, TosserSettingsAndTheirBadLines) {
  const std::string long_comment = ";" + std::string(300, 'c') + "\n";
  struct Case {
    std::string text;
    std::string busy_file;
    int64_t wait;
    int bad_line;
    int64_t settle = 10;
  };
  const Case cases[] = {
      {"NODE: 1\n", "", 60, 0},
      {"SETTLE_TIME: 0\n", "", 60, 0, 0},
      {"SETTLE_TIME: 30\nsettle_time: 20 \t\n", "", 60, 0, 20},
      {"SETTLE_TIME: 3601\n", "", 60, 1},
      {"SETTLE_TIME: -1\n", "", 60, 1},
      {"SETTLE_TIME: \n", "", 60, 1},
      {"TOSSER_LOCK: /a\nSUB: 1 1 d D Y\ntosser_lock: /b\n", "/b", 60, 0},
      {"TOSSER_WAIT: 0\n", "", 0, 0},
      {"TOSSER_WAIT: 3600\nTOSSER_WAIT:  +7\n", "", 7, 0},
      {"TOSSER_WAIT: 3601\n", "", 60, 1},
      {"TOSSER_WAIT: 40000\n", "", 60, 1},
      {"TOSSER_WAIT: -5\n", "", 60, 1},
      {"TOSSER_WAIT: 3x\n", "", 60, 1},
      {"TOSSER_LOCK: \t\n", "", 60, 1},
      // Below a line the walks stop at, and after a long comment and a
      // line a NUL ends: the walk's numbers.
      {"bad line\n" + long_comment + std::string("NO\0DE: 1\n", 9) + "TOSSER_WAIT: 9 s\n", "", 60,
       4},
      {"TOSSER_WAIT: " + std::string(200, '0') + "\n", "", 60, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 40));
    Config(c.text);
    const TosserSettings tosser = ReadPlan(sys_, "/data").tosser();
    EXPECT_EQ(tosser.busy_file, c.busy_file);
    EXPECT_EQ(tosser.wait_seconds, c.wait);
    EXPECT_EQ(tosser.settle_seconds, c.settle);
    EXPECT_EQ(tosser.bad_line, c.bad_line);
    EXPECT_EQ(tosser.bad_reason.empty(), c.bad_line == 0);
  }
}

// The packets' settings, like the tosser's, are the last of each line
// wherever it stands; a value that is none is a bad line, which the walks
// stop at too. The password is kept, but never in the lines the plan
// shows.
TEST_F(WalkTest, PacketSettingsAndTheirBadLines) {
  struct Case {
    std::string text;
    int bad_line;
    std::string uplink;  // "zone:net/node.point password" when one is read
    int64_t dupe_days = 30, packet_kib = 512, mailer_wait = 60;
  };
  const Case cases[] = {
      {"NODE: 1\n", 0, ""},
      {"UPLINK: 2:250/1\n", 0, "2:250/1.0 "},
      {"uplink: 2:250/1.3 SeCrEt \t\nUPLINK: 1:2/3  pw\n", 0, "1:2/3.0 pw"},
      {"UPLINK: 2:250/1 12345678\n", 0, "2:250/1.0 12345678"},
      {"UPLINK: 2:250/1 123456789\n", 1, ""},
      {"UPLINK: 2:250/1 pw more\n", 1, ""},
      {"UPLINK: 250/1\n", 1, ""},
      {"UPLINK: 2:250\n", 1, ""},
      {"UPLINK: 2:250/1x\n", 1, ""},
      {"UPLINK: \t\n", 1, ""},
      {"INBOUND: \n", 1, ""},
      {"OUTBOUND: \t\n", 1, ""},
      {"DUPE_DAYS: 1\nPACKET_SIZE: 16\nMAILER_WAIT: 0\n", 0, "", 1, 16, 0},
      {"DUPE_DAYS: 3650\nPACKET_SIZE: 65536\nMAILER_WAIT: 3600\n", 0, "", 3650, 65536, 3600},
      {"DUPE_DAYS: 0\n", 1, ""},
      {"DUPE_DAYS: 3651\n", 1, ""},
      {"PACKET_SIZE: 15\n", 1, ""},
      {"PACKET_SIZE: 65537\n", 1, ""},
      {"MAILER_WAIT: 3601\n", 1, ""},
      {"MAILER_WAIT: 5s\n", 1, ""},
      {"bad line\nDUPE_DAYS: x\n", 2, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Config(c.text);
    const Plan plan = ReadPlan(sys_, "/data");
    const PacketSettings& p = plan.packets();
    EXPECT_EQ(p.bad_line, c.bad_line);
    EXPECT_EQ(p.bad_reason.empty(), c.bad_line == 0);
    if (c.bad_line != 0) {
      // The walk stops there too, or at an error line above it.
      EXPECT_GE(plan.ImportFirst().stop_line, 1);
      EXPECT_LE(plan.ImportFirst().stop_line, c.bad_line);
      continue;
    }
    const std::string uplink = p.has_uplink
                                   ? Sprintf("%d:%d/%d.%d %s", p.uplink.zone, p.uplink.net,
                                             p.uplink.node, p.uplink.point, p.password.c_str())
                                   : "";
    EXPECT_EQ(uplink, c.uplink);
    EXPECT_EQ(p.dupe_days, c.dupe_days);
    EXPECT_EQ(p.packet_kib, c.packet_kib);
    EXPECT_EQ(p.mailer_wait_seconds, c.mailer_wait);
  }
  Config("INBOUND: /var/in \t\nOUTBOUND: Out/Bound\nUPLINK: 2:250/1 pw\n");
  const PacketSettings p = ReadPlan(sys_, "/data").packets();
  EXPECT_EQ(p.inbound, "/var/in");
  EXPECT_EQ(p.outbound, "Out/Bound");
  EXPECT_TRUE(p.complete());
}

TEST_F(WalkTest, UplinkPasswordIsNeverInTheLinesThePlanShows) {
  Config("NODE: 1\nUPLINK: 2:250/1 SeCrEt \nUPLINK: 2:250/1 SeCrEt and\n");
  const Plan plan = ReadPlan(sys_, "/data");
  EXPECT_EQ(plan.packets().password, "SeCrEt");
  EXPECT_EQ(plan.packets().bad_line, 3);
  EXPECT_EQ(plan.lines()[1], "UPLINK: 2:250/1 ******** ");
  EXPECT_EQ(plan.packets().bad_text, "UPLINK: 2:250/1 ********");
  EXPECT_EQ(plan.ImportFirst().stop_text, "UPLINK: 2:250/1 ********");
  for (const std::string& line : plan.lines()) EXPECT_EQ(line.find("SeCrEt"), std::string::npos);
}

// A directory of "-" makes an area one in packets, its name the tag.
TEST_F(WalkTest, DashDirectoryIsAnAreaInPackets) {
  Config("SUB: 12 1 - Fido_Chat Y\nSUB: 13 1 echo/x X N\nMAIL: -\nMAIL: netmail\n");
  const Plan plan = ReadPlan(sys_, "/data");
  const PassPlan& walk = plan.ImportFirst();
  ASSERT_EQ(walk.areas.size(), 4u);
  EXPECT_TRUE(walk.areas[0].in_packets);
  EXPECT_EQ(walk.areas[0].name, "FIDO_CHAT");
  EXPECT_FALSE(walk.areas[1].in_packets);
  EXPECT_TRUE(walk.areas[2].in_packets);
  EXPECT_TRUE(MailArea(walk.areas[2]));
  EXPECT_FALSE(walk.areas[3].in_packets);
}

TEST_F(WalkTest, LongLinesAreReadWhole) {
  const std::string c158 = ";" + std::string(157, 'c');
  const std::string c159 = ";" + std::string(158, 'c');
  const std::string long_comment = ";" + std::string(10000, 'c');
  // 158 characters and the newline are one line.
  EXPECT_TRUE(WalkClean(c158 + "\nNODE: 1\n"));
  EXPECT_EQ(now_.gateway_node, 1);
  // A longer comment stays one comment, however long: its tail is never
  // configuration.
  EXPECT_TRUE(WalkClean(c159 + "SUB: 99 1 /some/dir EVIL Y\nNODE: 77\n"));
  EXPECT_EQ(now_.gateway_node, 77);
  Config(long_comment + "SUB: 99 1 /some/dir EVIL Y\r\nNODE: 3\n");
  EXPECT_TRUE(Walk(0).empty());
  EXPECT_EQ(sys_.Console(), "");
  // A long line that is no comment is one error line, under its own number.
  for (const std::string& line :
       {"NETWORK: " + std::string(150, 'n'), "SUB: 1 1 d " + std::string(200, 'n') + " Y"}) {
    SCOPED_TRACE(line.substr(0, 12));
    Config("; one\n; two\n" + line + "\nNODE: 5\n");
    sys_.ClearConsole();
    EXPECT_TRUE(Walk(0).empty());
    EXPECT_EQ(OneErrorReport(sys_.Console()), "Error in FIDO.NET file Line 3");
  }
}

TEST_F(WalkTest, ValuesLongerThanTheirFieldAreErrorLines) {
  const std::string d80(80, 'd');
  const std::string n39(39, 'n');
  struct Case {
    std::string line;
    int pass;
    bool ok;
  };
  const Case cases[] = {
      {"SUB: 1 1 " + d80 + " N Y\n", 0, true},
      {"SUB: 1 1 " + d80 + "d N Y\n", 0, false},
      {"SUB: 1 1 d " + n39 + " Y\n", 0, true},
      {"SUB: 1 1 d " + n39 + "n Y\n", 0, false},
      {"MAIL: " + d80 + "\n", 0, true},
      {"MAIL: " + d80 + "d\n", 0, false},
      {"NETWORK: 1234567890\n", 0, true},
      {"NETWORK: 12345678901\n", 0, false},
      {"IN_ALIAS: " + std::string(36, 'a') + "=" + std::string(36, 'r') + "\n", 0, true},
      {"IN_ALIAS: " + std::string(37, 'a') + "=r\n", 0, false},
      {"IN_ALIAS: a=" + std::string(37, 'r') + "\n", 0, false},
      {"OUT_ALIAS: " + std::string(36, 'a') + "=" + std::string(35, 'r') + "\n", 1, true},
      {"OUT_ALIAS: a=" + std::string(36, 'r') + "\n", 1, false},
      {"OUT_ALIAS: " + std::string(37, 'a') + "=r\n", 1, false},
      // No blank after the colon.
      {"IN_ALIAS:NAME=x\n", 0, false},
      {"OUT_ALIAS:=x\n", 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    sys_.ClearConsole();
    EXPECT_EQ(WalkClean(c.line + "SUB: 1 1 after A Y\n", c.pass), c.ok);
    if (!c.ok) {
      EXPECT_EQ(OneErrorReport(sys_.Console()), "Error in FIDO.NET file Line 1");
      EXPECT_EQ(now_.network_name, "");
      EXPECT_TRUE(found_.empty());
      EXPECT_TRUE(now_.aliases->empty());
    }
  }
}

TEST_F(WalkTest, NewWalkResetsItsOwnStateAndKeepsRunWideSettings) {
  Config(
      "SUB: 1 1 early E Y\nNODE: 5\nFZONE: 2\nFNET: 3\nFNODE: 4\nCOORDINATOR: 9\n"
      "NETWORK: Net\nLOCAL: 7\nBANNER: b\nIN_ALIAS: X=Y\nOUT_ALIAS: N1 U1=Z\nMAIL: m\n");
  {
    test::StepWalk walk(rs_, now_, Pass::kImport);
    ASSERT_TRUE(walk.Next());
    EXPECT_EQ(now_.gateway_node, 0);
    ASSERT_TRUE(walk.Next());
    EXPECT_EQ(now_.aliases->size(), 1u);
    EXPECT_FALSE(walk.Next());
  }

  test::StepWalk export_walk(rs_, now_, Pass::kExport, true);
  EXPECT_EQ(export_walk.walk().pass, Pass::kExport);
  EXPECT_EQ(now_.local_node, 0);
  EXPECT_EQ(now_.banner, "");
  EXPECT_TRUE(now_.aliases->empty());
  EXPECT_EQ(export_walk.walk().stop_line, 0);
  EXPECT_FALSE(export_walk.walk().stopped());
  // The area before the settings sees what the first walk read.
  const std::optional<Area> early = export_walk.Next();
  ASSERT_TRUE(early);
  EXPECT_EQ(early->name, "E");
  EXPECT_EQ(now_.gateway_node, 5);
  EXPECT_EQ(now_.fido_zone, 2);
  EXPECT_EQ(now_.fido_net, 3);
  EXPECT_EQ(now_.fido_node, 4);
  EXPECT_EQ(now_.coordinator_node, 9);
  EXPECT_EQ(now_.network_name, "Net");
  EXPECT_EQ(now_.local_node, 0);
}

TEST_F(WalkTest, FileWithoutAreasYieldsNoneAndKeepsItsSettings) {
  Config("; settings only\nNODE: 3\r\nLOCAL: 4\n\x1aSUB: 1 1 after Z Y\n");
  test::StepWalk walk(rs_, now_, Pass::kImport);
  EXPECT_FALSE(walk.Next());
  EXPECT_EQ(now_.gateway_node, 3);
  EXPECT_EQ(now_.local_node, 4);
  EXPECT_FALSE(walk.walk().stopped());
  EXPECT_EQ(sys_.Console(), "");
}

TEST_F(WalkTest, MissingFileIsFatal) {
  rs_.data_path = "/data";
  sys_.AddDir("/data");
  try {
    test::StepWalk walk(rs_, now_, Pass::kImport);
    FAIL() << "no FatalError";
  } catch (const FatalError& e) {
    EXPECT_EQ(e.message(), "Can't Find /data/FIDO.NET\n");
    EXPECT_EQ(e.status(), 255);
  }
  // Any letter case of the name is the file.
  sys_.AddFile("/data/fido.net", "NODE: 8\n");
  Walk(0);
  EXPECT_EQ(now_.gateway_node, 8);
}

TEST(WalkFaults, FailedReadEndsTheWalkAsAnError) {
  // A read call that fails, or the positioning before it: either way the
  // walk has not met the end of the file.
  for (Op op : {Op::kRead, Op::kSeek}) {
    SCOPED_TRACE(OpName(op));
    MemoryPlatform base;
    std::string text;
    for (int i = 0; i < 5000; ++i) text += "SUB: 1 1 dir AREA Y\n";
    base.AddFile("/d/FIDO.NET", text);
    FaultPlatform sys(base);
    RunState rs(sys);
    Settings now;
    rs.data_path = "/d";
    // FIDO.NET is read once, before the walk: its second read fails.
    sys.FailNthOf(op, 2);
    test::StepWalk walk(rs, now, Pass::kExport);
    ASSERT_TRUE(walk.Next());
    int areas = 1;
    while (walk.Next()) ++areas;
    EXPECT_LT(areas, 5000);
    EXPECT_TRUE(walk.walk().stopped());
    EXPECT_TRUE(rs.run_failed);
    EXPECT_EQ(base.Console(), "Can't read /d/FIDO.NET\n");
  }
}

}  // namespace
}  // namespace zantor
