// The zantor binary on a data path in a temporary directory: the mode
// table, the usage line, the opening and closing lines, the exit statuses
// and the run lock. The configurations used give the passes nothing to
// carry, so what is checked is what the driver and the configuration walk
// print.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <ctime>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/support.h"

namespace zantor {
namespace {

using test::RunZantor;
using test::TempDir;
using test::WriteFile;

// Banner, start-time line and the empty line after it.
const std::regex kOpening(
    "Zantor 1\\.00 - WWIV to FidoNet gateway\n"
    "(Sun|Mon|Tue|Wed|Thu|Fri|Sat) (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) "
    "[0-3][0-9] [0-2][0-9]:[0-5][0-9]:[0-6][0-9] [0-9]{4}\n\n");
const std::regex kTotalTime("Total time: [0-9]+ Seconds\n");

// The output after the opening lines; a test failure when they are not there.
std::string AfterOpening(const std::string& out) {
  std::smatch m;
  if (!std::regex_search(out, m, kOpening, std::regex_constants::match_continuous)) {
    ADD_FAILURE() << "no opening lines in:\n" << out;
    return "";
  }
  return m.suffix();
}

bool EndsWith(const std::string& s, const std::string& end) {
  return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

bool EndsWithTotalTime(const std::string& out) {
  const size_t at = out.rfind("Total time: ");
  return at != std::string::npos && std::regex_match(out.substr(at), kTotalTime);
}

int Count(const std::string& haystack, const std::string& needle) {
  int n = 0;
  for (size_t at = haystack.find(needle); at != std::string::npos;
       at = haystack.find(needle, at + 1)) {
    ++n;
  }
  return n;
}

void MakeDataPath(const TempDir& dir, const std::string& fido_net) {
  WriteFile(dir / "FIDO.NET", fido_net);
  WriteFile(dir / "BBSDATA.NET", "");
}

struct ModeCase {
  std::vector<std::string> switches;
  const char* line;
  int passes;
  bool import_first;
};

const ModeCase kModeCases[] = {
    {{}, "Running Import then Export\n", 2, true},
    {{"/WF"}, "Running Import then Export\n", 2, true},
    {{"/FW"}, "Running Export then Import\n", 2, false},
    {{"/W"}, "Running Import only\n", 1, true},
    {{"/F"}, "Running Export only\n", 1, false},
};

std::vector<std::string> Args(const TempDir& dir, const std::vector<std::string>& switches) {
  std::vector<std::string> args = {dir.str()};
  args.insert(args.end(), switches.begin(), switches.end());
  return args;
}

TEST(RunE2e, ModeTableRunsEachPassItNames) {
  for (const ModeCase& c : kModeCases) {
    SCOPED_TRACE(c.line);
    // Every pass that runs stops at the bad first line; the run says so
    // once.
    TempDir dir;
    MakeDataPath(dir, "bad line\n");
    const test::RunResult r = RunZantor(Args(dir, c.switches));
    EXPECT_EQ(r.status, 255);
    const std::string rest = AfterOpening(r.out);
    EXPECT_EQ(rest.rfind(c.line, 0), 0u) << rest;
    EXPECT_EQ(Count(rest, "Importing...\n") + Count(rest, "Exporting...\n"), c.passes) << rest;
    EXPECT_EQ(Count(rest, "Error in FIDO.NET file Line 1\n"), 1);
    EXPECT_TRUE(EndsWithTotalTime(rest)) << rest;
  }
}

TEST(RunE2e, ModeTableRunsThePassesInItsOrder) {
  // Each pass stops on the first alias line of its own kind that lacks "=",
  // so the message tells which pass ran first.
  for (const ModeCase& c : kModeCases) {
    SCOPED_TRACE(c.line);
    TempDir dir;
    MakeDataPath(dir, "IN_ALIAS: in\nOUT_ALIAS: out\n");
    const test::RunResult r = RunZantor(Args(dir, c.switches));
    EXPECT_EQ(r.status, 255);
    const std::string rest = AfterOpening(r.out);
    EXPECT_EQ(rest.rfind(c.line, 0), 0u) << rest;
    const std::string stop = c.import_first ? "Error in ALIAS Command Line1\nIN_ALIAS: IN\n\n"
                                            : "Error in ALIAS Command Line2\nOUT_ALIAS: OUT\n\n";
    EXPECT_TRUE(EndsWith(rest, stop)) << rest;
    EXPECT_EQ(Count(rest, "Error in ALIAS"), 1);
    EXPECT_EQ(rest.find("Total time"), std::string::npos);
  }
}

TEST(RunE2e, WrongCommandLinePrintsUsageOnly) {
  const std::vector<std::vector<std::string>> wrong = {
      {"/wf"}, {"/fw"}, {"/w"}, {"/f"}, {"/X"}, {""}, {"/W", "/F"}, {"/WF", "extra"},
  };
  for (const auto& switches : wrong) {
    SCOPED_TRACE(switches[0]);
    TempDir dir;
    MakeDataPath(dir, "NODE: 1\n");
    const test::RunResult r = RunZantor(Args(dir, switches));
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(AfterOpening(r.out), "Usage: zantor [-q] [-n] <DATAPATH> [/WF | /FW | /W | /F]\n");
    EXPECT_EQ(test::ListDir(dir.str()), (std::vector<std::string>{"BBSDATA.NET", "FIDO.NET"}));
  }
  const test::RunResult none = RunZantor({});
  EXPECT_EQ(none.status, 255);
  EXPECT_EQ(AfterOpening(none.out), "Usage: zantor [-q] [-n] <DATAPATH> [/WF | /FW | /W | /F]\n");
}

// The start time is local time as the C library has it: the zone of TZ, or
// the system's own zone when TZ is unset.
TEST(RunE2e, StartTimeIsTheLocalTimeOfTheRun) {
  const char* old = getenv("TZ");
  const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
  for (const char* tz : {"", "UTC0", "EST5EDT", "JST-9"}) {
    SCOPED_TRACE(*tz ? tz : "TZ unset");
    const time_t before = time(nullptr);
    const test::RunResult r = RunZantor({}, "", {*tz ? std::string("TZ=") + tz : "TZ"});
    const time_t after = time(nullptr);
    const size_t start = r.out.find('\n') + 1;
    const std::string line = r.out.substr(start, r.out.find('\n', start) + 1 - start);

    if (*tz) {
      setenv("TZ", tz, 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
    bool seen = false;
    for (time_t t = before; t <= after; ++t) {
      struct tm tm;
      localtime_r(&t, &tm);
      char text[64];
      strftime(text, sizeof text, "%a %b %d %H:%M:%S %Y\n", &tm);
      seen = seen || line == text;
    }
    if (saved) {
      setenv("TZ", saved->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
    EXPECT_TRUE(seen) << line;
  }
}

TEST(RunE2e, NormalRunEndsWithTotalTimeAndStatus0) {
  TempDir dir;
  MakeDataPath(dir, "; settings, no areas\nNODE: 1\nLOCAL: 1\n");
  const test::RunResult r = RunZantor({dir.str()});
  EXPECT_EQ(r.status, 0) << r.out;
  const std::string rest = AfterOpening(r.out);
  EXPECT_EQ(rest.rfind("Running Import then Export\n", 0), 0u);
  EXPECT_TRUE(EndsWithTotalTime(rest)) << rest;
}

// A killed run given the data path as "<dir>/" left its busy file, and its
// process id now belongs to a live process (this test's): every later run,
// given the path either way or as "." from within it, takes the file for
// the gateway's own and works.
TEST(RunE2e, OwnBusyFileIsKnownHoweverTheDataPathWasWritten) {
  struct Case {
    const char* left_as;
    std::vector<std::string> args;
    bool in_data_path;
  };
  for (const Case& c : {Case{"/", {}, false}, Case{"/./", {}, false}, Case{"", {"."}, true},
                        Case{"//", {"."}, true}}) {
    SCOPED_TRACE(c.left_as);
    TempDir dir;
    const std::string busy = dir / "tosser.busy";
    MakeDataPath(dir, "NODE: 1\nLOCAL: 1\nTOSSER_LOCK: " + busy + "\nTOSSER_WAIT: 1\n");
    WriteFile(busy, "ZANTOR " + std::to_string(getpid()) + " " + dir.str() + c.left_as + "\n");
    std::vector<std::string> args = c.args.empty() ? std::vector<std::string>{dir.str()} : c.args;
    const test::RunResult r = RunZantor(args, c.in_data_path ? dir.str() : "");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find(busy + " left by an earlier run: removed\n"), std::string::npos) << r.out;
    EXPECT_FALSE(test::Exists(busy));
  }
}

// The listing's names are in WWIV's set (CP437 here); console and log show
// them in the locale's set, and under the C locale as the bytes they are.
TEST(RunE2e, ListingAndLogInTheLocalesCharacterSet) {
  struct Case {
    const char* locale;
    std::string name;  // José as the listing shows it
  };
  for (const Case& c :
       {Case{"C", "Jos\x82"}, Case{"C.UTF-8", "Jos\xC3\xA9"}, Case{"POSIX", "Jos\x82"}}) {
    SCOPED_TRACE(c.locale);
    TempDir dir;
    MakeDataPath(dir, "NODE: 7\nLOCAL: 1\nFZONE: 1\nFNET: 100\nFNODE: 5\nLOG: " +
                          (dir / "zantor.log") + " 3\nSUB: 12 1 " + (dir / "echo") + " ECHO N\n");
    test::StoredMsg m;
    m.from = "Jos\x82";  // CP437 é, as a message without CHRS has it
    m.text = "Hi\r";
    WriteFile(dir / "echo/1.msg", m.Build());
    const test::RunResult r = RunZantor({dir.str(), "/W"}, "", {std::string("LC_ALL=") + c.locale});
    EXPECT_EQ(r.status, 0) << r.out;
    const std::string line = "01 Jan 90  00:00:00    15 All           " + c.name + "\n";
    EXPECT_NE(r.out.find(line), std::string::npos) << r.out;
    EXPECT_NE(test::ReadFile(dir / "zantor.log").find(c.name + "\n"), std::string::npos)
        << test::ReadFile(dir / "zantor.log");
  }
}

// A mistyped data path, or a file given for one: one line, and nothing is
// made anywhere (no lock file in its place).
TEST(RunE2e, DataPathThatIsNoDirectoryEndsTheRunAndMakesNothing) {
  TempDir cwd;
  WriteFile(cwd / "afile", "x");
  const struct {
    const char* path;
    const char* reason;
  } cases[] = {{"nosuchdir", "No such file or directory"}, {"afile", "Not a directory"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const test::RunResult r = RunZantor({c.path, "/F"}, cwd.str());
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(AfterOpening(r.out), std::string("Running Export only\nCan't find the data path ") +
                                       c.path + ": " + c.reason + "\n");
    EXPECT_EQ(test::ListDir(cwd.str()), std::vector<std::string>{"afile"});
    EXPECT_EQ(test::ReadFile(cwd / "afile"), "x");
  }
}

// Without a node list or an outbound packet, WWIV 5's other network files
// give the case of the gateway's names: its lock is zantor.lck.
TEST(RunE2e, LowerCaseDataPathWithoutANodeListGetsLowerCaseNames) {
  TempDir dir;
  WriteFile(dir / "FIDO.NET", "NODE: 2\nLOCAL: 1\nFZONE: 1\nFNET: 100\nFNODE: 5\n");
  WriteFile(dir / "callout.net", "");
  const test::RunResult r = RunZantor({dir.str(), "/F"});
  EXPECT_EQ(r.status, 255) << r.out;
  EXPECT_NE(r.out.find("Can't find " + (dir / "BBSDATA.NET")), std::string::npos) << r.out;
  EXPECT_EQ(test::ListDir(dir.str()),
            (std::vector<std::string>{"FIDO.NET", "callout.net", "zantor.lck"}));
}

TEST(RunE2e, MissingConfigurationIsFatal) {
  TempDir dir;
  WriteFile(dir / "BBSDATA.NET", "");
  for (const char* sw : {"/W", "/F"}) {
    SCOPED_TRACE(sw);
    const test::RunResult r = RunZantor({dir.str(), sw});
    EXPECT_EQ(r.status, 255);
    EXPECT_TRUE(EndsWith(r.out, "Can't Find " + dir.str() + "/FIDO.NET\n")) << r.out;
    EXPECT_EQ(r.out.find("Total time"), std::string::npos);
  }
}

// Both passes stop at the line; the run says it once, with why, and
// warns of nothing the rest of the file would have set.
TEST(RunE2e, ErrorLineStopsBothPassesAtTheSameLine) {
  TempDir dir;
  MakeDataPath(dir, "NODE: 1\nLOCAL: 1\n; comment\n\n  indented\nSUB: 1 1 echo E Y\n");
  const test::RunResult r = RunZantor({dir.str()});
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(Count(r.out,
                  "Error in FIDO.NET file Line 5\n"
                  "  the line begins with a blank or a tab (a keyword or \";\" must stand in the "
                  "first column)\n"
                  "  zantor-dump FIDO.NET shows the whole file\n"),
            1)
      << r.out;
  EXPECT_EQ(Count(r.out, "Error in FIDO.NET"), 1);
  EXPECT_EQ(Count(r.out, "Warning"), 0) << r.out;
  EXPECT_TRUE(EndsWithTotalTime(r.out)) << r.out;
}

// A NODE: whose value is rejected sets nothing: no warning or effect is
// drawn from the node number it left (none of "s0.NET").
TEST(RunE2e, RejectedNodeLineLeadsToNoWarningOfItsValue) {
  TempDir dir;
  MakeDataPath(dir, "NODE: 2x\nLOCAL: 1\nFZONE: 1\nFNET: 100\nFNODE: 5\n");
  WriteFile(dir / "s2.NET", "");
  const test::RunResult r = RunZantor({dir.str()});
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(Count(r.out, "Error in FIDO.NET file Line 1\n"), 1) << r.out;
  EXPECT_EQ(r.out.find("s0.NET"), std::string::npos) << r.out;
  EXPECT_EQ(Count(r.out, "Warning"), 0) << r.out;
}

// Under -q: an idle run prints nothing at all; warnings and errors go to
// standard error, so a cron line that sends standard output away still
// mails them.
TEST(RunE2e, QuietRunSaysNothingIdleAndProblemsOnStandardError) {
  auto run = [](const TempDir& dir, bool with_stderr) {
    test::RunOptions options;
    options.argv0 = "zantor";
    options.env = {"TZ=EST5EDT,M3.2.0,M11.1.0"};
    options.with_stderr = with_stderr;
    return test::RunCaptured(ZANTOR_BIN, {"-q", dir.str()}, options);
  };
  TempDir idle;
  MakeDataPath(idle, "NODE: 2\nLOCAL: 1\nFZONE: 1\nFNET: 100\nFNODE: 5\nSUB: 12 1 " +
                         (idle / "echo") + " ECHO Y\n");
  std::filesystem::create_directory(idle / "echo");
  WriteFile(idle / "s2.NET", "");
  const test::RunResult quiet = run(idle, true);
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.out, "");

  TempDir bad;
  MakeDataPath(bad, "NODE: 2\nLOCAL: 1\nFZONE: 1\nFNET: 100\nFNODE: 5\nSUB: 12 1 " +
                        (bad / "gone") + " GONE Y\nnonsense\n");
  const std::string said = "Warning: FIDO.NET line 6: the directory " + (bad / "gone") +
                           " does not exist: the area is passed over\n"
                           "Error in FIDO.NET file Line 7\n"
                           "  not a keyword line, a comment or a blank line\n"
                           "  zantor-dump FIDO.NET shows the whole file\n";
  const test::RunResult out_only = run(bad, false);
  EXPECT_EQ(out_only.status, 255);
  EXPECT_EQ(out_only.out, "");
  const test::RunResult both = run(bad, true);
  EXPECT_EQ(both.status, 255);
  EXPECT_EQ(both.out, said);
}

TEST(RunE2e, SecondRunOnALockedDataPathTouchesNothing) {
  TempDir dir;
  MakeDataPath(dir, "NODE: 1\nLOCAL: 1\n");
  const std::string lock = dir / "ZANTOR.LCK";
  const int fd = open(lock.c_str(), O_RDWR | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
  const test::RunResult r = RunZantor({dir.str(), "/W"});
  close(fd);
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(AfterOpening(r.out),
            "Running Import only\nCan't lock " + lock + ": another run is using the data path\n");
  EXPECT_EQ(test::ListDir(dir.str()),
            (std::vector<std::string>{"BBSDATA.NET", "FIDO.NET", "ZANTOR.LCK"}));
}

// The messages of a packet, each whole (no node lists in these).
std::vector<std::string> Messages(const std::string& packet) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at + 24 <= packet.size()) {
    uint32_t length = 0;
    for (int b = 3; b >= 0; --b) length = length << 8 | static_cast<uint8_t>(packet[at + 18 + b]);
    out.push_back(packet.substr(at, 24 + length));
    at += 24 + length;
  }
  return out;
}

// The sample system as WWIV 5 runs it: its posts go both ways by sub name,
// the legacy post by number is kept in dead.net, the unexported sub's post
// is dropped.
TEST(RunE2e, WwivFiveSampleCarriesPostsByName) {
  TempDir dir;
  std::filesystem::copy(std::string(ZANTOR_SOURCE_DIR) + "/examples/wwiv5", dir.path(),
                        std::filesystem::copy_options::recursive);
  test::AgeFiles(dir.str());
  const std::vector<std::string> outbound = Messages(test::ReadFile(dir / "s2.net"));
  ASSERT_EQ(outbound.size(), 4u);
  const test::RunResult r = RunZantor({"."}, dir.str());
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(Count(r.out, "Sub WWIVCHT:\n"), 2) << r.out;
  EXPECT_EQ(Count(r.out, "1 Messages kept in ./dead.net, 1 dropped\n"), 1) << r.out;
  EXPECT_EQ(test::ReadFile(dir / "dead.net"), outbound[2]);
  EXPECT_TRUE(test::Exists(dir / "s2.net"));
  EXPECT_EQ(test::ReadFile(dir / "s2.net"), "");  // emptied in place, never unlinked
  EXPECT_EQ(test::ListDir(dir / "echo/wwivchat"),
            (std::vector<std::string>{"1.msg", "2.msg", "3.msg", "4.msg"}));
  const std::vector<std::string> inbound = Messages(test::ReadFile(dir / "p1.net"));
  ASSERT_GE(inbound.size(), 4u);
  const char* subs[] = {"WWIVCHT", "WWIVCHT", "WWIVCHT", "DOSTALK"};
  // Each post's date_sent is its FidoNet date, 21 Dec 25 at 20:15:00,
  // 21:40:12, 22:02:51 and 21:40:12 in New York.
  const uint32_t written[] = {1766366100, 1766371212, 1766372571, 1766371212};
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const std::string& m = inbound[i];
    EXPECT_EQ(m.substr(8, 4), std::string("\x1A\0\0\0", 4));  // main type 26, minor 0
    EXPECT_EQ(m.substr(24, 8), std::string(subs[i]) + '\0');
    EXPECT_EQ(m.substr(14, 4), test::Bytes().u32(written[i]).str());
  }
}

}  // namespace
}  // namespace zantor
