// The command line beside the DOS switches (help, version, long options,
// quiet runs) and the run's log, in-process on an in-memory data path with
// a fixed clock, so console and log can be compared whole.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "driver/run.h"
#include "tests/doubles/memory_platform.h"
#include "tests/support/support.h"

namespace zantor {
namespace {

constexpr int64_t kNow = 631152000;  // Sun Dec 31 19:00:00 1989 EST
// The second line is kNow as local time, so a test that compares the opening must call
// SetNow(kNow) before the run. A change of kNow must be carried into this string and into the "31
// Dec 1989 19:00:00" of the expected log lines.
const std::string kOpening = "Zantor 1.00 - WWIV to FidoNet gateway\nSun Dec 31 19:00:00 1989\n\n";

const std::string kAddresses = "NODE: 2\nLOCAL: 1\nFZONE: 1\nFNET: 100\nFNODE: 5\n";

// A data path with one echomail area holding one new message.
void OneMessageToImport(MemoryPlatform& sys, const std::string& settings) {
  sys.SetNow(kNow);
  // The settings go in ahead of the SUB line and must end with a newline, or their last line would
  // run into "SUB:".
  sys.AddFile("/d/FIDO.NET", kAddresses + settings + "SUB: 12 1 /d/echo ECHO Y\n");
  sys.AddFile("/d/BBSDATA.NET", test::NodeRecord(1, "555-0001", "Local BBS"));
  test::StoredMsg m;
  // The "18 Bytes" in the expected summaries rests on this text: it is 6 bytes long, and an
  // imported post is counted with 12 more.
  m.text = "Hello\r";
  sys.AddFile("/d/echo/2.msg", m.Build());
}

TEST(Options, HelpNamesEverySwitchAndStatus) {
  for (const char* option : {"-h", "--help"}) {
    SCOPED_TRACE(option);
    MemoryPlatform sys;
    EXPECT_EQ(RunMain(sys, {"zantor", option}), 0);
    const std::string& out = sys.Console();
    // rfind with position 0 can match only at the start of the string, so a result of 0 means
    // "begins with". The tests below use the same idiom.
    EXPECT_EQ(out.rfind("Usage: zantor [OPTION]... <DATAPATH> [/WF | /FW | /W | /F]\n", 0), 0u)
        << out;
    // The status needles begin with a newline so that they match only at the start of a line, not
    // some number inside the text. The double blanks after "/W," and "/F," belong to the column
    // layout and are checked with it.
    for (const char* needle : {"/WF, --import-export", "/FW, --export-import", "/W,  --import-only",
                               "/F,  --export-only", "-q, --quiet", "-n, --dry-run", "-h, --help",
                               "--version", "\n  0    a clean run", "\n  3    another run",
                               "\n  4    the tosser is busy", "\n  255  an error", "LOG:"}) {
      EXPECT_NE(out.find(needle), std::string::npos) << needle;
    }
    // No data path is given here, and asking for help must leave nothing behind, neither a lock
    // file nor a log.
    EXPECT_TRUE(sys.ListFiles().empty());
  }
}

TEST(Options, VersionLine) {
  MemoryPlatform sys;
  EXPECT_EQ(RunMain(sys, {"zantor", "--version"}), 0);
  // Compared whole: the opening with its start time must not come before the version, so no clock
  // is set either.
  EXPECT_EQ(sys.Console(), "Zantor 1.00\n");
}

TEST(Options, LongOptionsRunThePassesOfTheirSwitch) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> same_as;
  };
  // The options stand before the data path in some cases and after it in others, since both orders
  // must work. In the last case "--" is passed over, and "/d" and "/W" after it still count as
  // data path and switch.
  const Case cases[] = {
      {{"--import-export", "/d"}, {"/d", "/WF"}}, {{"/d", "--export-import"}, {"/d", "/FW"}},
      {{"--import-only", "/d"}, {"/d", "/W"}},    {{"/d", "--export-only"}, {"/d", "/F"}},
      {{"--", "/d", "/W"}, {"/d", "/W"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    std::string outs[2];
    int status[2];
    for (int i = 0; i < 2; ++i) {
      // A new platform for each of the two runs, so that nothing the first leaves, such as console
      // text or a lock file, reaches the second.
      MemoryPlatform sys;
      sys.SetNow(kNow);
      // A first line that is an error stops each pass at once. No node list or message is needed,
      // and the output still tells which passes ran and in what order.
      sys.AddFile("/d/FIDO.NET", "bad line\n");
      std::vector<std::string> args = {"zantor"};
      for (const std::string& a : i == 0 ? c.args : c.same_as) args.push_back(a);
      status[i] = RunMain(sys, args);
      outs[i] = sys.Console();
    }
    EXPECT_EQ(outs[0], outs[1]);
    EXPECT_EQ(status[0], status[1]);
  }
}

TEST(Options, UnknownOptionsGiveTheUsageLine) {
  // "-hx" must not pass for help because of its first letter, and a lone "-" is not taken as a
  // data path.
  for (const char* option : {"-x", "--frobnicate", "-hx", "-"}) {
    SCOPED_TRACE(option);
    MemoryPlatform sys;
    sys.SetNow(kNow);
    sys.AddFile("/d/FIDO.NET", kAddresses);
    EXPECT_EQ(RunMain(sys, {"zantor", option, "/d"}), 255);
    // The whole console is compared, so the run must end before it names its passes: no "Running
    // ..." line may follow the opening.
    EXPECT_EQ(sys.Console(),
              kOpening + "Usage: zantor [-q] [-n] <DATAPATH> [/WF | /FW | /W | /F]\n");
  }
}

// Under -q a pass that carried something says so in one line; a run that
// carried nothing and has nothing to say prints nothing at all, so cron
// sends no mail.
TEST(Options, QuietRunPrintsTheSummaryOfEachPassThatCarried) {
  MemoryPlatform sys;
  OneMessageToImport(sys, "LOG: /d/zantor.log\n");
  // An empty outbound packet for node 2, the NODE: of kAddresses: the export pass has nothing to
  // carry, so its summary is missing on the console but stands in the log.
  sys.AddFile("/d/s2.NET", "");
  EXPECT_EQ(RunMain(sys, {"zantor", "-q", "/d"}), 0);
  // Equality, not a search: it also proves that -q holds back the opening, the "Running" line and
  // the listing.
  EXPECT_EQ(sys.Console(), "Import: 1 Messages, 18 Bytes in 1 areas\n");
  EXPECT_TRUE(sys.HasFile("/d/P1.NET"));
  // The log has both.
  const std::string log = sys.FileBytes("/d/zantor.log");
  EXPECT_NE(log.find("] Export: 0 Messages, 0 Bytes in 0 areas\n"), std::string::npos) << log;

  // The first run has already imported the only message, so the next one is idle. The console
  // gathers the output of successive runs and has to be cleared for the empty comparison to mean
  // anything.
  sys.ClearConsole();
  EXPECT_EQ(RunMain(sys, {"zantor", "-q", "/d"}), 0);
  EXPECT_EQ(sys.Console(), "");
}

TEST(Options, QuietRunStillPrintsWarningsAndErrors) {
  MemoryPlatform sys;
  sys.SetNow(kNow);
  sys.AddFile("/d/FIDO.NET", kAddresses + "SUB: 12 1 /d/gone GONE Y\nnonsense\n");
  sys.AddFile("/d/BBSDATA.NET", test::NodeRecord(1, "555-0001", "Local BBS"));
  EXPECT_EQ(RunMain(sys, {"zantor", "--quiet", "/d", "/W"}), 255);
  EXPECT_EQ(sys.Console(),
            "Warning: FIDO.NET line 6: the directory /d/gone does not exist: the area is "
            "passed over\n"
            "Error in FIDO.NET file Line 7\n"
            "  not a keyword line, a comment or a blank line\n"
            "  zantor-dump FIDO.NET shows the whole file\n");
}

TEST(Options, LogFileLinesCarryTimeProcessAndLevel) {
  struct Case {
    const char* log_line;
    const char* log;
  };
  // The part common to the log's lines: the time of kNow and the process id, 4242 on the in-memory
  // platform. In front of it stands a mark for the kind of line: "+" for the run's start, summary
  // and end, a blank for the listing, "?" for a warning, "!" for an error.
  const std::string head = "31 Dec 1989 19:00:00 [4242] ";
  const std::string start = "+ " + head + "started on /d (/W)\n";
  const std::string summary = "+ " + head + "Import: 1 Messages, 18 Bytes in 1 areas\n";
  // The clock stands still during the run, hence 0 seconds.
  const std::string end = "+ " + head + "ended, exit status 0, 0 seconds\n";
  const std::string listing = std::string("  ") + head;
  const Case cases[] = {
      {"LOG: /d/zantor.log 1\n", ""},
      {"LOG: /d/zantor.log\n", ""},
      {"log: /d/zantor.log 3\n", ""},
  };
  // Matched to cases by index, so the two arrays must keep the same order. Level 1 logs nothing of
  // a clean run, a LOG line without a level logs start, summary and end, and level 3 puts the
  // listing between them. The third case also shows that the keyword may be in lower case.
  const std::string expected[] = {
      "",
      start + summary + end,
      start + listing + "Importing...\n" + listing + "Sub 12:\n",
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].log_line);
    MemoryPlatform sys;
    OneMessageToImport(sys, cases[i].log_line);
    EXPECT_EQ(RunMain(sys, {"zantor", "/d", "/W"}), 0);
    const std::string log = sys.FileBytes("/d/zantor.log");
    // The first two logs are compared whole. At level 3 only the beginning, the join of listing
    // and summary, and the end are checked, which leaves out the table lines between them.
    if (i < 2) {
      EXPECT_EQ(log, expected[i]);
    } else {
      // Level 3 adds the listing, line by line.
      EXPECT_EQ(log.rfind(expected[i], 0), 0u) << log;
      EXPECT_NE(log.find(listing + "1 Messages, 18 Bytes\n" + summary), std::string::npos) << log;
      EXPECT_EQ(log.substr(log.size() - end.size()), end);
    }
    // The console listing is what it always was.
    EXPECT_EQ(sys.Console().rfind(kOpening + "Running Import only\n\n\nImporting...\n", 0), 0u);
  }
}

TEST(Options, WarningsAndErrorsGoToConsoleAndLogOnce) {
  MemoryPlatform sys;
  sys.SetNow(kNow);
  sys.AddFile("/d/FIDO.NET",
              kAddresses + "LOG: /d/zantor.log 1\nSUB: 12 1 /d/gone GONE Y\nnonsense\n");
  sys.AddFile("/d/BBSDATA.NET", test::NodeRecord(1, "555-0001", "Local BBS"));
  EXPECT_EQ(RunMain(sys, {"zantor", "/d"}), 255);
  const std::string warning =
      "FIDO.NET line 7: the directory /d/gone does not exist: the area is passed over";
  const std::string head = " 31 Dec 1989 19:00:00 [4242] ";
  // Both passes stop on line 8; the warning and the error line are each
  // given once for the run.
  EXPECT_EQ(sys.FileBytes("/d/zantor.log"),
            "?" + head + warning + "\n" + "!" + head + "Error in FIDO.NET file Line 8\n" + "!" +
                head + "  not a keyword line, a comment or a blank line\n" + "!" + head +
                "  zantor-dump FIDO.NET shows the whole file\n");
  const std::string& out = sys.Console();
  // First and last occurrence at the same place means no second one. That would also hold if the
  // warning were missing, both being npos, so the next check is needed too.
  EXPECT_EQ(out.find("Warning: " + warning + "\n"), out.rfind("Warning: " + warning + "\n"));
  EXPECT_NE(out.find("Warning: " + warning + "\n"), std::string::npos);
}

// What a run finds of the tosser's busy file is a warning: said under -q
// and logged, as is the end of a run the busy tosser stops (status 4).
TEST(Options, BusyFileWarningsReachQuietRunsAndTheLog) {
  const std::string head = " 31 Dec 1989 19:00:00 [4242] ";
  const struct {
    const char* name;
    std::string bytes;
    int64_t age;
    int status;
    std::string warning;
  } cases[] = {
      {"left by a killed run", "ZANTOR 77 /d\n", 5, 0,
       "/fido/busy left by an earlier run: removed"},
      {"the tosser's, old", "", 7200, 4,
       "Warning: /fido/busy is 7200 seconds old; if the tosser is not running, remove it"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryPlatform sys;
    // With TOSSER_WAIT: 0 the run gives up on a busy tosser at once. The file's content decides
    // the case: "ZANTOR 77 /d" is taken as the gateway's own leftover and removed, while an empty
    // file counts as the tosser's and stops the run with status 4.
    OneMessageToImport(sys, "LOG: /d/zantor.log 1\nTOSSER_LOCK: /fido/busy\nTOSSER_WAIT: 0\n");
    sys.AddFile("/fido/busy", c.bytes);
    // The age is measured against the fixed clock: 7200 seconds before kNow gives the "7200
    // seconds old" of the second warning.
    sys.SetModTime("/fido/busy", kNow - c.age);
    EXPECT_EQ(RunMain(sys, {"zantor", "-q", "/d", "/W"}), c.status);
    const std::string& out = sys.Console();
    EXPECT_EQ(out.rfind(c.warning + "\n", 0), 0u) << out;
    const std::string log = sys.FileBytes("/d/zantor.log");
    // The log marks a warning with "?" in place of the word, so the 9 characters of "Warning: "
    // are cut off. The removal notice has no such word on the console but is logged with "?" all
    // the same.
    const std::string logged =
        c.warning.rfind("Warning: ", 0) == 0 ? c.warning.substr(9) : c.warning;
    EXPECT_EQ(log.rfind("?" + head + logged + "\n", 0), 0u) << log;
  }
}

TEST(Options, LogToTheSystemLog) {
  MemoryPlatform sys;
  OneMessageToImport(sys, "LOG: SysLog\n");
  EXPECT_EQ(RunMain(sys, {"zantor", "/d", "/W"}), 0);
  // Entries for the system log carry the mark but no time or process id, unlike the lines of a log
  // file.
  EXPECT_EQ(sys.SystemLog(),
            "+ started on /d (/W)\n"
            "+ Import: 1 Messages, 18 Bytes in 1 areas\n"
            "+ ended, exit status 0, 0 seconds\n");
  // "SysLog" is a keyword in whatever case, not the name of a file in the data path.
  EXPECT_FALSE(sys.HasFile("/d/SysLog"));
}

TEST(Options, LogThatCannotBeOpenedIsAWarning) {
  MemoryPlatform sys;
  OneMessageToImport(sys, "LOG: /nowhere/zantor.log\n");
  // The missing log costs the run nothing else: the message is still imported and the status stays
  // 0.
  EXPECT_EQ(RunMain(sys, {"zantor", "-q", "/d", "/W"}), 0);
  EXPECT_EQ(sys.Console(),
            "Warning: Can't open the log file /nowhere/zantor.log: No such file or directory; the "
            "run keeps no log\n"
            "Import: 1 Messages, 18 Bytes in 1 areas\n");
}

// Every run's end is in the log, also of one that did nothing because
// another run or the tosser was busy.
TEST(Options, RunsThatDidNothingLogTheirEnd) {
  const std::string head = " 31 Dec 1989 19:00:00 [4242] ";
  for (int status : {3, 4}) {
    SCOPED_TRACE(status);
    MemoryPlatform sys;
    OneMessageToImport(sys, "LOG: /d/zantor.log\nTOSSER_LOCK: /fido/busy\nTOSSER_WAIT: 0\n");
    // Declared outside the branch because the lock is held only as long as this object lives, and
    // it must outlast RunMain below.
    std::unique_ptr<Lock> other_run;
    if (status == 3) {
      other_run = sys.TryLock("/d/ZANTOR.LCK");
      ASSERT_TRUE(other_run);
    } else {
      sys.AddFile("/fido/busy", "");
    }
    EXPECT_EQ(RunMain(sys, {"zantor", "-q", "/d", "/W"}), status);
    const std::string why =
        status == 3 ? "Can't lock /d/ZANTOR.LCK: another run is using the data path"
                    : "The tosser is busy: /fido/busy is still there after 0 seconds; nothing done";
    EXPECT_EQ(sys.FileBytes("/d/zantor.log"), "+" + head + "started on /d (/W)\n!" + head + why +
                                                  "\n+" + head + "ended, exit status " +
                                                  std::to_string(status) + ", 0 seconds\n");
    // A message was waiting, so a missing P1.NET shows that the import did not start.
    EXPECT_FALSE(sys.HasFile("/d/P1.NET"));
  }
}

TEST(Options, ProgressOnATerminalOnly) {
  for (bool terminal : {false, true}) {
    SCOPED_TRACE(terminal ? "terminal" : "cron");
    MemoryPlatform sys;
    OneMessageToImport(sys, "LOG: /d/zantor.log 3\n");
    sys.SetTerminal(terminal);
    EXPECT_EQ(RunMain(sys, {"zantor", "/d", "/W"}), 0);
    // "\r" goes back to the start of the line and "\033[K" clears the rest of it, so the pass's
    // progress is wiped before the closing total is written. No time passes on the fixed clock,
    // and the rate is still given, as 1 for the one message.
    EXPECT_EQ(sys.Progress(),
              terminal ? "\rImport: 1 messages, 0.0 MB (of 1 files, 0.0 MB), 1 messages/s\033[K"
                         "\r\033[K"
                         "\rBoth passes: 1 messages, 0.0 MB in 0 seconds, 1 messages/s\n\033[K"
                       : "");
    // Neither the console listing nor the log shows any of it.
    EXPECT_EQ(sys.Console().find("messages/s"), std::string::npos);
    EXPECT_EQ(sys.FileBytes("/d/zantor.log").find("messages/s"), std::string::npos);
  }
}

}  // namespace
}  // namespace zantor
