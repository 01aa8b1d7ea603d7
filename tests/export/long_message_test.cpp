// WWIV messages too long for a stored message: never written as one, kept
// in DEAD.NET whole, and never held whole in memory on the way, however
// long they are.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>

#include "driver/run.h"
#include "formats/msg_header.h"
#include "platform/forwarding_platform.h"
#include "platform/posix_platform.h"
#include "tests/doubles/fault_platform.h"
#include "tests/support/export_fixtures.h"
#include "tests/support/support.h"

namespace zantor::test {
namespace {

// A post of sub 12 whose text is `length` bytes: a short title, sender and
// date line, then a body of 'x' filling the rest.
std::string PostOfLength(int64_t length, char fill = 'x') {
  const std::string head = WwivText("Long", "SYSOP #1", "Date line", "");
  return Post(12, "Long", std::string(static_cast<size_t>(length) - head.size(), fill));
}

// The export keeps what no stored message can hold in DEAD.NET: a text
// longer than one (refused before it is read) and a text just short of it
// whose file, with its header and control lines, would be longer. A text
// whose file fits is written. The messages around them go on as usual.
TEST(LongMessages, KeptInDeadNetNotWrittenAsStoredMessages) {
  TempDir dir;
  std::filesystem::create_directories(dir / "echo");
  WriteFile(dir / "BBSDATA.NET", ExportNodeList());
  WriteFile(dir / "FIDO.NET", ExportConfig({"SUB: 12 1 " + (dir / "echo") + " ECHO Y"}));
  const std::string before = Post(12, "Before", "b\r\n");
  const std::string over = PostOfLength(kLongestMessageFile + 1, 'o');
  const std::string just_under = PostOfLength(kLongestMessageFile - 50, 'j');
  const std::string fits = PostOfLength(kLongestMessageFile - 8192, 'f');
  const std::string after = Post(12, "After", "a\r\n");
  WriteFile(dir / "s7.NET", before + over + just_under + fits + after);

  const RunResult r = RunZantor({dir.str(), "/F"});
  EXPECT_EQ(r.status, 0) << r.out.substr(0, 4000);
  const std::string packet = dir / "s7.NET";
  // The first is refused by its text, the second by the size of its file.
  for (const size_t offset : {before.size(), before.size() + over.size()}) {
    SCOPED_TRACE(offset);
    const std::string head = "Warning: the message of N1234 U5 at offset " +
                             std::to_string(offset) + " of " + packet +
                             " is too long for a stored message (";
    const size_t at = r.out.find(head);
    ASSERT_NE(at, std::string::npos) << r.out.substr(0, 4000);
    EXPECT_NE(r.out.find("at most 1048576): not exported, kept in DEAD.NET", at),
              std::string::npos);
  }
  EXPECT_NE(r.out.find("2 Messages kept in " + (dir / "DEAD.NET") + ", 0 dropped\n"),
            std::string::npos);
  // Compared as a whole: a difference is not printed megabytes long.
  EXPECT_TRUE(ReadFile(dir / "DEAD.NET") == over + just_under);
  EXPECT_EQ(ListDir(dir / "echo"), (std::vector<std::string>{"2.msg", "3.msg", "4.msg"}));
  const std::string written = ReadFile(dir / "echo/3.msg");
  EXPECT_LE(static_cast<int64_t>(written.size()), kLongestMessageFile);
  EXPECT_EQ(written.compare(72, 5, "Long\0", 5), 0);
  EXPECT_EQ(ReadFile(dir / "s7.NET"), "");
}

// The largest single read and write any file of the run is asked for.
class SizeProbe : public ForwardingPlatform {
 public:
  using ForwardingPlatform::ForwardingPlatform;
  std::unique_ptr<File> Open(const std::string& path, OpenMode mode) override {
    std::unique_ptr<File> file = ForwardingPlatform::Open(path, mode);
    if (!file) return file;
    return std::make_unique<Probed>(std::move(file), *this);
  }
  void Print(std::string_view text) override { out += text; }
  int64_t largest_read = 0;
  int64_t largest_write = 0;
  std::string out;

 private:
  class Probed : public ForwardingFile {
   public:
    Probed(std::unique_ptr<File> file, SizeProbe& probe)
        : ForwardingFile(std::move(file)), probe_(probe) {}
    int64_t Read(void* buf, int64_t n) override {
      probe_.largest_read = std::max(probe_.largest_read, n);
      return ForwardingFile::Read(buf, n);
    }
    int64_t ReadAt(int64_t offset, void* buf, int64_t n) override {
      probe_.largest_read = std::max(probe_.largest_read, n);
      return ForwardingFile::ReadAt(offset, buf, n);
    }
    bool Write(const void* buf, int64_t n) override {
      probe_.largest_write = std::max(probe_.largest_write, n);
      return ForwardingFile::Write(buf, n);
    }
    bool WriteAt(int64_t offset, const void* buf, int64_t n) override {
      probe_.largest_write = std::max(probe_.largest_write, n);
      return ForwardingFile::WriteAt(offset, buf, n);
    }

   private:
    SizeProbe& probe_;
  };
};

// However long the messages, no read or write of the export is larger than
// one stored message: the text of a message too long is never read to
// convert it, and its copy into DEAD.NET goes in pieces. Messages of 5 MiB
// and 3 MiB, unexported and kept, show it.
TEST(LongMessages, MemoryStaysBoundedWhateverTheirLength) {
  TempDir dir;
  std::filesystem::create_directories(dir / "echo");
  WriteFile(dir / "BBSDATA.NET", ExportNodeList());
  WriteFile(dir / "FIDO.NET", ExportConfig({"SUB: 12 1 " + (dir / "echo") + " ECHO Y"}));
  const std::string huge = PostOfLength(5 * kLongestMessageFile, 'h');
  // A sub no area names: kept whole in DEAD.NET too.
  std::string unknown = PostOfLength(3 * kLongestMessageFile, 'u');
  unknown[10] = 99;  // minor type: sub 99
  const std::string small = Post(12, "Small", "s\r\n");
  WriteFile(dir / "s7.NET", huge + small + unknown);

  PosixPlatform posix;
  SizeProbe probe(posix);
  EXPECT_EQ(RunMain(probe, {"zantor", dir.str(), "/F"}), 0) << probe.out.substr(0, 4000);
  EXPECT_TRUE(ReadFile(dir / "DEAD.NET") == huge + unknown);
  EXPECT_EQ(ListDir(dir / "echo"), std::vector<std::string>{"2.msg"});
  EXPECT_EQ(ReadFile(dir / "s7.NET"), "");
  EXPECT_GT(probe.largest_read, 0);
  EXPECT_LE(probe.largest_read, kLongestMessageFile);
  EXPECT_LE(probe.largest_write, kLongestMessageFile);
}

// A full disk part way through an append written in pieces: DEAD.NET is
// cut back to what it held before (a letter of WWIV's), the record goes,
// the message stays unmarked, and the next run keeps it there once.
TEST(LongMessages, FullDiskPartWayThroughAnAppendInPiecesIsCutBack) {
  TempDir dir;
  std::filesystem::create_directories(dir / "echo");
  WriteFile(dir / "BBSDATA.NET", ExportNodeList());
  WriteFile(dir / "FIDO.NET", ExportConfig({"SUB: 12 1 " + (dir / "echo") + " ECHO Y"}));
  const std::string wwivs = Post(99, "WWIV's own", "w\r\n");
  WriteFile(dir / "DEAD.NET", wwivs);
  const std::string huge = PostOfLength(3 * kLongestMessageFile, 'h');
  WriteFile(dir / "s7.NET", huge);

  PosixPlatform posix;
  FaultPlatform full(posix);
  full.FillDiskOnFailedWrites();
  full.FailOn(Op::kWrite, "DEAD.NET", ENOSPC);
  EXPECT_EQ(RunMain(full, {"zantor", dir.str(), "/F"}), 255);
  EXPECT_TRUE(full.Failed());
  EXPECT_TRUE(ReadFile(dir / "DEAD.NET") == wwivs);
  EXPECT_FALSE(Exists(dir / "ZANTOR.DNT"));
  EXPECT_TRUE(ReadFile(dir / "s7.NET") == huge);

  EXPECT_EQ(RunMain(posix, {"zantor", dir.str(), "/F"}), 0);
  EXPECT_TRUE(ReadFile(dir / "DEAD.NET") == wwivs + huge);
  EXPECT_EQ(ReadFile(dir / "s7.NET"), "");
  EXPECT_TRUE(ListDir(dir / "echo").empty());
}

}  // namespace
}  // namespace zantor::test
