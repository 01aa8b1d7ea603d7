// Every write, create, rename, sync, close and permission change of an
// import run made to fail in turn: the run stops with one line and status
// 255 (or, for a stamp, names the file and goes on), no file is torn, nothing is stamped that is
// not in a delivered packet, and a clean run afterwards delivers every message exactly once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <optional>
#include <vector>

#include "driver/run.h"
#include "formats/post_dates_record.h"
#include "platform/posix_platform.h"
#include "tests/doubles/fault_platform.h"
#include "tests/support/import_fixtures.h"
#include "tests/support/robust_fixtures.h"
#include "tests/support/support.h"

namespace zantor {
namespace {

using test::ReadFile;
using test::Stamped;

struct Fixture {
  std::string file;  // relative to the data path
  std::string bytes;
};

std::vector<Fixture> Messages() {
  std::vector<Fixture> out;
  for (int i = 1; i <= 5; ++i) {
    test::StoredMsg m;
    m.subject = "Title" + std::to_string(i);
    m.to = "Sysop";
    m.dest_net = 100;
    m.dest_node = 5;
    m.text = "Line " + std::to_string(i) + "\r";
    const std::string area = i <= 3 ? "echo/" : "netmail/";
    out.push_back({area + std::to_string(i) + ".MSG", m.Build()});
  }
  return out;
}

void MakeDataPath(const test::TempDir& dir) {
  test::WriteFile(dir / "FIDO.NET",
                  "NODE: 1\nLOCAL: 1234\nFZONE: 1\nFNET: 100\nFNODE: 5\nSUB: 12 7 " +
                      (dir / "echo") + " ECHO N\nMAIL: " + (dir / "netmail") + "\n");
  for (const Fixture& f : Messages()) test::WriteFile(dir / f.file, f.bytes);
}

// Every delivered packet's bytes, in name order.
std::string Delivered(const test::TempDir& dir) {
  std::string all;
  for (const std::string& name : test::ListDir(dir.str())) {
    if (name.size() > 5 && name[0] == 'P' && name.substr(name.size() - 4) == ".NET") {
      const std::string bytes = ReadFile(dir / name);
      std::vector<test::PacketPiece> pieces;
      EXPECT_TRUE(test::SplitPacket(bytes, pieces)) << name << " is torn";
      all += bytes;
    }
  }
  return all;
}

int Occurrences(const std::string& haystack, const std::string& needle) {
  int n = 0;
  for (size_t at = haystack.find(needle); at != std::string::npos;
       at = haystack.find(needle, at + 1)) {
    ++n;
  }
  return n;
}

// No message file torn; each stamped one delivered. Returns how many are
// stamped.
int CheckMessages(const test::TempDir& dir) {
  const std::string delivered = Delivered(dir);
  int stamped = 0;
  for (const Fixture& f : Messages()) {
    const std::string now = ReadFile(dir / f.file);
    const std::string title = f.bytes.substr(72, 6) + std::string(1, '\0');
    if (now == Stamped(f.bytes, 1234)) {
      ++stamped;
      EXPECT_EQ(Occurrences(delivered, title), 1) << f.file << " stamped but not delivered once";
    } else {
      EXPECT_EQ(now, f.bytes) << f.file << " is torn";
    }
  }
  return stamped;
}

int RunOn(Platform& sys, const test::TempDir& dir) {
  return RunMain(sys, {"zantor", dir.str(), "/W"});
}

TEST(ImportFaults, EveryFailingOperationLosesNothing) {
  const Op kinds[] = {Op::kCreate, Op::kWrite, Op::kSync, Op::kClose, Op::kSetMode, Op::kRename};
  int64_t counts[std::size(kinds)];
  {
    test::TempDir dir;
    MakeDataPath(dir);
    PosixPlatform posix;
    test::CapturingPlatform quiet(posix);
    FaultPlatform sys(quiet);
    ASSERT_EQ(RunOn(sys, dir), 0) << quiet.out;
    ASSERT_EQ(CheckMessages(dir), 5);
    for (size_t k = 0; k < std::size(kinds); ++k) counts[k] = sys.CountOf(kinds[k]);
  }
  for (size_t k = 0; k < std::size(kinds); ++k) {
    for (int64_t n = 1; n <= counts[k]; ++n) {
      SCOPED_TRACE(testing::Message() << OpName(kinds[k]) << " #" << n);
      test::TempDir dir;
      MakeDataPath(dir);
      PosixPlatform posix;
      {
        test::CapturingPlatform console(posix);
        FaultPlatform sys(console);
        sys.FailNthOf(kinds[k], n);
        const int status = RunOn(sys, dir);
        ASSERT_TRUE(sys.Failed().has_value());
        // Closing a file that was only read loses nothing: such a run
        // finishes its work.
        if (kinds[k] == Op::kClose && status == 0) {
          EXPECT_EQ(CheckMessages(dir), 5) << console.out;
          continue;
        }
        EXPECT_EQ(status, 255) << console.out;
        // The run ends with one line naming the file, or, when it was a
        // stamp that failed, names it and goes on to its end.
        const std::string& out = console.out;
        if (out.find("Total time") != std::string::npos) {
          EXPECT_NE(out.find("Can't write to " + dir.str()), std::string::npos) << out;
        } else {
          const size_t last = out.rfind('\n', out.size() - 2);
          EXPECT_NE(out.find(dir.str(), last + 1), std::string::npos) << out;
        }
        CheckMessages(dir);
      }
      test::CapturingPlatform console(posix);
      ASSERT_EQ(RunOn(console, dir), 0) << console.out;
      EXPECT_EQ(CheckMessages(dir), 5);
      for (const char* name : {"ZANTOR.PKT", "ZANTOR.JNL", "ZANTOR.JN$"}) {
        EXPECT_FALSE(test::Exists(dir / name)) << name;
      }
    }
  }
}

// A message file that cannot be opened stops the run; what was taken
// before it is delivered and stamped first.
class FailOpen : public test::CapturingPlatform {
 public:
  FailOpen(Platform& base, std::string path) : CapturingPlatform(base), path_(std::move(path)) {}
  std::unique_ptr<File> Open(const std::string& p, OpenMode m) override {
    if (Resolve(p) == path_) return nullptr;
    return target().Open(p, m);
  }

 private:
  std::string path_;
};

TEST(ImportFaults, StopInTheMiddleDeliversWhatWasTaken) {
  test::TempDir dir;
  MakeDataPath(dir);
  PosixPlatform posix;
  FailOpen sys(posix, dir / "netmail/5.MSG");
  EXPECT_EQ(RunOn(sys, dir), 255);
  // The name as it is on disk, though the configuration gives the
  // directory in upper case.
  const std::string message = "Error opening file " + dir / "netmail/5.MSG" + "\n";
  ASSERT_GE(sys.out.size(), message.size());
  EXPECT_EQ(sys.out.substr(sys.out.size() - message.size()), message) << sys.out;
  EXPECT_EQ(CheckMessages(dir), 4);
  std::vector<test::PacketPiece> pieces;
  ASSERT_TRUE(test::SplitPacket(ReadFile(dir / "P1.NET"), pieces));
  EXPECT_EQ(pieces.size(), 4u);
}

// A file whose stamp cannot be written (a disk full, an I/O error): it opens
// for writing, but nothing written to it gets there.
class UnwritableStamp : public test::CapturingPlatform {
 public:
  UnwritableStamp(Platform& base, std::string path)
      : CapturingPlatform(base), path_(std::move(path)) {}
  std::unique_ptr<File> Open(const std::string& p, OpenMode m) override {
    std::unique_ptr<File> file = target().Open(p, m);
    if (!file || m != OpenMode::kReadWrite || Resolve(p) != path_) return file;
    return std::make_unique<NoWrites>(std::move(file));
  }

 private:
  class NoWrites : public ForwardingFile {
   public:
    using ForwardingFile::ForwardingFile;
    bool Write(const void*, int64_t) override { return false; }
  };
  std::string path_;
};

// The stamp stays pending: every run imports, exports and saves its
// statistics all the same, names the file once, ends with 255, and never
// imports that message again; once the file takes the stamp, all is well.
TEST(ImportFaults, StampThatFailsBlocksNothingElse) {
  const test::Traffic traffic{.areas = 2, .stored = 6, .outbound = 6};
  test::TempDir dir;
  test::MakeTrafficDataPath(dir.str(), traffic);
  const std::string file = dir / "echo1/1.MSG";
  const std::string original = ReadFile(file);
  PosixPlatform posix;
  for (int run = 1; run <= 4; ++run) {
    SCOPED_TRACE(run);
    UnwritableStamp sys(posix, file);
    EXPECT_EQ(RunMain(sys, {"zantor", dir.str()}), 255);
    const std::string line = "Can't write to " + file + "\n";
    EXPECT_NE(sys.out.find(line), std::string::npos) << sys.out;
    EXPECT_EQ(sys.out.find(line), sys.out.rfind(line)) << sys.out;
    EXPECT_EQ(ReadFile(file), original);
    const test::TrafficCheck c = test::CheckTraffic(dir.str(), traffic, false);
    EXPECT_TRUE(c.problems.empty()) << c.problems.front();
    EXPECT_EQ(c.stored_delivered, traffic.stored);
    EXPECT_EQ(c.outbound_written, traffic.outbound);
    EXPECT_EQ(ReadFile(dir / "ZANTOR.DAT").size(), 4u + 3 * 60);
  }
  test::CapturingPlatform sys(posix);
  EXPECT_EQ(RunMain(sys, {"zantor", dir.str()}), 0) << sys.out;
  EXPECT_EQ(ReadFile(file), Stamped(original, 1234));
  const test::TrafficCheck c = test::CheckTraffic(dir.str(), traffic, true);
  EXPECT_TRUE(c.problems.empty()) << c.problems.front();
}

// A rename that is done on disk but reported failed (an I/O error after
// the fact): the journal took its name, the packet did not.
class JournalRenameSaysFailed : public test::CapturingPlatform {
 public:
  using CapturingPlatform::CapturingPlatform;
  bool Rename(const std::string& from, const std::string& to) override {
    const bool done = target().Rename(from, to);
    return done && to.find("ZANTOR.JNL") == std::string::npos;
  }
};

// The pass cannot know whether its journal took the name, so the packet it
// discards never leaves behind a journal that reads as delivered: the next
// run stamps nothing it did not deliver, and delivers every message once.
TEST(ImportFaults, JournalRenamedThoughReportedFailed) {
  test::TempDir dir;
  MakeDataPath(dir);
  PosixPlatform posix;
  {
    JournalRenameSaysFailed sys(posix);
    EXPECT_EQ(RunMain(sys, {"zantor", dir.str(), "/W"}), 255) << sys.out;
  }
  for (const Fixture& f : Messages()) EXPECT_EQ(ReadFile(dir / f.file), f.bytes) << f.file;
  EXPECT_FALSE(test::Exists(dir / "ZANTOR.JNL"));
  test::CapturingPlatform sys(posix);
  EXPECT_EQ(RunMain(sys, {"zantor", dir.str(), "/W"}), 0) << sys.out;
  std::vector<test::PacketPiece> pieces;
  ASSERT_TRUE(test::SplitPacket(ReadFile(dir / "P1.NET"), pieces));
  EXPECT_EQ(pieces.size(), Messages().size());
  EXPECT_FALSE(test::Exists(dir / "P2.NET"));
}

// A writer that appends to one stored message once the pass has found it
// and while it reads it, as a tosser that writes a file in pieces does.
class GrowingFile : public ForwardingPlatform {
 public:
  GrowingFile(Platform& base, std::string path, std::string tail)
      : ForwardingPlatform(base), path_(std::move(path)), tail_(std::move(tail)) {}
  std::unique_ptr<File> Open(const std::string& p, OpenMode m) override {
    std::unique_ptr<File> file = ForwardingPlatform::Open(p, m);
    if (p == path_ && !tail_.empty()) {
      test::WriteFile(path_, test::ReadFile(path_) + tail_);
      tail_.clear();
    }
    return file;
  }

 private:
  std::string path_;
  std::string tail_;
};

// A message that grows while it is read is left as it is for the next run,
// which takes it whole; the others are imported.
TEST(ImportFaults, AMessageThatGrowsWhileReadWaitsForTheNextRun) {
  test::TempDir dir;
  MakeDataPath(dir);
  const std::string file = dir / "echo/2.MSG";
  const std::string original = ReadFile(file);
  PosixPlatform posix;
  {
    test::CapturingPlatform console(posix);
    GrowingFile sys(console, file, "More\r");
    EXPECT_EQ(RunOn(sys, dir), 0);
    EXPECT_NE(console.out.find(file + " may still be being written: left for the next run\n"),
              std::string::npos)
        << console.out;
  }
  EXPECT_EQ(ReadFile(file), original + "More\r");
  test::CapturingPlatform console(posix);
  EXPECT_EQ(RunOn(console, dir), 0);
  EXPECT_EQ(ReadFile(file), Stamped(original + "More\r", 1234));
}

// The steps of writing ZANTOR.PST (a whole new file as ZANTOR.PS$, then a
// rename over the old one and a flush of the directory), each of which can
// fail; kRenamedThoughFailed renames and then says it failed, as an I/O
// error reported after the fact does.
enum class PostDatesStep {
  kCreate,
  kWrite,
  kSync,
  kClose,
  kRename,
  kRenamedThoughFailed,
  kSyncDir
};

class PostDatesFault : public test::CapturingPlatform {
 public:
  PostDatesFault(Platform& base, PostDatesStep step) : CapturingPlatform(base), step_(step) {}
  bool hit() const { return hit_; }

  std::unique_ptr<File> Open(const std::string& p, OpenMode m) override {
    if (!IsTemp(p) || m == OpenMode::kRead) return target().Open(p, m);
    if (Fails(PostDatesStep::kCreate)) return nullptr;
    std::unique_ptr<File> file = target().Open(p, m);
    return file ? std::make_unique<TempFile>(*this, std::move(file)) : nullptr;
  }
  bool Rename(const std::string& from, const std::string& to) override {
    if (!IsTemp(from)) return target().Rename(from, to);
    if (Fails(PostDatesStep::kRename)) return false;
    const bool done = target().Rename(from, to);
    renamed_ = done;
    return done && !Fails(PostDatesStep::kRenamedThoughFailed);
  }
  bool SyncDir(const std::string& dir) override {
    const bool after_rename = renamed_;
    renamed_ = false;
    if (after_rename && Fails(PostDatesStep::kSyncDir)) return false;
    return target().SyncDir(dir);
  }

 private:
  class TempFile : public ForwardingFile {
   public:
    TempFile(PostDatesFault& faults, std::unique_ptr<File> file)
        : ForwardingFile(std::move(file)), faults_(faults) {}
    bool Write(const void* buf, int64_t n) override {
      return !faults_.Fails(PostDatesStep::kWrite) && ForwardingFile::Write(buf, n);
    }
    bool Sync() override { return !faults_.Fails(PostDatesStep::kSync) && ForwardingFile::Sync(); }
    bool Close() override {
      const bool closed = ForwardingFile::Close();
      return !faults_.Fails(PostDatesStep::kClose) && closed;
    }

   private:
    PostDatesFault& faults_;
  };

  static bool IsTemp(const std::string& path) { return path.ends_with("/ZANTOR.PS$"); }
  bool Fails(PostDatesStep step) {
    if (step != step_ || hit_) return false;
    hit_ = true;
    return true;
  }

  PostDatesStep step_;
  bool hit_ = false;
  bool renamed_ = false;
};

// Posts of a sub sent by name, all with one title and one FidoNet date.
void MakePostsByName(const test::TempDir& dir, int from, int to) {
  for (int i = from; i <= to; ++i) {
    test::StoredMsg m;
    m.subject = "Re: Hi";
    m.text = "Post " + std::to_string(i) + "\r";
    test::WriteFile(dir / ("chat/" + std::to_string(i) + ".MSG"), m.Build());
  }
}

// The date_sent of every post of a packet, in order.
std::vector<uint32_t> SendTimes(const std::string& packet) {
  std::vector<test::PacketPiece> pieces;
  EXPECT_TRUE(test::SplitPacket(packet, pieces));
  std::vector<uint32_t> out;
  for (const test::PacketPiece& p : pieces) {
    uint32_t v = 0;
    for (size_t b = 4; b-- > 0;) v = v << 8 | static_cast<uint8_t>(p.header[14 + b]);
    out.push_back(v);
  }
  return out;
}

// The entries of a whole ZANTOR.PST; none for a file that does not decode.
std::vector<PostDate> PostDatesIn(const std::string& bytes) {
  const std::optional<PostDatesRecord> r = DecodePostDates(bytes);
  EXPECT_TRUE(r) << "ZANTOR.PST does not decode";
  return r ? r->entries : std::vector<PostDate>();
}

// A write of ZANTOR.PST that fails at any step stops the run before its
// packet is delivered: the file keeps every send time it held (whole, never
// torn), nothing is stamped, and the next run delivers each post once, with
// send times that collide with no earlier post's: at worst they move on by
// the seconds the failed run had reserved.
TEST(ImportFaults, FailedWriteOfThePostDatesLosesNoDateAndDoublesNoPost) {
  const struct {
    PostDatesStep step;
    bool renamed;  // the new file took the name before the failure
  } cases[] = {
      {PostDatesStep::kCreate, false}, {PostDatesStep::kWrite, false},
      {PostDatesStep::kSync, false},   {PostDatesStep::kClose, false},
      {PostDatesStep::kRename, false}, {PostDatesStep::kRenamedThoughFailed, true},
      {PostDatesStep::kSyncDir, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.step));
    test::TempDir dir;
    test::WriteFile(dir / "FIDO.NET",
                    "NODE: 1\nLOCAL: 1234\nFZONE: 1\nFNET: 100\nFNODE: 5\nPOSTS: NAME\n"
                    "SUB: GenChat 7 " +
                        (dir / "chat") + " CHAT N\n");
    std::filesystem::create_directories(dir / "chat");
    MakePostsByName(dir, 1, 2);
    PosixPlatform posix;
    {
      test::CapturingPlatform sys(posix);
      ASSERT_EQ(RunOn(sys, dir), 0) << sys.out;
    }
    const std::vector<uint32_t> first = SendTimes(ReadFile(dir / "P1.NET"));
    ASSERT_EQ(first.size(), 2u);
    const uint32_t d = first[0];
    EXPECT_EQ(first[1], d + 1);
    const std::vector<PostDate> dates = PostDatesIn(ReadFile(dir / "ZANTOR.PST"));
    ASSERT_EQ(dates.size(), 2u);

    MakePostsByName(dir, 3, 4);
    std::vector<std::string> before;
    for (int i = 3; i <= 4; ++i)
      before.push_back(ReadFile(dir / ("chat/" + std::to_string(i) + ".MSG")));
    {
      PostDatesFault sys(posix, c.step);
      EXPECT_EQ(RunOn(sys, dir), 255) << sys.out;
      ASSERT_TRUE(sys.hit());
      EXPECT_NE(sys.out.find("Can't write to " + dir.str()), std::string::npos) << sys.out;
    }
    const std::vector<PostDate> after = PostDatesIn(ReadFile(dir / "ZANTOR.PST"));
    // Run 1's times stay; a file that took its name is whole, with run 2's.
    ASSERT_EQ(after.size(), dates.size() + (c.renamed ? 2 : 0));
    EXPECT_TRUE(std::equal(dates.begin(), dates.end(), after.begin()));
    EXPECT_FALSE(test::Exists(dir / "ZANTOR.PS$"));
    EXPECT_FALSE(test::Exists(dir / "P2.NET"));
    for (int i = 3; i <= 4; ++i) {
      EXPECT_EQ(ReadFile(dir / ("chat/" + std::to_string(i) + ".MSG")), before[i - 3]) << i;
    }

    {
      test::CapturingPlatform sys(posix);
      ASSERT_EQ(RunOn(sys, dir), 0) << sys.out;
    }
    const uint32_t skip = c.renamed ? 2 : 0;
    EXPECT_EQ(SendTimes(ReadFile(dir / "P2.NET")),
              (std::vector<uint32_t>{d + 2 + skip, d + 3 + skip}));
    EXPECT_FALSE(test::Exists(dir / "P3.NET"));
    for (int i = 1; i <= 4; ++i) {
      const std::string file = dir / ("chat/" + std::to_string(i) + ".MSG");
      EXPECT_EQ(ReadFile(file).compare(190, 16, "\x01WWIVGATE: 1234\r"), 0) << file;
    }
  }
}

}  // namespace
}  // namespace zantor
