// RunMain in-process on an in-memory data path with a fixed clock, so the
// console can be compared whole: opening lines, usage line, fatal stops,
// elapsed time, exit status.
#include <gtest/gtest.h>

#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "core/run_state.h"
#include "driver/run.h"
#include "platform/forwarding_platform.h"
#include "tests/doubles/memory_platform.h"

namespace zantor {
namespace {

constexpr const char* kBanner = "Zantor 1.00 - WWIV to FidoNet gateway\n";

// Without a data path the run ends at the usage line, so the output is just the opening and that
// line. The same instant, 1720000000, is 09:46:40 in UTC and 05:46:40 in the default zone, four
// hours back for summer time, while the winter case goes back five. Time 0 must print as a date
// like any other.
TEST(RunMain, OpeningLinesInTheLocalZone) {
  struct Case {
    int64_t now;
    const char* tz;
    const char* line;
  };
  const Case cases[] = {
      {631152000, kDefaultTimeZone, "Sun Dec 31 19:00:00 1989\n"},
      {1720000000, kDefaultTimeZone, "Wed Jul 03 05:46:40 2024\n"},
      {1720000000, "UTC0", "Wed Jul 03 09:46:40 2024\n"},
      {0, "UTC0", "Thu Jan 01 00:00:00 1970\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    MemoryPlatform sys;
    sys.SetNow(c.now);
    sys.SetTimeZone(c.tz);
    EXPECT_EQ(RunMain(sys, {"zantor"}), 255);
    EXPECT_EQ(sys.Console(), std::string(kBanner) + c.line +
                                 "\nUsage: zantor [-q] [-n] <DATAPATH> [/WF | /FW | /W | /F]\n");
  }
}

// The program name is repeated whole, directory included. Two switches at once make the command
// line wrong although each is valid alone.
TEST(RunMain, UsageLineNamesTheProgramAsCalled) {
  MemoryPlatform sys;
  sys.SetNow(631152000);
  sys.AddFile("/d/FIDO.NET", "NODE: 1\n");
  EXPECT_EQ(RunMain(sys, {"/usr/local/bin/zantor", "/d", "/W", "/F"}), 255);
  EXPECT_EQ(sys.Console(),
            std::string(kBanner) +
                "Sun Dec 31 19:00:00 1989\n\n"
                "Usage: /usr/local/bin/zantor [-q] [-n] <DATAPATH> [/WF | /FW | /W | /F]\n");
  // A wrong command line touches nothing in the data path.
  EXPECT_EQ(sys.ListFiles(), std::vector<std::string>{"/d/FIDO.NET"});
}

TEST(RunMain, FatalErrorEndsTheRunWithItsMessageAndStatus) {
  MemoryPlatform sys;
  sys.SetNow(631152000);
  sys.AddFile("/d/FIDO.NET", "; one\nIN_ALIAS: nobody\n");
  EXPECT_EQ(RunMain(sys, {"zantor", "/d", "/W"}), 255);
  const std::string tail = "Error in ALIAS Command Line2\nIN_ALIAS: NOBODY\n\n";
  const std::string& out = sys.Console();
  ASSERT_GE(out.size(), tail.size());
  EXPECT_EQ(out.substr(out.size() - tail.size()), tail);
  EXPECT_EQ(out.find("Total time"), std::string::npos);
}

// Unlike a fatal error, a line that can't be read ends only the pass. The run still closes with
// its total time, 0 seconds on the fixed clock, and reports the failure through its status.
TEST(RunMain, ErrorLineFinishesTheRunWithStatus255) {
  MemoryPlatform sys;
  sys.SetNow(631152000);
  sys.AddFile("/d/FIDO.NET", "NODE: 1\nLOCAL: 1\nnonsense\n");
  sys.AddFile("/d/BBSDATA.NET", "");
  EXPECT_EQ(RunMain(sys, {"zantor", "/d", "/W"}), 255);
  const std::string& out = sys.Console();
  EXPECT_EQ(out.find(std::string(kBanner) + "Sun Dec 31 19:00:00 1989\n\nRunning Import only\n"),
            0u);
  EXPECT_NE(out.find("Error in FIDO.NET file Line 3\n"), std::string::npos);
  const std::string end = "Total time: 0 Seconds\n";
  ASSERT_GE(out.size(), end.size());
  EXPECT_EQ(out.substr(out.size() - end.size()), end);
}

// Throws std::bad_alloc when the run opens the file named, as an
// allocation deep in a pass would.
class OutOfMemoryAt : public ForwardingPlatform {
 public:
  OutOfMemoryAt(Platform& target, std::string path)
      : ForwardingPlatform(target), path_(std::move(path)) {}
  std::unique_ptr<File> Open(const std::string& path, OpenMode mode) override {
    // Thrown before the call is passed on, so the target never opens the file. The comparison is
    // exact: the path must be spelled as the run builds it, or nothing is thrown.
    if (path == path_) throw std::bad_alloc();
    return ForwardingPlatform::Open(path, mode);
  }

 private:
  std::string path_;
};

// RunMain has to catch the exception itself and turn it into a message and a status. Both files
// exist and are readable, so that only the throw can stop the run.
TEST(RunMain, OutOfMemoryIsAnErrorLineAndStatus255) {
  MemoryPlatform memory;
  memory.SetNow(631152000);
  memory.AddFile("/d/FIDO.NET", "NODE: 1\nLOCAL: 1\n");
  memory.AddFile("/d/BBSDATA.NET", "");
  OutOfMemoryAt sys(memory, "/d/BBSDATA.NET");
  EXPECT_EQ(RunMain(sys, {"zantor", "/d", "/W"}), 255);
  // The wrapper passes output on to `memory`, so the console is read there.
  const std::string& out = memory.Console();
  // The message is the very last output, with no newline after it and no total time.
  const std::string end = "\nCan't allocate Memory";
  ASSERT_GE(out.size(), end.size());
  EXPECT_EQ(out.substr(out.size() - end.size()), end);
  EXPECT_EQ(out.find("Total time"), std::string::npos);
}

}  // namespace
}  // namespace zantor
