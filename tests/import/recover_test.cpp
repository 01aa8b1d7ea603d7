// The commit of an import packet and the recovery of one a run left half
// done: whatever point a run stopped at, the next one neither loses a
// message nor delivers one twice, and stamps cut short are written again
// from the journal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>

#include "core/error.h"
#include "core/run_state.h"
#include "formats/checksum.h"
#include "import/import.h"
#include "import/packet_commit.h"
#include "platform/posix_platform.h"
#include "tests/doubles/fault_platform.h"
#include "tests/doubles/memory_platform.h"
#include "tests/support/import_fixtures.h"
#include "tests/support/support.h"

namespace zantor {
namespace {

using test::Stamped;
using test::StoredMsg;

std::string Message(const std::string& subject, const std::string& text = "Hi\r") {
  StoredMsg m;
  m.subject = subject;
  m.text = text;
  return m.Build();
}

uint32_t HeaderCrc(const std::string& msg) {
  return Crc32(msg.data(), 190);
}
uint32_t TextCrc(const std::string& msg) {
  return Crc32(msg.data() + 190, msg.size() - 190);
}

// One journal entry as the documented format has it: `msg` is the file as
// the pass read it.
struct Entry {
  std::string path;
  std::string msg;
  bool due = false;
  int node = 1234;
};

std::string JournalText(int packet, const std::vector<Entry>& entries) {
  std::string j = "ZANTOR IMPORT JOURNAL 2\n";
  for (const Entry& e : entries) {
    j += std::string(e.due ? "DUE " : "STAMP ") + std::to_string(e.node) + " " +
         std::to_string(e.msg.size()) + " " + std::to_string(HeaderCrc(e.msg)) + " " +
         std::to_string(e.path.size()) + " " + e.path + "\n" + e.msg.substr(190) + "\n";
  }
  return test::WithEnd(j + "PACKET " + std::to_string(packet) + "\n", entries.size());
}

class Recovery : public ::testing::Test {
 protected:
  Recovery() {
    sys.AddDir("/data/echo");
    sys.AddFile("/data/P1.NET", "delivered");
    sys.AddFile("/data/echo/1.MSG", one);
    sys.AddFile("/data/echo/2.MSG", Stamped(two, 1234));
  }
  std::string Journal() {
    return JournalText(1, {{"/data/echo/1.MSG", one}, {"/data/echo/2.MSG", two}});
  }
  void ExpectUntouched() {
    EXPECT_EQ(sys.FileBytes("/data/echo/1.MSG"), one);
    EXPECT_EQ(sys.FileBytes("/data/echo/2.MSG"), Stamped(two, 1234));
    EXPECT_EQ(sys.FileBytes("/data/P1.NET"), "delivered");
  }
  void ExpectNoGatewayFiles() {
    for (const char* name : {"/data/ZANTOR.PKT", "/data/ZANTOR.JNL", "/data/ZANTOR.JN$"}) {
      EXPECT_FALSE(sys.HasFile(name)) << name;
    }
  }

  MemoryPlatform sys;
  RunState rs{sys};
  const std::string one = Message("one", "A text of some length\r");
  const std::string two = Message("two");
};

TEST_F(Recovery, PacketRenamedFinishesTheStamps) {
  sys.AddFile("/data/ZANTOR.JNL", Journal());
  rs.data_path = "/data";
  RecoverImport(rs);
  EXPECT_EQ(sys.FileBytes("/data/echo/1.MSG"), Stamped(one, 1234));
  EXPECT_EQ(sys.FileBytes("/data/echo/2.MSG"), Stamped(two, 1234));
  EXPECT_EQ(sys.FileBytes("/data/P1.NET"), "delivered");
  ExpectNoGatewayFiles();
  EXPECT_EQ(sys.Console(), "Import of an earlier run finished: 2 files stamped for P1.NET\n");
  EXPECT_FALSE(rs.run_failed);
}

// A stamp cut short leaves any mix of the old and the new bytes, at any size
// from the old to the stamped one: each is stamped again from the journal.
// A file someone else changed since (its header, or a size the stamp cannot
// give) is left as it is, with one line.
TEST_F(Recovery, StampsCutShortAreWrittenAgainAndChangedFilesLeftAlone) {
  const std::string stamped = Stamped(one, 1234);
  std::string changed_header = one;
  changed_header[80] = 'X';
  struct Case {
    const char* what;
    std::string file;
    bool redone;
  };
  const Case cases[] = {
      {"not stamped", one, true},
      {"stamped", stamped, true},
      {"stamp line only", stamped.substr(0, 200) + one.substr(200), true},
      {"grown, text old", one + std::string(17, '\0'), true},
      {"stamped size, half written", stamped.substr(0, 205) + std::string(stamped.size() - 205, 0),
       true},
      {"header changed", changed_header, false},
      {"shorter", one.substr(0, one.size() - 1), false},
      {"longer than stamped", stamped + "x", false},
      {"grown by another writer", one + "Line 4\r", false},
      {"text changed at the stamp's size",
       stamped.substr(0, 200) + std::string(stamped.size() - 200, 'x'), false},
      {"header only", one.substr(0, 190), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sys.AddFile("/data/echo/1.MSG", c.file);
    sys.AddFile("/data/ZANTOR.JNL", Journal());
    sys.ClearConsole();
    rs.data_path = "/data";
    RecoverImport(rs);
    EXPECT_EQ(sys.FileBytes("/data/echo/1.MSG"), c.redone ? stamped : c.file);
    EXPECT_EQ(sys.Console(),
              c.redone ? "Import of an earlier run finished: 2 files stamped for P1.NET\n"
                       : "/data/echo/1.MSG changed since it was imported: not stamped\n"
                         "Import of an earlier run finished: 1 files stamped for P1.NET\n");
    ExpectNoGatewayFiles();
  }
}

// A journal an earlier version left (it stamped copies and renamed them
// over the files): its stamps are finished in place, a copy left over is
// removed, and a file it stamped already is not stamped twice.
TEST_F(Recovery, JournalOfTheEarlierFormIsFinished) {
  const std::string journal =
      "ZANTOR IMPORT JOURNAL\nPACKET 1\nSTAMP 1234 16 /data/echo/1.MSG\n"
      "STAMP 1234 16 /data/echo/2.MSG\nEND 2\n";
  for (bool delivered : {true, false}) {
    SCOPED_TRACE(delivered ? "delivered" : "not delivered");
    sys.AddFile("/data/echo/1.MSG", one);
    sys.AddFile("/data/ZANTOR.JNL", journal);
    if (delivered) sys.AddFile("/data/echo/1.MSG.ZANTOR.ST$", Stamped(one, 1234).substr(0, 200));
    if (!delivered) sys.AddFile("/data/ZANTOR.PKT", "never delivered");
    rs.data_path = "/data";
    RecoverImport(rs);
    EXPECT_EQ(sys.FileBytes("/data/echo/1.MSG"), delivered ? Stamped(one, 1234) : one);
    EXPECT_EQ(sys.FileBytes("/data/echo/2.MSG"), Stamped(two, 1234));
    EXPECT_FALSE(sys.HasFile("/data/echo/1.MSG.ZANTOR.ST$"));
    ExpectNoGatewayFiles();
  }
}

TEST_F(Recovery, PacketStillThereIsDiscarded) {
  sys.AddFile("/data/ZANTOR.JNL", Journal());
  sys.AddFile("/data/ZANTOR.PKT", "never delivered");
  rs.data_path = "/data";
  RecoverImport(rs);
  ExpectUntouched();
  ExpectNoGatewayFiles();
}

// ZANTOR.JNL takes its name only whole and on disk: one cut short at any
// byte was damaged since, and stops the import with the journal and
// ZANTOR.PKT kept, no file stamped, one line naming it.
TEST_F(Recovery, JournalCutShortIsKeptAndStopsTheImport) {
  const std::string whole = Journal();
  for (size_t cut = 0; cut < whole.size(); ++cut) {
    for (bool packet : {true, false}) {
      SCOPED_TRACE(testing::Message() << "cut at " << cut << (packet ? ", packet there" : ""));
      MemoryPlatform mem;
      mem.AddDir("/data/echo");
      mem.AddFile("/data/echo/1.MSG", one);
      mem.AddFile("/data/ZANTOR.JNL", whole.substr(0, cut));
      if (packet) mem.AddFile("/data/ZANTOR.PKT", "never delivered");
      RunState state(mem);
      state.data_path = "/data";
      RecoverImport(state);
      EXPECT_TRUE(state.journal_damaged);
      EXPECT_TRUE(state.run_failed);
      EXPECT_EQ(mem.Console(),
                "/data/ZANTOR.JNL does not decode: kept, and the pass that needs "
                "it not run; zantor-dump /data/ZANTOR.JNL shows it\n");
      EXPECT_EQ(mem.FileBytes("/data/ZANTOR.JNL"), whole.substr(0, cut));
      EXPECT_EQ(mem.HasFile("/data/ZANTOR.PKT"), packet);
      EXPECT_EQ(mem.FileBytes("/data/echo/1.MSG"), one);
    }
  }
}

TEST_F(Recovery, LeftOversWithoutJournalAreRemoved) {
  sys.AddFile("/data/ZANTOR.PKT", "half");
  sys.AddFile("/data/ZANTOR.JN$", "half");
  rs.data_path = "/data";
  RecoverImport(rs);
  ExpectUntouched();
  ExpectNoGatewayFiles();
}

// A file that will not take its stamp blocks nothing: the others are
// stamped, it stays pending in the journal (as due, with no packet), and
// each recovery tries it again, with one line, until it is written. A
// pending stamp is made even when the packet of the stopped pass was never
// delivered, since its own packet was.
class ReadOnlyFile : public ForwardingPlatform {
 public:
  ReadOnlyFile(Platform& base, std::string path)
      : ForwardingPlatform(base), path_(std::move(path)) {}
  std::unique_ptr<File> Open(const std::string& p, OpenMode m) override {
    if (p == path_ && m != OpenMode::kRead && locked) return nullptr;
    return target().Open(p, m);
  }
  bool locked = true;

 private:
  std::string path_;
};

TEST_F(Recovery, StampThatCannotBeWrittenStaysPendingUntilItIs) {
  sys.AddFile("/data/ZANTOR.JNL", Journal());
  ReadOnlyFile ro(sys, "/data/echo/1.MSG");
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    RunState failing(ro);
    sys.ClearConsole();
    failing.data_path = "/data";
    RecoverImport(failing);
    // The first run also finishes the packet's other stamp.
    EXPECT_EQ(sys.Console(),
              "Can't write to /data/echo/1.MSG\n" +
                  std::string(run == 0 ? "Import of an earlier run finished: 1 files stamped "
                                         "for P1.NET\n"
                                       : ""));
    EXPECT_TRUE(failing.run_failed);
    EXPECT_EQ(sys.FileBytes("/data/echo/1.MSG"), one);
    EXPECT_EQ(sys.FileBytes("/data/ZANTOR.JNL"), JournalText(0, {{"/data/echo/1.MSG", one, true}}));
    std::vector<JournalEntry> due;
    failing.data_path = "/data";
    ASSERT_TRUE(PendingStamps(failing, due));
    ASSERT_EQ(due.size(), 1u);
    EXPECT_EQ(due[0].path, "/data/echo/1.MSG");
  }
  // The next pass stopped before its packet was named; the pending stamp
  // goes through with the undoing of that pass.
  const std::string three = Message("three");
  sys.AddFile("/data/echo/3.MSG", three);
  sys.AddFile("/data/ZANTOR.JNL",
              JournalText(2, {{"/data/echo/3.MSG", three}, {"/data/echo/1.MSG", one, true}}));
  sys.AddFile("/data/ZANTOR.PKT", "never delivered");
  ro.locked = false;
  sys.ClearConsole();
  RunState fine(ro);
  fine.data_path = "/data";
  RecoverImport(fine);
  EXPECT_EQ(sys.Console(), "Import of an earlier run undone: its packet was never delivered\n");
  EXPECT_FALSE(fine.run_failed);
  EXPECT_EQ(sys.FileBytes("/data/echo/1.MSG"), Stamped(one, 1234));
  EXPECT_EQ(sys.FileBytes("/data/echo/3.MSG"), three);
  ExpectNoGatewayFiles();
}

// Any one operation of a recovery failing (a status query reads as absence
// then, an open or a read as a missing or short journal) never makes an
// undelivered packet pass for delivered, nor drops a delivered one's stamps:
// a clean recovery afterwards ends as if nothing had failed.
TEST_F(Recovery, EveryFailingOperationIsSettledByTheNextRecovery) {
  for (bool renamed : {false, true}) {
    for (int64_t n = 1;; ++n) {
      SCOPED_TRACE(testing::Message()
                   << (renamed ? "renamed" : "not renamed") << ", operation " << n << " fails");
      MemoryPlatform mem;
      mem.AddDir("/data/echo");
      mem.AddFile("/data/P1.NET", "delivered");
      mem.AddFile("/data/echo/1.MSG", one);
      mem.AddFile("/data/echo/2.MSG", Stamped(two, 1234));
      mem.AddFile("/data/ZANTOR.JNL", Journal());
      if (!renamed) mem.AddFile("/data/ZANTOR.PKT", "never delivered");
      FaultPlatform faults(mem);
      faults.FailNth(n);
      {
        RunState failing(faults);
        try {
          failing.data_path = "/data";
          RecoverImport(failing);
        } catch (const FatalError&) {
        }
      }
      if (!faults.Failed()) break;
      RunState clean(mem);
      clean.data_path = "/data";
      RecoverImport(clean);
      EXPECT_EQ(mem.FileBytes("/data/echo/1.MSG"), renamed ? Stamped(one, 1234) : one);
      EXPECT_EQ(mem.FileBytes("/data/echo/2.MSG"), Stamped(two, 1234));
      EXPECT_EQ(mem.FileBytes("/data/P1.NET"), "delivered");
      for (const char* name : {"/data/ZANTOR.PKT", "/data/ZANTOR.JNL"}) {
        EXPECT_FALSE(mem.HasFile(name)) << name;
      }
    }
  }
}

// A commit of the files at `paths` (each read as it is in `mem`), with one
// message in the packet.
void CommitStamps(RunState& rs, MemoryPlatform& mem, const std::vector<std::string>& paths,
                  int16_t node, const std::vector<JournalEntry>& due = {}) {
  StampList stamps;
  rs.data_path = "/data";
  InboundPacket packet(rs);
  packet.Create();
  for (const std::string& path : paths) {
    const std::string msg = mem.FileBytes(path);
    const size_t slash = path.rfind('/') + 1;
    packet.JournalStamp(path.substr(0, slash), path.substr(slash), node,
                        static_cast<int64_t>(msg.size()), HeaderCrc(msg),
                        reinterpret_cast<const uint8_t*>(msg.data()) + 190, msg.size() - 190);
    stamps.AddPath(path, node, static_cast<int64_t>(msg.size()), HeaderCrc(msg), TextCrc(msg));
  }
  packet.Append("abc", 3);
  packet.EndMessage();
  packet.Commit(stamps, due);
}

// Names appear in the data path while the packet is being committed.
class RacingPlatform : public ForwardingPlatform {
 public:
  RacingPlatform(MemoryPlatform& mem, int names)
      : ForwardingPlatform(mem), mem_(mem), names_(names) {}
  RenameResult RenameNoReplace(const std::string& from, const std::string& to) override {
    for (; names_ > 0; --names_)
      mem_.AddFile("/data/P" + std::to_string(names_) + ".NET", "theirs");
    const RenameResult r = target().RenameNoReplace(from, to);
    renamed_ = r == RenameResult::kOk;
    return r;
  }
  // With `stop`, the run stops once the packet has its name, leaving the
  // journal for the next run.
  bool SyncDir(const std::string& d) override { return !(stop && renamed_) && target().SyncDir(d); }
  bool stop = false;

 private:
  MemoryPlatform& mem_;
  int names_;
  bool renamed_ = false;
};

// The journal is renumbered before the packet tries the next name, also
// from P9.NET to P10.NET, whose trailer is longer.
TEST(InboundPacket, NameTakenMeanwhileIsNeverReplaced) {
  for (int taken : {1, 9}) {
    for (bool stop : {false, true}) {
      SCOPED_TRACE(testing::Message() << taken << (stop ? ", stopped after the name" : ""));
      MemoryPlatform mem;
      mem.AddDir("/data/echo");
      const std::string msg = Message("one");
      mem.AddFile("/data/echo/1.MSG", msg);
      RacingPlatform sys(mem, taken);
      sys.stop = stop;
      RunState rs(sys);
      if (stop) {
        EXPECT_THROW(CommitStamps(rs, mem, {"/data/echo/1.MSG"}, 7), FatalError);
        RunState next(mem);
        next.data_path = "/data";
        RecoverImport(next);
      } else {
        CommitStamps(rs, mem, {"/data/echo/1.MSG"}, 7);
      }
      EXPECT_EQ(mem.FileBytes("/data/P1.NET"), "theirs");
      EXPECT_EQ(mem.FileBytes("/data/P" + std::to_string(taken + 1) + ".NET"), "abc");
      EXPECT_EQ(mem.FileBytes("/data/echo/1.MSG"), Stamped(msg, 7));
      EXPECT_EQ(mem.ListFiles().size(), static_cast<size_t>(taken) + 2);
      EXPECT_FALSE(mem.HasFile("/data/ZANTOR.JNL"));
      EXPECT_FALSE(rs.run_failed);
    }
  }
}

TEST(InboundPacket, NoNameLeftDeliversAndStampsNothingAndKeepsWhatIsPending) {
  MemoryPlatform mem;
  mem.AddDir("/data/echo");
  const std::string msg = Message("one"), due = Message("due");
  mem.AddFile("/data/echo/1.MSG", msg);
  const std::string pending = JournalText(0, {{"/data/echo/9.MSG", due, true}});
  mem.AddFile("/data/ZANTOR.JNL", pending);
  RacingPlatform sys(mem, 10);
  RunState rs(sys);
  std::vector<JournalEntry> entries;
  rs.data_path = "/data";
  ASSERT_TRUE(PendingStamps(rs, entries));
  CommitStamps(rs, mem, {"/data/echo/1.MSG"}, 7, entries);
  EXPECT_EQ(mem.Console(), "Error,  couldn't open a P*.NET FILE\n");
  EXPECT_TRUE(rs.run_failed);
  EXPECT_EQ(mem.FileBytes("/data/echo/1.MSG"), msg);
  for (int n = 1; n <= 10; ++n)
    EXPECT_EQ(mem.FileBytes("/data/P" + std::to_string(n) + ".NET"), "theirs");
  EXPECT_FALSE(mem.HasFile("/data/ZANTOR.PKT"));
  EXPECT_EQ(mem.FileBytes("/data/ZANTOR.JNL"), pending);
}

// A platform without a flush of whole file systems.
class NoFileSystemFlush : public ForwardingPlatform {
 public:
  using ForwardingPlatform::ForwardingPlatform;
  FlushResult SyncFileSystems(const std::vector<std::string>&) override {
    return FlushResult::kUnsupported;
  }
};

// The flushes a commit of `files` messages makes, each file stamped.
int64_t FlushesToCommit(int files, bool whole_file_systems) {
  MemoryPlatform mem;
  std::vector<std::string> messages, paths;
  for (int i = 1; i <= files; ++i) {
    messages.push_back(Message("m" + std::to_string(i)));
    paths.push_back("/data/" + std::string(i % 2 ? "echo" : "mail") + "/" + std::to_string(i) +
                    ".MSG");
    mem.AddFile(paths.back(), messages.back());
  }
  NoFileSystemFlush bare(mem);
  FaultPlatform sys(whole_file_systems ? static_cast<Platform&>(mem) : bare);
  RunState rs(sys);
  CommitStamps(rs, mem, paths, 7);
  for (size_t i = 0; i < paths.size(); ++i) {
    EXPECT_EQ(mem.FileBytes(paths[i]), Stamped(messages[i], 7));
  }
  EXPECT_EQ(mem.ListFiles().size(), static_cast<size_t>(files) + 1);  // and P1.NET
  return sys.CountOf(Op::kSync);
}

// However many files a pass stamps, one flush serves them all; only a
// platform that cannot flush a file system flushes each file.
TEST(InboundPacket, OneFlushServesEveryStamp) {
  EXPECT_EQ(FlushesToCommit(6, true), FlushesToCommit(2, true));
  EXPECT_EQ(FlushesToCommit(6, false), FlushesToCommit(2, false) + 4);
}

// A file changed since the pass read it, less than SETTLE_TIME: seconds
// before its stamp, may be a tosser's still being written: without the
// busy file held it is not stamped, its stamp stays pending, and the next
// run makes it; with the busy file held it is stamped at once.
TEST(InboundPacket, FileChangedJustNowIsStampedOnlyOnceSettledOrWithTheBusyFileHeld) {
  const struct {
    const char* what;
    int64_t age;  // seconds since the file changed, at the stamp
    bool held;
    bool stamped;
  } cases[] = {
      {"changed a minute ago", 60, false, true},
      {"changed ten seconds ago", 10, false, true},
      {"changed nine seconds ago", 9, false, false},
      {"changed just now", 0, false, false},
      {"changed just now, busy file held", 0, true, true},
  };
  constexpr int64_t kNow = 1000000;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryPlatform mem;
    mem.SetNow(kNow);
    const std::string msg = Message("one");
    mem.AddFile("/data/echo/1.MSG", msg);
    mem.SetModTime("/data/echo/1.MSG", kNow - c.age);
    RunState rs(mem);
    rs.tosser_held = c.held;
    CommitStamps(rs, mem, {"/data/echo/1.MSG"}, 7);
    EXPECT_FALSE(rs.run_failed);
    EXPECT_EQ(mem.FileBytes("/data/P1.NET"), "abc");
    if (c.stamped) {
      EXPECT_EQ(mem.FileBytes("/data/echo/1.MSG"), Stamped(msg, 7));
      EXPECT_FALSE(mem.HasFile("/data/ZANTOR.JNL"));
      EXPECT_EQ(mem.Console(), "");
      continue;
    }
    EXPECT_EQ(mem.FileBytes("/data/echo/1.MSG"), msg);
    EXPECT_EQ(mem.Console(),
              "/data/echo/1.MSG changed in the last 10 seconds: its stamp is left for the next "
              "run\n");
    std::vector<JournalEntry> due;
    rs.data_path = "/data";
    ASSERT_TRUE(PendingStamps(rs, due));
    ASSERT_EQ(due.size(), 1u);
    EXPECT_EQ(due[0].path, "/data/echo/1.MSG");
    mem.SetNow(kNow + 60);
    RunState next(mem);
    next.data_path = "/data";
    RecoverImport(next);
    EXPECT_EQ(mem.FileBytes("/data/echo/1.MSG"), Stamped(msg, 7));
    EXPECT_FALSE(mem.HasFile("/data/ZANTOR.JNL"));
  }
}

// On disk: the stamp is written into the file itself, which keeps its mode
// and inode; a link is never written through.
TEST(StampOnDisk, InPlaceKeepsModeAndInodeAndNeverWritesThroughALink) {
  test::TempDir dir;
  const std::string msg = Message("one");
  test::WriteFile(dir / "echo/1.MSG", msg);
  chmod((dir / "echo/1.MSG").c_str(), 0640);
  struct stat before;
  ASSERT_EQ(stat((dir / "echo/1.MSG").c_str(), &before), 0);
  test::WriteFile(dir / "elsewhere", msg);
  std::filesystem::create_symlink(dir / "elsewhere", dir / "echo/2.MSG");
  test::WriteFile(dir / "ZANTOR.JNL",
                  JournalText(1, {{dir / "echo/1.MSG", msg}, {dir / "echo/2.MSG", msg}}));
  test::WriteFile(dir / "P1.NET", "delivered");
  PosixPlatform sys;
  test::CapturingPlatform quiet(sys);
  RunState rs(quiet);
  rs.data_path = dir.str();
  RecoverImport(rs);
  EXPECT_EQ(test::ReadFile(dir / "echo/1.MSG"), Stamped(msg, 1234));
  struct stat after;
  ASSERT_EQ(stat((dir / "echo/1.MSG").c_str(), &after), 0);
  EXPECT_EQ(after.st_mode & 07777, 0640u);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "echo/2.MSG"));
  EXPECT_EQ(test::ReadFile(dir / "elsewhere"), msg);
  EXPECT_EQ(quiet.out, dir / "echo/2.MSG" +
                           " changed since it was imported: not stamped\n"
                           "Import of an earlier run finished: 1 files stamped for P1.NET\n");
  EXPECT_EQ(test::ListDir(dir / "echo"), (std::vector<std::string>{"1.MSG", "2.MSG"}));
  EXPECT_EQ(test::ListDir(dir.str()), (std::vector<std::string>{"P1.NET", "echo", "elsewhere"}));
}

// Counts the reads of each file opened through it.
class CountingReads : public ForwardingPlatform {
 public:
  using ForwardingPlatform::ForwardingPlatform;
  std::unique_ptr<File> Open(const std::string& path, OpenMode mode) override {
    std::unique_ptr<File> file = ForwardingPlatform::Open(path, mode);
    if (!file) return nullptr;
    return std::make_unique<Counted>(std::move(file), reads[path]);
  }
  std::map<std::string, int> reads;

 private:
  class Counted : public ForwardingFile {
   public:
    Counted(std::unique_ptr<File> file, int& reads)
        : ForwardingFile(std::move(file)), reads_(reads) {}
    int64_t Read(void* buf, int64_t n) override {
      ++reads_;
      return ForwardingFile::Read(buf, n);
    }

   private:
    int& reads_;
  };
};

// What happens to a stored message between the pass that read it and its
// stamp.
enum class Meanwhile { kNothing, kSameSizeText, kMtimeSetBack, kLonger, kReplacedAlike };

// On disk, the stamps of a pass: a file unchanged since it was read takes
// its stamp and its text from the journal without being read again (texts
// of every size, one larger than the journal's read-back block, over two
// directories); a file changed in any way is read again and checked in
// full, so a change is never overwritten with the text read before it.
TEST(StampOnDisk, UnchangedFilesStampedFromTheJournalChangedOnesCheckedInFull) {
  struct Case {
    const char* name;
    Meanwhile change;
  };
  const Case cases[] = {
      {"echo/1.MSG", Meanwhile::kNothing}, {"echo/2.MSG", Meanwhile::kSameSizeText},
      {"mail/3.MSG", Meanwhile::kNothing}, {"mail/4.MSG", Meanwhile::kMtimeSetBack},
      {"echo/5.MSG", Meanwhile::kLonger},  {"mail/6.MSG", Meanwhile::kReplacedAlike},
      {"echo/7.MSG", Meanwhile::kNothing},
  };
  test::TempDir dir;
  std::vector<std::string> texts;
  for (size_t i = 0; i < std::size(cases); ++i) {
    const size_t length = i == 2 ? 300000 : 1 + i * 997;
    std::string text(length, static_cast<char>('a' + i));
    text.back() = '\r';
    texts.push_back(Message("m" + std::to_string(i), text));
    test::WriteFile(dir / cases[i].name, texts.back());
  }
  // A change made in the same step of the file system's clock as the
  // file's last one would not show; the pass takes no identity from a
  // file changed that recently, this test waits instead.
  usleep(50000);
  PosixPlatform posix;
  test::CapturingPlatform quiet(posix);
  CountingReads sys(quiet);
  RunState rs(sys);
  StampList stamps;
  rs.data_path = dir.str();
  InboundPacket packet(rs);
  packet.Create();
  for (size_t i = 0; i < std::size(cases); ++i) {
    const std::string path = dir / cases[i].name;
    const std::string& msg = texts[i];
    FileStatus status;
    std::unique_ptr<File> file = posix.Open(path, OpenMode::kReadWrite);
    ASSERT_TRUE(file && file->Status(status, false)) << path;
    file.reset();
    const size_t slash = path.rfind('/') + 1;
    packet.JournalStamp(path.substr(0, slash), path.substr(slash), 7,
                        static_cast<int64_t>(msg.size()), HeaderCrc(msg),
                        reinterpret_cast<const uint8_t*>(msg.data()) + 190, msg.size() - 190);
    stamps.AddPath(path, 7, static_cast<int64_t>(msg.size()), HeaderCrc(msg), TextCrc(msg),
                   StampIdentity(status));
  }
  std::vector<std::string> now = texts;
  for (size_t i = 0; i < std::size(cases); ++i) {
    const std::string path = dir / cases[i].name;
    struct stat before;
    ASSERT_EQ(stat(path.c_str(), &before), 0);
    switch (cases[i].change) {
      case Meanwhile::kNothing:
        continue;
      case Meanwhile::kSameSizeText:
        now[i][200] = 'Z';
        break;
      case Meanwhile::kMtimeSetBack:
        now[i][201] = 'Y';
        break;
      case Meanwhile::kLonger:
        now[i] += "more\r";
        break;
      case Meanwhile::kReplacedAlike:
        test::WriteFile(path + ".new", now[i]);
        ASSERT_EQ(rename((path + ".new").c_str(), path.c_str()), 0);
        continue;
    }
    test::WriteFile(path, now[i]);
    if (cases[i].change == Meanwhile::kMtimeSetBack) {
      const struct timespec times[2] = {before.st_atim, before.st_mtim};
      ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    }
  }
  for (const std::string& path : {dir / "echo/1.MSG", dir / "mail/3.MSG"}) sys.reads[path] = 0;
  packet.Append("abc", 3);
  packet.EndMessage();
  packet.Commit(stamps, {});
  EXPECT_EQ(quiet.out, dir / "echo/5.MSG" + " changed since it was imported: not stamped\n");
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    const std::string path = dir / cases[i].name;
    const Meanwhile change = cases[i].change;
    EXPECT_EQ(test::ReadFile(path), change == Meanwhile::kLonger ? now[i] : Stamped(now[i], 7));
    if (change == Meanwhile::kNothing) {
      EXPECT_EQ(sys.reads[path], 0) << "read again though unchanged";
    } else {
      EXPECT_GT(sys.reads[path], 0) << "not read again though changed";
    }
  }
  EXPECT_EQ(test::ReadFile(dir / "P1.NET"), "abc");
  EXPECT_FALSE(std::filesystem::exists(dir / "ZANTOR.JNL"));
  EXPECT_FALSE(rs.run_failed);
}

// Reads of ZANTOR.JNL come back with one bit of the byte `word` starts
// at flipped, as from a disk that changed it.
class FlippingJournal : public ForwardingPlatform {
 public:
  FlippingJournal(Platform& target, std::string word)
      : ForwardingPlatform(target), word_(std::move(word)) {}
  std::unique_ptr<File> Open(const std::string& path, OpenMode mode) override {
    std::unique_ptr<File> file = ForwardingPlatform::Open(path, mode);
    if (!file || path.find("ZANTOR.JNL") == std::string::npos) {
      return file;
    }
    return std::make_unique<Flipped>(std::move(file), word_);
  }

 private:
  class Flipped : public ForwardingFile {
   public:
    Flipped(std::unique_ptr<File> file, const std::string& word)
        : ForwardingFile(std::move(file)), word_(word) {}
    int64_t Read(void* buf, int64_t n) override { return Flip(buf, ForwardingFile::Read(buf, n)); }
    int64_t ReadAt(int64_t offset, void* buf, int64_t n) override {
      return Flip(buf, ForwardingFile::ReadAt(offset, buf, n));
    }

   private:
    int64_t Flip(void* buf, int64_t got) {
      if (got <= 0) return got;
      char* p = static_cast<char*>(buf);
      const size_t at = std::string_view(p, static_cast<size_t>(got)).find(word_);
      if (at != std::string_view::npos) p[at] ^= 0x20;
      return got;
    }
    const std::string& word_;
  };
  std::string word_;
};

// A text copy that reads back from the journal other than it was read from
// the file is never written into it: the file, unchanged, is read again
// and stamped with its own text.
TEST(StampOnDisk, TextCopyChangedOnDiskIsNeverWrittenIntoTheFile) {
  test::TempDir dir;
  const std::string msg = Message("fox", "The quick brown fox\r");
  test::WriteFile(dir / "echo/1.MSG", msg);
  PosixPlatform posix;
  FlippingJournal sys(posix, "quick");
  RunState rs(sys);
  FileStatus status;
  std::unique_ptr<File> file = posix.Open(dir / "echo/1.MSG", OpenMode::kReadWrite);
  ASSERT_TRUE(file && file->Status(status, false));
  file.reset();
  StampList stamps;
  rs.data_path = dir.str();
  InboundPacket packet(rs);
  packet.Create();
  packet.JournalStamp(dir / "echo/", "1.MSG", 7, static_cast<int64_t>(msg.size()), HeaderCrc(msg),
                      reinterpret_cast<const uint8_t*>(msg.data()) + 190, msg.size() - 190);
  stamps.AddPath(dir / "echo/1.MSG", 7, static_cast<int64_t>(msg.size()), HeaderCrc(msg),
                 TextCrc(msg), StampIdentity(status));
  packet.Append("abc", 3);
  packet.EndMessage();
  packet.Commit(stamps, {});
  EXPECT_EQ(test::ReadFile(dir / "echo/1.MSG"), Stamped(msg, 7));
  EXPECT_EQ(test::ReadFile(dir / "P1.NET"), "abc");
  EXPECT_FALSE(std::filesystem::exists(dir / "ZANTOR.JNL"));
  EXPECT_FALSE(rs.run_failed);
}

TEST(StampOnDisk, PacketHardLinkedToItsNameCountsAsRenamed) {
  test::TempDir dir;
  const std::string msg = Message("one");
  test::WriteFile(dir / "echo/1.MSG", msg);
  test::WriteFile(dir / "P1.NET", "delivered");
  std::filesystem::create_hard_link(dir / "P1.NET", dir / "ZANTOR.PKT");
  test::WriteFile(dir / "ZANTOR.JNL", JournalText(1, {{dir / "echo/1.MSG", msg}}));
  PosixPlatform sys;
  RunState rs(sys);
  rs.data_path = dir.str();
  RecoverImport(rs);
  EXPECT_EQ(test::ReadFile(dir / "echo/1.MSG"), Stamped(msg, 1234));
  EXPECT_EQ(test::ReadFile(dir / "P1.NET"), "delivered");
  EXPECT_EQ(test::ListDir(dir.str()), (std::vector<std::string>{"P1.NET", "echo"}));
}

}  // namespace
}  // namespace zantor
