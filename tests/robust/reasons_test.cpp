// Every error names the file and the system's reason: each row fails one
// operation of a whole two-pass run, on one file, with one errno value. The
// run stops with 255 and a line that says both; nothing is lost, and a
// clean run afterwards finishes the work.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "driver/run.h"
#include "platform/posix_platform.h"
#include "tests/doubles/fault_platform.h"
#include "tests/support/import_fixtures.h"
#include "tests/support/robust_fixtures.h"
#include "tests/support/support.h"

namespace zantor {
namespace {

const test::Traffic kTraffic{.areas = 2, .stored = 6, .outbound = 6, .kept = 2};

struct Row {
  const char* what;
  Op op;
  const char* file;  // in the data path; nullptr for the data path itself
  int code;
  const char* line;  // the error line after the data path's name
};

const Row kRows[] = {
    {"a full disk at the journal's write", Op::kWrite, "ZANTOR.JN$", ENOSPC,
     "/ZANTOR.JN$: No space left on device"},
    {"an I/O error at a mark in the packet", Op::kWrite, "s1.NET", EIO,
     "/s1.NET: Input/output error"},
    {"no locks for the data path", Op::kLock, nullptr, ENOLCK, ": No locks available"},
    {"no locks for ZANTOR.LCK", Op::kLock, "ZANTOR.LCK", ENOLCK, "/ZANTOR.LCK: No locks available"},
    {"no locks for the packet", Op::kLock, "s1.NET", ENOLCK, "/s1.NET: No locks available"},
    {"no locks for DEAD.NET", Op::kLock, "DEAD.NET", ENOLCK, "/DEAD.NET: No locks available"},
    {"no locks for the node list", Op::kLock, "BBSDATA.NET", ENOLCK,
     "/BBSDATA.NET: No locks available"},
};

// The whole line of `out` that ends with `end`, or "" when none does.
std::string LineEndingWith(const std::string& out, const std::string& end) {
  size_t at = 0;
  while ((at = out.find(end + "\n", at)) != std::string::npos) {
    const size_t start = out.rfind('\n', at);
    return out.substr(start == std::string::npos ? 0 : start + 1, at + end.size() - start - 1);
  }
  return "";
}

std::string Problems(const test::TrafficCheck& c) {
  std::string s;
  for (const std::string& p : c.problems) s += "  " + p + "\n";
  return s;
}

TEST(Reasons, EveryFailedOperationNamesItsFileAndTheSystemsReason) {
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.what);
    test::TempDir dir;
    test::MakeTrafficDataPath(dir.str(), kTraffic);
    PosixPlatform posix;
    test::CapturingPlatform console(posix);
    {
      FaultPlatform sys(console);
      const std::string file = row.file ? row.file : std::filesystem::path(dir.str()).filename();
      sys.FailOn(row.op, file, row.code);
      EXPECT_EQ(RunMain(sys, {"zantor", dir.str()}), 255) << console.out;
      ASSERT_TRUE(sys.Failed().has_value()) << "no " << OpName(row.op) << " on " << file;
    }
    const std::string line = LineEndingWith(console.out, dir.str() + row.line);
    EXPECT_FALSE(line.empty()) << console.out;
    EXPECT_EQ(line.find("another program"), std::string::npos) << line;
    const test::TrafficCheck failed = CheckTraffic(dir.str(), kTraffic, false);
    EXPECT_TRUE(failed.problems.empty()) << Problems(failed);

    test::CapturingPlatform again(posix);
    EXPECT_EQ(RunMain(again, {"zantor", dir.str()}), 0) << again.out;
    const test::TrafficCheck done = CheckTraffic(dir.str(), kTraffic, true);
    EXPECT_TRUE(done.problems.empty()) << Problems(done);
  }
}

}  // namespace
}  // namespace zantor
