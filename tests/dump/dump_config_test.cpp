// zantor-dump on FIDO.NET: the sample system as both passes see it, then a
// table of broken configurations, each showing the line it stops on or the
// warning it needs, in text and JSON, and checked against what the gateway
// itself does with the same file. The check never changes a file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>

#include "tests/doubles/fault_platform.h"
#include "tests/doubles/memory_platform.h"
#include "tests/dump/dump_helpers.h"
#include "tests/support/support.h"
#include "tools/dump/dump.h"

namespace zantor::test {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

// Every file and directory under `dir`: its bytes, modification time and
// mode, so a test can tell that nothing at all was changed.
std::map<std::string, std::string> Snapshot(const std::string& dir) {
  // The map is keyed by path, so two snapshots compare equal whatever order the directory iterator
  // gives, and an added or removed entry makes them differ just as a changed one does.
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    struct stat st {};
    stat(e.path().c_str(), &st);
    // Nanoseconds tell a file rewritten with the same bytes from one left alone, and st_mode
    // carries the file type besides the permissions. A directory has no bytes to add, but its
    // modification time moves when an entry in it is created, removed or renamed.
    std::string state = std::to_string(st.st_mtim.tv_sec) + "." +
                        std::to_string(st.st_mtim.tv_nsec) + " " + std::to_string(st.st_mode);
    if (e.is_regular_file()) state += " " + ReadFile(e.path());
    files[e.path().string()] = state;
  }
  return files;
}

// A control byte as the listing shows it: a tab is "^I".
std::string Caret(const std::string& text) {
  std::string out;
  for (char c : text) {
    // char may be signed, and without the cast a byte such as 0xE9 would then be negative and pass
    // for a control byte. Bytes from 0x7F up go through unchanged.
    if (static_cast<unsigned char>(c) < 0x20) {
      out += '^';
      // A tab is 0x09, and 0x09 + 0x40 = 0x49 is 'I', which gives "^I"; a newline, 0x0A, becomes
      // "^J" the same way.
      out += static_cast<char>(c + 0x40);
    } else {
      out += c;
    }
  }
  return out;
}

// The --json document of FIDO.NET in `dir`, read from there: relative area
// directories are taken from the current directory, as the gateway takes
// them.
Json ConfigJson(const TempDir& dir, int& status) {
  // parse() throws when the output is not one JSON document, which fails the calling test. The
  // exit status is handed back for the caller to check.
  const ProgramResult r = RunDump({"--json", "FIDO.NET"}, dir.str());
  status = r.status;
  return Json::parse(r.out);
}

TEST(DumpConfig, SampleSystemShowsBothPassesAndChangesNothing) {
  TempDir dir;
  // Both runs work on a copy in the temporary directory. The snapshot must wait until the copy is
  // complete, or the copying itself would count as a change.
  fs::copy(std::string(ZANTOR_SOURCE_DIR) + "/examples", dir.path(), fs::copy_options::recursive);
  const auto before = Snapshot(dir.str());
  const ProgramResult r = RunDump({"FIDO.NET"}, dir.str());
  EXPECT_EQ(r.status, 0);
  const std::string settings =
      "    LocalNode    1\n"
      "    MyNode       2\n"
      "    address      1:100/5\n"
      "    NetString    WWIVnet\n"
      "    Banner       Gated by Zantor 1.00^J\n"
      "    charsets     WWIV CP437, FidoNet without CHRS CP437\n";
  // The WWIV_CHAT block is the same in both passes, so it is used twice below. The directory is
  // listed in capitals and then as resolved to the name on disk, here the lower-case
  // echo/wwivchat.
  const std::string chat =
      "  Line 33: SUB: 12 1 echo/wwivchat WWIV_CHAT Y\n"
      "    area         WWIV_CHAT\n"
      "    sub_type     12\n"
      "    host_system  1\n"
      "    exported     yes\n" +
      settings +
      "    directory    ECHO/WWIVCHAT\n"
      "    resolved     echo/wwivchat\n"
      "    state        directory, writable, 1 *.MSG file, highest number 1\n";
  const std::string mail =
      "  Line 37: MAIL: netmail\n"
      "    area         Mail\n"
      "    sub_type     0\n"
      "    host_system  1\n"
      "    exported     yes\n" +
      settings +
      "    directory    NETMAIL\n"
      "    resolved     netmail\n"
      "    state        directory, writable, 2 *.MSG files, highest number 2\n";
  // The import pass lists three areas and the export pass two, since the DOS_TALK line ends in N
  // and the area is shown as not exported. The comparison covers the whole output, so a new
  // run-wide setting or a changed default, such as the 60 seconds of TOSSER_WAIT:, fails here.
  EXPECT_EQ(r.out,
            "FIDO.NET: Zantor configuration, 1291 bytes\n"
            "Read as a run without a switch reads it: the import pass, then the export pass.\n"
            "Relative directories are taken from the current directory, as the gateway takes "
            "them.\n"
            "\n"
            "Import pass: 3 areas, to the end of the file\n" +
                chat +
                "  Line 34: SUB: 14 1 echo/dostalk DOS_TALK N\n"
                "    area         DOS_TALK\n"
                "    sub_type     14\n"
                "    host_system  1\n"
                "    exported     no\n" +
                settings +
                "    directory    ECHO/DOSTALK\n"
                "    resolved     echo/dostalk\n"
                "    state        directory, writable, 1 *.MSG file, highest number 1\n" +
                mail +
                "  IN_ALIAS: table: 1 entry\n"
                "    \"SYSOP\" -> \"N1 U1\"\n"
                "\n"
                "Export pass: 2 areas, to the end of the file\n" +
                chat + mail +
                "  OUT_ALIAS: table: 1 entry\n"
                "    \"N1 U1\" -> \"Sysop Smith\"\n"
                "\n"
                "COORDINATOR: 1 at the end of the run\n"
                "\n"
                "For the whole run:\n"
                "    LOG:         (none: the run keeps no log)\n"
                "    TOSSER_LOCK: (none: the run does not wait for a tosser)\n"
                "    TOSSER_WAIT: 60 seconds\n"
                "    SETTLE_TIME: 10 seconds\n"
                "    INBOUND:     (none: no packet is imported)\n"
                "    OUTBOUND:    (none: no packet is exported)\n"
                "    UPLINK:      (none)\n"
                "    DUPE_DAYS:   30 days\n"
                "    PACKET_SIZE: 512 KiB\n"
                "    MAILER_WAIT: 60 seconds\n"
                "\n"
                "Rejected lines: none\n"
                "\n"
                "Warnings: none\n");

  int status = -1;
  const Json doc = ConfigJson(dir, status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(doc["kind"], "config");
  const Json& im = doc["passes"][0];
  const Json& ex = doc["passes"][1];
  // ASSERT, because the lines below index into these arrays, and indexing a const Json array past
  // its end is undefined.
  ASSERT_EQ(im["areas"].size(), 3u);
  ASSERT_EQ(ex["areas"].size(), 2u);
  const Json& area = ex["areas"][0];
  EXPECT_EQ(area["line"], 33);
  EXPECT_EQ(area["text"], "SUB: 12 1 echo/wwivchat WWIV_CHAT Y");
  EXPECT_EQ(area["area"], "WWIV_CHAT");
  EXPECT_EQ(area["sub_type"], 12);
  EXPECT_EQ(area["host_system"], 1);
  EXPECT_EQ(area["exported"], true);
  EXPECT_EQ(area["LocalNode"], 1);
  EXPECT_EQ(area["MyNode"], 2);
  EXPECT_EQ(area["FidoZone"], 1);
  EXPECT_EQ(area["FidoNet"], 100);
  EXPECT_EQ(area["FidoNode"], 5);
  EXPECT_EQ(area["NetString"], "WWIVnet");
  EXPECT_EQ(area["Banner"], "Gated by Zantor 1.00\n");
  EXPECT_EQ(area["CHARSET"], "CP437");
  EXPECT_EQ(area["FCHARSET"], "CP437");
  EXPECT_EQ(area["Path"], "ECHO/WWIVCHAT");
  // ordered_json keeps its keys in insertion order and compares them in that order, so this fixes
  // the order of the keys as well as their values.
  EXPECT_EQ(area["directory"], Json::parse(R"({"resolved": "echo/wwivchat", "exists": true,
      "is_directory": true, "writable": true, "messages": 1, "highest": 1})"));
  EXPECT_EQ(im["areas"][2]["area"], "Mail");
  EXPECT_EQ(im["aliases"], Json::parse(R"([{"name": "SYSOP", "replacement": "N1 U1"}])"));
  EXPECT_EQ(ex["aliases"], Json::parse(R"([{"name": "N1 U1", "replacement": "Sysop Smith"}])"));
  EXPECT_TRUE(im["stop"].is_null());
  EXPECT_TRUE(ex["stop"].is_null());
  EXPECT_EQ(doc["CNode"], 1);
  EXPECT_EQ(doc["rejected"], Json::array());
  EXPECT_EQ(doc["warnings"], Json::array());
  // The walk was lent a platform that refuses changes, and asked for none.
  EXPECT_EQ(doc["refused_changes"], 0);
  EXPECT_EQ(Snapshot(dir.str()), before);
}

// The sample's settings, areas over echo/, talk/ and netmail/, which exist.
std::string Config(const std::string& areas, const std::string& coordinator = "1") {
  return "NODE: 2\nLOCAL: 1\nFZONE: 1\nFNET: 100\nFNODE: 5\nCOORDINATOR: " + coordinator + "\n" +
         areas;
}

// What the check must say of one line that stops a pass. The text holds the raw bytes of the line,
// which the listing shows as Caret() writes them. The passes are those that stop there. What the
// gateway prints is given without its tail: after an "Error in FIDO.NET file Line" message the
// test itself adds the reason and the pointer to zantor-dump.
struct Rejection {
  int line;
  std::string text;
  std::string reason;
  std::vector<std::string> passes;
  std::string prints;
  std::string effect;
  int file_line = 0;  // where the walk's numbers run ahead of the file's
};

// The status is that of zantor-dump: 1 in the cases with a rejected line, 0 in those with only
// warnings or with nothing to report. The warnings must match completely and in order, so a case
// also shows that its file brings no other warning. An empty "shown" is found in any listing.
struct BrokenCase {
  const char* name;
  std::string config;
  int status;
  std::vector<std::string> warnings;  // "line N: text" or "text"
  std::vector<Rejection> rejected;
  const char* shown = "";  // a piece of the listing besides those above
};

// The name s2.NET comes from the NODE: 2 line that Config() writes, so this text fits the cases
// built with it. The case whose one NODE: line is rejected has no number to use and spells out its
// own text, without a packet name.
const std::string kBoth =
    "both passes stop here: no area below this line is imported or exported, the outbound "
    "packet s2.NET is kept, and the run ends with exit status 255";

std::vector<BrokenCase> BrokenCases() {
  const std::string good = "SUB: 12 1 echo WWIV_CHAT Y\n";
  const std::string mail = "MAIL: netmail\n";
  // 2 + 168 = 170 characters, past the limit of 158 that the long NETWORK: line is rejected for.
  // That line is 9 + 161 = 170 characters, just as long, so it is the leading ";" and not the
  // length that separates the two cases.
  const std::string comment = "; " + std::string(168, 'x');
  // The passes named in a rejection go with its effect. A bad IN_ALIAS: line concerns the import
  // pass alone but ends the whole run there, so the export pass does not run. A bad OUT_ALIAS:
  // line lets the import pass reach the end with its 2 areas and stops only the export pass. The
  // value 65538 in the NODE: case is 65536 + 2, which 16 bits would cut to a plausible 2: it has
  // to be refused, not shortened.
  return {
      {"error line in the middle",
       Config(good + "SUB 14 1 talk DOS_TALK N\n" + mail),
       1,
       {},
       {{8,
         "SUB 14 1 talk DOS_TALK N",
         "not a keyword line, a comment or a blank line",
         {"import", "export"},
         "Error in FIDO.NET file Line 8\n",
         kBoth}}},
      {"over-long value",
       Config("NETWORK: FidoNetwork\n" + good + mail),
       1,
       {},
       {{7,
         "NETWORK: FidoNetwork",
         "the network name is 11 characters long, more than 10",
         {"import", "export"},
         "Error in FIDO.NET file Line 7\n",
         kBoth}}},
      {"LOCAL: after the areas",
       "NODE: 2\nFZONE: 1\nFNET: 100\nFNODE: 5\nCOORDINATOR: 1\n" + good + mail + "LOCAL: 1\n",
       0,
       {"line 6: LOCAL: is 0 here, so the import pass takes no message from this area (a LOCAL: "
        "line must stand above the areas)",
        "line 7: LOCAL: is 0 here, so the import pass takes no message from this area (a LOCAL: "
        "line must stand above the areas)"},
       {},
       "    LocalNode    0\n"},
      {"directory that does not exist",
       Config("SUB: 12 1 ehco WWIV_CHAT Y\n" + mail),
       0,
       {"line 7: the directory ehco does not exist: the area is passed over"},
       {},
       "    resolved     EHCO\n    state        does not exist\n"},
      {"directory in another letter case",
       Config("SUB: 12 1 Echo WWIV_CHAT Y\n" + mail),
       0,
       {},
       {},
       "    directory    ECHO\n    resolved     echo\n"
       "    state        directory, writable, 0 *.MSG files\n"},
      {"DOS drive letter",
       Config(good + "MAIL: C:\\FIDO\\NETMAIL\n"),
       0,
       {"line 8: the directory C:\\FIDO\\NETMAIL is written with a DOS drive letter, which "
        "names no directory here"},
       {}},
      {"two subs of one type",
       Config(good + "SUB: 12 1 talk DOS_TALK Y\n" + mail),
       0,
       {"line 8: exported with sub type 12 like line 7 (WWIV_CHAT), which takes every post of "
        "that type first: this area gets none"},
       {}},
      {"two subs of one name, in two letter cases",
       Config("POSTS: NAME\nSUB: GenChat 1 echo CHAT Y\nSUB: genchat 1 talk TALK Y\n" + mail),
       0,
       {"line 9: exported with sub name genchat like line 8 (CHAT), which takes every post of "
        "that name first: this area gets none"},
       {},
       "    area         CHAT\n    sub_name     GenChat\n"},
      {"sub name that is none",
       Config("POSTS: NAME\nSUB: 12 1 echo WWIV_CHAT Y\n" + mail),
       1,
       {},
       {{8,
         "SUB: 12 1 echo WWIV_CHAT Y",
         "under POSTS: NAME the sub name \"12\" is not one to seven characters beginning with a "
         "letter",
         {"import", "export"},
         "Error in FIDO.NET file Line 8\n",
         kBoth}}},
      {"two areas over one directory",
       Config(good + "SUB: 14 1 ./echo DOS_TALK N\n" + mail),
       0,
       {"line 8: the same directory as line 7 (WWIV_CHAT): both areas read and write the same "
        "messages"},
       {}},
      {"no coordinator",
       Config(good + mail, "0"),
       0,
       {"COORDINATOR: is 0: the weekly traffic report is never sent"},
       {}},
      // An export pass of its own (/F) takes the MAIL: area: no warning of it.
      {"alias line without =",
       Config("IN_ALIAS: SYSOP\n" + good + mail),
       1,
       {},
       {{7,
         "IN_ALIAS: SYSOP",
         "the alias line has no \"=\"",
         {"import"},
         "Error in ALIAS Command Line7\nIN_ALIAS: SYSOP\n\n",
         "the run ends at once with exit status 255: the import pass takes no area below this "
         "line, the export pass does not run and the statistics are not saved"}},
       "Export pass: does not run (the run ends in the import pass)\n"},
      {"over-long OUT_ALIAS: replacement",
       Config(good + "OUT_ALIAS: N1 U1=" + std::string(36, 'x') + "\n" + mail),
       1,
       {},
       {{8,
         "OUT_ALIAS: N1 U1=" + std::string(36, 'x'),
         "the replacement is 36 characters long, more than 35",
         {"export"},
         "Error in FIDO.NET file Line 8\n",
         "the export pass stops here: no area below this line is exported, the outbound packet "
         "s2.NET is kept, and the run ends with exit status 255"}},
       "Import pass: 2 areas, to the end of the file\n"},
      {"keyword without its blank",
       Config(good + "MAIL:netmail\n"),
       1,
       {},
       {{8,
         "MAIL:netmail",
         "\"MAIL:\" is not followed by one blank",
         {"import", "export"},
         "Error in FIDO.NET file Line 8\n",
         kBoth}}},
      {"indented comment",
       Config(" ; the areas\n" + good + mail),
       1,
       {},
       {{7,
         " ; the areas",
         "the line begins with a blank or a tab (a keyword or \";\" must stand in the first "
         "column)",
         {"import", "export"},
         "Error in FIDO.NET file Line 7\n",
         kBoth}}},
      {"SUB: line with a tab",
       Config("SUB: 12 1 echo\tWWIV_CHAT Y\n" + mail),
       1,
       {},
       {{7,
         "SUB: 12 1 echo\tWWIV_CHAT Y",
         "the SUB: line lacks some of its five fields (only blanks separate them)",
         {"import", "export"},
         "Error in FIDO.NET file Line 7\n",
         kBoth}}},
      // A comment is read whole however long: its tail is no line of its own.
      {"long comment", Config(comment + "\n" + good + mail), 0, {}, {}},
      {"long line that is no comment",
       Config("NETWORK: " + std::string(161, 'n') + "\n" + good + mail),
       1,
       {},
       {{7,
         "NETWORK: " + std::string(161, 'n'),
         "the line is 170 characters long, more than 158",
         {"import", "export"},
         "Error in FIDO.NET file Line 7\n",
         kBoth}}},
      {"number that is none",
       Config("NODE: 65538\n" + good + mail),
       1,
       {},
       {{7,
         "NODE: 65538",
         "the NODE: value \"65538\" is not a whole number from 0 to 32767",
         {"import", "export"},
         "Error in FIDO.NET file Line 7\n",
         kBoth}}},
      // With its value rejected there is no NODE: to name a packet by, nor
      // to warn of one.
      {"the only NODE: line rejected",
       "NODE: 2x\nLOCAL: 1\nFZONE: 1\nFNET: 100\nFNODE: 5\n" + good + mail,
       1,
       {},
       {{1,
         "NODE: 2x",
         "the NODE: value \"2x\" is not a whole number from 0 to 32767",
         {"import", "export"},
         "Error in FIDO.NET file Line 1\n",
         "both passes stop here: no area below this line is imported or exported, the outbound "
         "packet is kept, and the run ends with exit status 255"}}},
      {"area in packets without the mailer's lines",
       Config(good + "SUB: 14 1 - Fido_Chat Y\nOUTBOUND: talk\n" + mail),
       0,
       {"line 8: the area travels in packets (directory \"-\"), but there is no INBOUND: or "
        "UPLINK: line: no packet is read or written"},
       {},
       "    directory    - (echomail in packets, tag FIDO_CHAT)\n"},
      {"areas in packets, two of one tag",
       Config("INBOUND: echo\nOUTBOUND: talk\nUPLINK: 2:250/1 SeCrEt\n" + good +
              "SUB: 14 1 - FIDO_CHAT Y\nSUB: 15 1 - fido_chat N\nMAIL: -\n"),
       0,
       {"line 12: the area tag FIDO_CHAT is that of line 11 (FIDO_CHAT) already: its echomail is "
        "imported there only"},
       {},
       "    UPLINK:      2:250/1, password (set)\n"},
      {"sub name under POSTS: NUMBER",
       Config("SUB: GenChat 1 echo CHAT Y\n" + mail),
       1,
       {},
       {{7,
         "SUB: GenChat 1 echo CHAT Y",
         "the sub type \"GENCHAT\" is not a whole number from 0 to 65535 (a sub named by its "
         "WWIV 5 name needs a POSTS: NAME line above it)",
         {"import", "export"},
         "Error in FIDO.NET file Line 7\n",
         kBoth}}},
  };
}

TEST(DumpConfig, BrokenConfigurationsShowTheirLineOrWarning) {
  for (const BrokenCase& c : BrokenCases()) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteFile(dir / "FIDO.NET", c.config);
    // Without a node list the check would add its warning of a missing BBSDATA.NET to the cases,
    // and the gateway's export pass would end the run.
    WriteFile(dir / "BBSDATA.NET", NodeRecord(1, "555-0001", "Home BBS"));
    // These are the directories the cases expect to find. The misspelt ehco is not among them and
    // so is missing, while Echo must be found as echo.
    for (const char* area : {"echo", "talk", "netmail"}) fs::create_directory(dir / area);
    const auto before = Snapshot(dir.str());

    const ProgramResult text = RunDump({"FIDO.NET"}, dir.str());
    int status = -1;
    const Json doc = ConfigJson(dir, status);
    EXPECT_EQ(text.status, c.status);
    EXPECT_EQ(status, c.status);
    // This has to come before the gateway runs below: only zantor-dump is held to leave the files
    // alone, and a gateway run may change the data path.
    EXPECT_EQ(Snapshot(dir.str()), before);
    EXPECT_NE(text.out.find(c.shown), std::string::npos) << text.out;

    std::vector<std::string> warnings;
    for (const Json& w : doc["warnings"]) {
      // A warning that belongs to no line has null here, as the one about COORDINATOR: does. The
      // text is put together just as the listing prints it, so one list of expected strings serves
      // both outputs.
      const std::string line =
          w["line"].is_null() ? "" : "line " + std::to_string(w["line"].get<int>()) + ": ";
      warnings.push_back(line + w["warning"].get<std::string>());
    }
    EXPECT_EQ(warnings, c.warnings);
    for (const std::string& w : c.warnings) {
      EXPECT_NE(text.out.find("\n  " + w + "\n"), std::string::npos) << w << "\n" << text.out;
    }

    ASSERT_EQ(doc["rejected"].size(), c.rejected.size());
    for (size_t i = 0; i < c.rejected.size(); ++i) {
      const Rejection& want = c.rejected[i];
      const Json& r = doc["rejected"][i];
      EXPECT_EQ(r["line"], want.line);
      // An absent file_line reads as 0, so this checks that the field is left out, or 0, where the
      // walk's number is the file's own.
      EXPECT_EQ(r.value("file_line", 0), want.file_line);
      EXPECT_EQ(JsonBytes(r["text"]), want.text);
      EXPECT_EQ(r["reason"], want.reason);
      EXPECT_EQ(r["passes"], Json(want.passes));
      // An error line is said with why, and where to see the whole file.
      const bool error_line = want.prints.rfind("Error in FIDO.NET file Line", 0) == 0;
      // The tail is the reason, indented by two blanks, and the line that points to zantor-dump.
      // The message for an alias line begins otherwise, so nothing is added to it and it must
      // match whole.
      EXPECT_EQ(JsonBytes(r["prints"]),
                want.prints + (error_line ? "  " + want.reason +
                                                "\n  zantor-dump FIDO.NET shows the whole file\n"
                                          : ""));
      EXPECT_EQ(r["effect"], want.effect);
      // Caret() matters in the case with a tab in the SUB: line: the listing has echo^IWWIV_CHAT,
      // while the JSON gives back the byte itself.
      EXPECT_NE(text.out.find(": " + Caret(want.text) + "\n    reason       " + want.reason + "\n"),
                std::string::npos)
          << text.out;
      EXPECT_NE(text.out.find("\n    effect       " + want.effect + "\n"), std::string::npos);
    }

    // The gateway on the same data path prints what the check says it
    // will, and fails the run exactly when a line is rejected.
    const RunResult run = RunZantor({"."}, dir.str());
    // The two programs use different numbers for the same line: the gateway ends with 255 where
    // zantor-dump ends with 1. Warnings alone leave both at 0.
    EXPECT_EQ(run.status, c.rejected.empty() ? 0 : 255) << run.out;
    for (const Rejection& want : c.rejected) {
      EXPECT_NE(run.out.find(want.prints), std::string::npos) << run.out;
    }
  }
}

// zantor-dump FIDO.NET reads the file once for both walks and the check.
TEST(DumpConfig, OpensTheFileOnce) {
  MemoryPlatform base;
  // The fifth line stops both passes, after they have read the SUB: line above it. It is one line
  // of the file and so one entry in the rejected list, whichever passes stop on it.
  base.AddFile("/d/FIDO.NET",
               "NODE: 2\nLOCAL: 1\nIN_ALIAS: A=N1 U1\nSUB: 1 1 /d/echo ECHO Y\nbad line\n");
  base.AddDir("/d/echo");
  // The wrapper counts opens by file name. DecodeConfig is called directly here, since the opens
  // of a separate program could not be counted this way.
  FaultPlatform counted(base);
  const Json doc = dump::DecodeConfig(counted, "/d/FIDO.NET");
  EXPECT_EQ(doc["passes"][0]["areas"].size(), 1u);
  EXPECT_EQ(doc["rejected"].size(), 1u);
  EXPECT_EQ(counted.OpensOf("FIDO.NET"), 1);
}

// What a run needs beyond the areas: the settings of the whole run, each
// path as written and as the run uses it, and warnings of a missing node
// list, a log that cannot be written and a banner that will be cut; the
// run warns of the last two itself.
TEST(DumpConfig, RunWideSettingsAndWhatTheRunNeeds) {
  TempDir dir;
  for (const char* area : {"echo", "netmail", "fido"}) fs::create_directory(dir / area);
  const std::string banner(85, 'b');
  WriteFile(dir / "FIDO.NET", Config("BANNER: " + banner + "\nSUB: 12 1 echo WWIV_CHAT Y\n" +
                                     "MAIL: netmail\nLOG: logs/zantor.log 3\n" +
                                     "TOSSER_LOCK: fido/busy\nTOSSER_WAIT: 5\n"));
  const ProgramResult text = RunDump({"FIDO.NET"}, dir.str());
  EXPECT_EQ(text.status, 0);
  // The temporary directory may be reached through a symbolic link, and the paths expected below
  // are those with links resolved.
  const std::string used = fs::canonical(dir.path()).string();
  EXPECT_NE(text.out.find("For the whole run:\n"
                          "    LOG:         logs/zantor.log (used as " +
                          used +
                          "/logs/zantor.log), level 3\n"
                          "    TOSSER_LOCK: fido/busy (used as " +
                          used +
                          "/fido/busy)\n"
                          "    TOSSER_WAIT: 5 seconds\n"),
            std::string::npos)
      << text.out;
  const std::string cut =
      "the BANNER: text is 85 characters long: imported messages carry only its first 80";
  const std::string log = "the log file " + used + "/logs/zantor.log cannot be written (the " +
                          "directory " + used + "/logs does not exist): the run keeps no log";
  const std::string nodes =
      "there is no BBSDATA.NET in the data path: the export pass ends the run with \"Can't find "
      ".../BBSDATA.NET\"";
  for (const std::string& w : {"line 7: " + cut, log, nodes}) {
    EXPECT_NE(text.out.find("\n  " + w + "\n"), std::string::npos) << w << "\n" << text.out;
  }

  // With /W the run ends with 0 although there is no node list. Its log warning gives the path as
  // written in FIDO.NET, where the check gives the full one.
  const RunResult run = RunZantor({".", "/W"}, dir.str());
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_NE(run.out.find("Warning: FIDO.NET line 7: " + cut + "\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("Warning: Can't open the log file logs/zantor.log: No such file or "
                         "directory; the run keeps no log\n"),
            std::string::npos)
      << run.out;
}

}  // namespace
}  // namespace zantor::test
