// The durable steps on their own: the reader of the gateway's records and
// the staged file, each failure told with the file and the system's reason.
#include "core/durable.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "tests/doubles/fault_platform.h"
#include "tests/doubles/memory_platform.h"

namespace zantor {
namespace {

constexpr const char* kRecord = "/d/ZANTOR.DNT";

// What reading the record gave: its bytes, "absent", or the error's text.
std::string ReadAs(Platform& sys, FileStep wording) {
  std::string bytes;
  try {
    return ReadOwnRecord(sys, kRecord, bytes, wording) ? bytes : "absent";
  } catch (const FatalError& e) {
    return e.message();
  }
}

// A record that is there but will not open or read is never taken for
// absent, and its reason is the one the failed call gave, asked before
// anything else runs.
TEST(ReadOwnRecordTest, TellsAbsentFromUnreadable) {
  const struct {
    const char* what;
    bool there;
    bool link;
    Op fail;  // kKindCount: nothing fails
    FileStep wording;
    std::string read;
  } cases[] = {
      {"absent", false, false, Op::kKindCount, FileStep::kOpenFile, "absent"},
      {"there", true, false, Op::kKindCount, FileStep::kOpenFile, "RECORD"},
      {"refusing to open", true, false, Op::kOpen, FileStep::kOpenFile,
       "Error opening file /d/ZANTOR.DNT: Permission denied\n"},
      {"refusing to open, told as the other records are", true, false, Op::kOpen, FileStep::kOpen,
       "Can't open /d/ZANTOR.DNT: Permission denied\n"},
      {"failing to read", true, false, Op::kRead, FileStep::kOpenFile,
       "Can't read /d/ZANTOR.DNT: Permission denied\n"},
      {"a symbolic link", false, true, Op::kKindCount, FileStep::kOpenFile,
       "/d/ZANTOR.DNT is a symbolic link: not followed\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryPlatform memory;
    memory.AddDir("/d");
    if (c.there) memory.AddFile(kRecord, "RECORD");
    if (c.link) {
      memory.AddFile("/d/secret", "SECRET");
      memory.AddSymlink(kRecord, "/d/secret");
    }
    FaultPlatform sys(memory);
    if (c.fail != Op::kKindCount) sys.FailOn(c.fail, "ZANTOR.DNT", EACCES);
    EXPECT_EQ(ReadAs(sys, c.wording), c.read);
  }
}

// A flush that fails is the failure told, though the close after it (which
// clears the system's reason) succeeds; the temporary stays, unnamed.
TEST(StagedFileTest, AFailedFlushIsToldAndNothingIsNamed) {
  MemoryPlatform memory;
  memory.AddDir("/d");
  FaultPlatform sys(memory);
  StagedFile file(sys, "/d/ZANTOR.DA$");
  ASSERT_TRUE(file.Create());
  ASSERT_TRUE(file.Write("COUNTERS"));
  sys.FailOn(Op::kSync, "ZANTOR.DA$", ENOSPC);
  EXPECT_FALSE(file.Finish());
  EXPECT_EQ(file.Error().message(), "Can't write to /d/ZANTOR.DA$: No space left on device\n");
  EXPECT_FALSE(file.is_open());
  EXPECT_FALSE(memory.HasFile("/d/ZANTOR.DAT"));
  EXPECT_TRUE(file.Remove());
  EXPECT_EQ(memory.ListFiles(), std::vector<std::string>{});
}

// A temporary a stopped run left is never opened: a link there is removed,
// not written through, under each way of making the temporary; the file
// takes its name only whole.
TEST(StagedFileTest, ALeftOverTemporaryIsRemovedNeverWrittenThrough) {
  for (const Leftover leftover :
       {Leftover::kRemoveFirst, Leftover::kRemoveOnClash, Leftover::kMustGo}) {
    SCOPED_TRACE(static_cast<int>(leftover));
    MemoryPlatform sys;
    sys.AddDir("/d");
    sys.AddFile("/d/theirs", "THEIRS");
    sys.AddSymlink("/d/ZANTOR.RP$", "/d/theirs");
    StagedFile file(sys, "/d/ZANTOR.RP$");
    ASSERT_TRUE(file.Create(leftover));
    ASSERT_TRUE(file.Write("REPORT"));
    ASSERT_TRUE(file.Finish());
    EXPECT_EQ(file.Name("/d/P1.NET"), RenameResult::kOk);
    EXPECT_EQ(sys.FileBytes("/d/theirs"), "THEIRS");
    EXPECT_EQ(sys.FileBytes("/d/P1.NET"), "REPORT");
    EXPECT_FALSE(sys.HasFile("/d/ZANTOR.RP$"));
  }
}

// Naming never replaces: a name taken stays as it is, and so does the
// temporary, for the caller to name otherwise.
TEST(StagedFileTest, ANameTakenIsNeverReplaced) {
  MemoryPlatform sys;
  sys.AddDir("/d");
  sys.AddFile("/d/P1.NET", "WWIV'S");
  StagedFile file(sys, "/d/ZANTOR.RE$");
  ASSERT_TRUE(file.WriteWhole("MAIL"));
  EXPECT_EQ(file.Name("/d/P1.NET"), RenameResult::kExists);
  EXPECT_EQ(sys.FileBytes("/d/P1.NET"), "WWIV'S");
  EXPECT_EQ(file.NameFirstFree({"/d/P1.NET", "/d/P2.NET"}, "/d"), 1);
  EXPECT_EQ(sys.FileBytes("/d/P2.NET"), "MAIL");
}

}  // namespace
}  // namespace zantor
