// The cases where a run once did nothing and said nothing: each now gives
// one warning in the run (console) and the same one in zantor-dump's check
// of FIDO.NET; and the values that are none, which both reject as bad
// lines. Both binaries run on a small data path in a temporary directory.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/dump/dump_helpers.h"
#include "tests/support/support.h"

namespace zantor::test {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

// Runs zantor-dump and the gateway over the same small data path and looks for one expected
// sentence in both outputs. Each row of a table gives the text of FIDO.NET and the files to lay
// beside it; the test builds a fresh temporary directory from the row, runs the dump first, while
// the directory is still as laid out, and then the gateway. A second table runs the dump alone and
// checks when the upper-case warning appears and when it stays away. Expected texts carry line
// numbers, so they depend on how many settings lines stand above the area line.
struct SilentCase {
  const char* name;
  std::string settings;  // FIDO.NET lines before the areas
  std::string areas;
  std::string packet;  // the name of an outbound packet left in the data path, or ""
  std::string warning;
  std::vector<std::string> echo_files = {};  // stored messages left in echo/
};

const std::string kHome = "NODE: 2\nLOCAL: 1\nFZONE: 1\nFNET: 100\nFNODE: 5\nCOORDINATOR: 1\n";
const std::string kEcho = "SUB: 12 1 echo ECHO Y\n";

// The warning of a row is the run's full text after "Warning: ", with its "FIDO.NET: " or
// "FIDO.NET line N: " in front. Coordinator 77 and host 88 count as not listed because the test
// writes a BBSDATA.NET that holds node 1 alone.
std::vector<SilentCase> SilentCases() {
  return {
      {"missing directory", kHome, "SUB: 12 1 echo/gone GONE Y\n", "",
       "FIDO.NET line 7: the directory echo/gone does not exist: the area is passed over"},
      {"packet under another node",
       "NODE: 3\nLOCAL: 1\nFZONE: 1\nFNET: 100\nFNODE: 5\n"
       "COORDINATOR: 1\n",
       kEcho, "s2.net",
       "FIDO.NET: there is no s3.NET for NODE: 3, but s2.net is there: nothing is exported"},
      {"NODE: equal to LOCAL:",
       "NODE: 1\nLOCAL: 1\nFZONE: 1\nFNET: 100\nFNODE: 5\n"
       "COORDINATOR: 1\n",
       kEcho, "",
       "FIDO.NET line 7: NODE: and LOCAL: are both 1 here: the gateway's own node must differ "
       "from the local WWIV system's"},
      {"no FNODE:", "NODE: 2\nLOCAL: 1\nFZONE: 1\nFNET: 100\nCOORDINATOR: 1\n", kEcho, "",
       "FIDO.NET: there is no FNODE: line"},
      {"zero FNODE:", "NODE: 2\nLOCAL: 1\nFZONE: 1\nFNET: 100\nFNODE: 0\nCOORDINATOR: 1\n", kEcho,
       "",
       "FIDO.NET: the gateway's FidoNet address is 1:100/0: FZONE:, FNET: and FNODE: should name "
       "the address the tosser uses"},
      {"coordinator not listed",
       "NODE: 2\nLOCAL: 1\nFZONE: 1\nFNET: 100\nFNODE: 5\n"
       "COORDINATOR: 77\n",
       kEcho, "",
       "FIDO.NET: the coordinator 77 is not in BBSDATA.NET: the weekly report cannot reach it"},
      {"host not listed", kHome, "SUB: 12 88 echo ECHO Y\n", "",
       "FIDO.NET line 7: the sub's host 88 is not in BBSDATA.NET"},
      {"upper-case names in an exported area",
       kHome,
       kEcho,
       "",
       "FIDO.NET line 7: the messages in echo are named in upper case (2.MSG), so the files "
       "exported there are too: a tosser that opens only lower-case <n>.msg names (hpt, "
       "crashmail) does not see them",
       {"1.MSG", "2.MSG"}},
  };
}

TEST(CheckAgreement, EachSilentCaseWarnsOnceInTheRunAndInZantorDump) {
  for (const SilentCase& c : SilentCases()) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    fs::create_directory(dir / "echo");
    WriteFile(dir / "FIDO.NET", c.settings + c.areas);
    WriteFile(dir / "BBSDATA.NET", NodeRecord(1, "555-0001", "Home BBS"));
    if (!c.packet.empty()) WriteFile(dir / c.packet, "");
    for (const std::string& name : c.echo_files)
      WriteFile(dir / ("echo/" + name), StoredMsg().Build());

    const ProgramResult dump = RunDump({"--json", "FIDO.NET"}, dir.str());
    const Json doc = Json::parse(dump.out);
    bool listed = false;
    for (const Json& w : doc["warnings"]) {
      const std::string where =
          w["line"].is_null() ? "FIDO.NET: " : "FIDO.NET line " + w["line"].dump() + ": ";
      if (where + w["warning"].get<std::string>() == c.warning) {
        listed = true;
        EXPECT_TRUE(w["run_warns"].get<bool>());
      }
    }
    EXPECT_TRUE(listed) << dump.out;

    const RunResult run = RunZantor({dir.str()}, dir.str());
    const std::string line = "Warning: " + c.warning + "\n";
    const size_t at = run.out.find(line);
    EXPECT_NE(at, std::string::npos) << run.out;
    // The first and the last place found are the same when the line is printed once. They are also
    // the same when it is missing, so the check above is needed too.
    EXPECT_EQ(at, run.out.rfind(line)) << run.out;
  }
}

// The export follows the case of an area's highest numbered file; only
// where that makes upper-case names in an area it exports to is there a
// warning.
TEST(CheckAgreement, UpperCaseWarningOnlyWhereTheExportWritesUpperCase) {
  struct Case {
    const char* name;
    std::string area;
    std::vector<std::string> files;
    bool warns;
  };
  // The pairs with mixed names turn on the highest number: 1.msg with 3.MSG warns, 1.MSG with
  // 3.msg does not. README.MSG has no number and does not count.
  const Case cases[] = {
      {"all upper case", kEcho, {"1.MSG", "2.MSG"}, true},
      {"highest upper case", kEcho, {"1.msg", "3.MSG"}, true},
      {"mail area", "MAIL: echo\n", {"4.MSG"}, true},
      {"all lower case", kEcho, {"1.msg", "2.msg"}, false},
      {"highest lower case", kEcho, {"1.MSG", "3.msg"}, false},
      {"empty", kEcho, {}, false},
      {"unnumbered only", kEcho, {"README.MSG"}, false},
      {"not exported", "SUB: 12 1 echo ECHO N\n", {"1.MSG"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    fs::create_directory(dir / "echo");
    WriteFile(dir / "FIDO.NET", kHome + c.area);
    WriteFile(dir / "BBSDATA.NET", NodeRecord(1, "555-0001", "Home BBS"));
    for (const std::string& name : c.files) WriteFile(dir / ("echo/" + name), StoredMsg().Build());
    const ProgramResult dump = RunDump({"--json", "FIDO.NET"}, dir.str());
    const Json doc = Json::parse(dump.out);
    bool warned = false;
    for (const Json& w : doc["warnings"]) {
      // A hit is kept through the rest of the loop, whatever warnings follow it.
      warned = warned || w["warning"].get<std::string>().find("upper case") != std::string::npos;
    }
    EXPECT_EQ(warned, c.warns) << dump.out;
  }
}

// A value that is none, for each keyword that takes one: the run stops at
// its line (the areas below it untouched, no message dropped or kept in
// DEAD.NET, exit 255) and zantor-dump rejects the same line.
TEST(CheckAgreement, EachBadValueIsABadLineInTheRunAndInZantorDump) {
  const std::string bad_lines[] = {
      "SUB: 12 1 echo ECHO T",
      "SUB: 12 1 echo ECHO Yes",
      "SUB: 12 1 echo ECHO N and more",
      "SUB: 12 1 echo ECHO \t",
      "SUB: 12x 1 echo ECHO Y",
      "SUB: 12 -1 echo ECHO Y",
      "NODE: 2x",
      "LOCAL: 70000",
      "FZONE: -1",
      "FNET: 99999",
      "FNODE: \t",
      "COORDINATOR: 1 2",
      "NETWORK: 12345678901",
      "MAIL: \t",
      "POSTS: NAMES",
      "CHARSET: EBCDIC",
      "FCHARSET: ",
      "LOG: zantor.log 7",
      "BANNER:x",
      "TOSSER_LOCK: \t ",
      "TOSSER_WAIT: 40000",
      "TOSSER_WAIT: -5",
      "TOSSER_WAIT: 3x",
      "TOSSER_WAIT: 3601",
      "SETTLE_TIME: 1e3",
      "INBOUND: \t",
      "UPLINK: 250/1",
      "UPLINK: 2:250/1 123456789",
      "UPLINK: 2:250/1 pass word",
      "DUPE_DAYS: 0",
      "PACKET_SIZE: 65537",
      "MAILER_WAIT: -1",
  };
  PacketMsg post;
  post.to_system = 2;
  post.from_system = 1;
  post.from_user = 1;
  post.minor_type = 12;
  post.text = WwivText("Title", "SYSOP #1", "date", "Body\r\n");
  for (const std::string& bad : bad_lines) {
    SCOPED_TRACE(bad);
    TempDir dir;
    fs::create_directory(dir / "echo");
    WriteFile(dir / "FIDO.NET", kHome + bad + "\n" + kEcho);
    WriteFile(dir / "BBSDATA.NET", NodeRecord(1, "555-0001", "Home BBS"));
    WriteFile(dir / "s2.NET", post.Build());

    const ProgramResult dump = RunDump({"--json", "FIDO.NET"}, dir.str());
    EXPECT_EQ(dump.status, 1);
    const Json doc = Json::parse(dump.out);
    ASSERT_EQ(doc["rejected"].size(), 1u) << dump.out;
    const Json& rejected = doc["rejected"][0];
    EXPECT_EQ(rejected["line"], 7);
    const std::string reason = rejected["reason"].get<std::string>();
    EXPECT_FALSE(reason.empty());
    // The run gives the checker's reason under the line.
    const std::string said = "Error in FIDO.NET file Line 7\n  " + reason +
                             "\n  zantor-dump FIDO.NET shows the whole file\n";
    EXPECT_EQ(rejected["prints"], said);

    const RunResult run = RunZantor({dir.str()}, dir.str());
    EXPECT_EQ(run.status, 255);
    EXPECT_NE(run.out.find(said), std::string::npos) << run.out;
    EXPECT_EQ(ReadFile(dir / "s2.NET"), post.Build());
    EXPECT_TRUE(ListDir(dir / "echo").empty());
    EXPECT_FALSE(Exists(dir / "DEAD.NET"));
  }
}

// A bad tosser line stops the run before anything else, wherever it
// stands; zantor-dump lists it beside the line the walks stop at.
TEST(CheckAgreement, BadTosserLineBelowAnErrorLineStopsTheRunBeforeAnything) {
  TempDir dir;
  fs::create_directory(dir / "echo");
  WriteFile(dir / "echo/1.msg", StoredMsg().Build());
  WriteFile(dir / "FIDO.NET",
            kHome + kEcho + "BAD LINE\nTOSSER_LOCK: " + (dir / "busy") + "\t\nTOSSER_WAIT: 3x\n");
  WriteFile(dir / "BBSDATA.NET", NodeRecord(1, "555-0001", "Home BBS"));
  const ProgramResult dump = RunDump({"--json", "FIDO.NET"}, dir.str());
  const Json doc = Json::parse(dump.out);
  ASSERT_EQ(doc["rejected"].size(), 2u) << dump.out;
  EXPECT_EQ(doc["rejected"][0]["line"], 8);
  EXPECT_EQ(doc["rejected"][0]["effect"],
            "no pass gets here: the run ends before either pass at line 10");
  EXPECT_EQ(doc["rejected"][1]["line"], 10);
  EXPECT_EQ(doc["rejected"][1]["text"], "TOSSER_WAIT: 3x");
  EXPECT_EQ(doc["rejected"][1]["passes"], Json::array());
  const std::string said = "Error in FIDO.NET file Line 10\n  " +
                           doc["rejected"][1]["reason"].get<std::string>() +
                           "\n  zantor-dump FIDO.NET shows the whole file\n";
  EXPECT_EQ(doc["rejected"][1]["prints"], said);

  const RunResult run = RunZantor({dir.str()}, dir.str());
  EXPECT_EQ(run.status, 255);
  EXPECT_NE(run.out.find(said), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("Importing"), std::string::npos) << run.out;
  EXPECT_EQ(ReadFile(dir / "echo/1.msg"), StoredMsg().Build());
  EXPECT_FALSE(Exists(dir / "busy"));
}

// TOSSER_LOCK: with a tab after the file names that file: the run waits
// for the tosser's busy file under its own name.
TEST(CheckAgreement, TosserLockWithATrailingTabNamesTheFileWithoutIt) {
  TempDir dir;
  fs::create_directory(dir / "echo");
  WriteFile(dir / "busy", "tosser\n");
  WriteFile(dir / "FIDO.NET",
            kHome + kEcho + "TOSSER_LOCK: " + (dir / "busy") + "\t \nTOSSER_WAIT: 0\n");
  WriteFile(dir / "BBSDATA.NET", NodeRecord(1, "555-0001", "Home BBS"));
  const RunResult run = RunZantor({dir.str()}, dir.str());
  EXPECT_EQ(run.status, 4) << run.out;
  EXPECT_EQ(ReadFile(dir / "busy"), "tosser\n");
  EXPECT_EQ(RunDump({"FIDO.NET"}, dir.str()).status, 0);
}

// An area whose directory is not there (or is a file) is passed over, as
// zantor-dump FIDO.NET says, in the same words: a warning naming the
// directory as written, its messages kept unmarked in the packet, the other
// areas exported, exit status 0. Once the directory is made, the next run
// exports them.
TEST(CheckAgreement, AreaWithoutItsDirectoryIsPassedOverAndKeepsItsMessages) {
  auto post = [](uint16_t sub, const std::string& title) {
    PacketMsg m;
    m.to_system = 2;
    m.from_system = 1;
    m.from_user = 1;
    m.minor_type = sub;
    m.text = WwivText(title, "SYSOP #1", "date", "Body\r\n");
    return m.Build();
  };
  for (bool is_file : {false, true}) {
    SCOPED_TRACE(is_file ? "a file" : "missing");
    TempDir dir;
    fs::create_directory(dir / "talk");
    if (is_file) WriteFile(dir / "echo", "x");
    WriteFile(dir / "FIDO.NET", kHome + kEcho + "SUB: 14 1 talk TALK Y\n");
    WriteFile(dir / "BBSDATA.NET", NodeRecord(1, "555-0001", "Home BBS"));
    const std::string a = post(12, "A"), talk = post(14, "T"), b = post(12, "B");
    WriteFile(dir / "s2.NET", a + talk + b);

    const ProgramResult check = RunDump({"--json", "FIDO.NET"}, dir.str());
    EXPECT_EQ(check.status, 0);
    const Json doc = Json::parse(check.out);
    ASSERT_FALSE(doc["warnings"].empty()) << check.out;
    const Json& w = doc["warnings"][0];
    EXPECT_EQ(w["line"], 7);
    EXPECT_EQ(w["warning"], is_file ? "echo names a file, not a directory: the area is passed over"
                                    : "the directory echo does not exist: the area is passed over");

    RunResult r = RunZantor({".", "/F"}, dir.str());
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("Warning: FIDO.NET line " + std::to_string(w["line"].get<int>()) + ": " +
                         w["warning"].get<std::string>() + "\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("FIDO.NET line 7: the area is passed over; 2 Messages stay in "
                         "./s2.NET\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("ECHO"), std::string::npos) << r.out;
    EXPECT_EQ(ListDir(dir / "talk").size(), 1u);
    std::string kept = a + talk + b;
    kept.replace(a.size() + 8, 2, "\xFF\xFF");
    EXPECT_EQ(ReadFile(dir / "s2.NET"), kept);
    EXPECT_FALSE(Exists(dir / "DEAD.NET"));

    fs::remove(dir / "echo");
    fs::create_directory(dir / "echo");
    r = RunZantor({".", "/F"}, dir.str());
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(ListDir(dir / "echo").size(), 2u);
    EXPECT_EQ(ReadFile(dir / "s2.NET"), "");
  }
}

// Areas in packets beside areas of stored messages: the stored messages
// are imported and exported as ever, the posts of a sub in packets stay in
// the packet, and nothing is made for the "-" directory. The uplink's
// password is in no line the run or zantor-dump writes, nor in the log.
TEST(CheckAgreement, AreasInPacketsLeaveStoredMessageAreasAsTheyWere) {
  TempDir dir;
  fs::create_directory(dir / "echo");
  fs::create_directory(dir / "in");
  fs::create_directory(dir / "out");
  WriteFile(dir / "echo/2.msg", StoredMsg().Build());
  WriteFile(dir / "FIDO.NET", kHome + "LOG: zantor.log 3\nINBOUND: in\nOUTBOUND: out\n" +
                                  "UPLINK: 2:250/1 SeCrEt\n" + kEcho +
                                  "SUB: 14 1 - FIDO_CHAT Y\nMAIL: -\n");
  WriteFile(dir / "BBSDATA.NET", NodeRecord(1, "555-0001", "Home BBS"));
  PacketMsg m;
  m.to_system = 2;
  m.from_system = 1;
  m.from_user = 1;
  m.minor_type = 14;
  m.text = WwivText("T", "SYSOP #1", "date", "Body\r\n");
  WriteFile(dir / "s2.NET", m.Build());

  const ProgramResult text = RunDump({"FIDO.NET"}, dir.str());
  const ProgramResult json = RunDump({"--json", "FIDO.NET"}, dir.str());
  EXPECT_EQ(json.status, 0) << json.out;
  EXPECT_EQ(Json::parse(json.out)["warnings"], Json::array()) << json.out;
  // The uplink is in another zone: its outbound is beside the gateway's.
  fs::create_directory(dir / "out.002");
  const RunResult run = RunZantor({"."}, dir.str());
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_NE(run.out.find("1 Messages"), std::string::npos) << run.out;
  EXPECT_EQ(ReadFile(dir / "s2.NET"), "");
  EXPECT_FALSE(Exists(dir / "-"));
  EXPECT_FALSE(Exists(dir / "DEAD.NET"));
  EXPECT_TRUE(ListDir(dir / "in").empty());
  EXPECT_TRUE(ListDir(dir / "out").empty());
  const std::vector<std::string> outbound = ListDir(dir / "out.002");
  ASSERT_EQ(outbound.size(), 2u);
  EXPECT_EQ(outbound[0], "00fa0001.flo");
  for (const std::string& said : {text.out, json.out, run.out, ReadFile(dir / "zantor.log")}) {
    EXPECT_EQ(said.find("SeCrEt"), std::string::npos) << said;
  }
}

}  // namespace
}  // namespace zantor::test
