// The commit of an import packet and the recovery of one a run left half
// done: whatever point a run stopped at, the next one neither loses a
// message nor delivers one twice.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "core/error.h"
#include "core/run_state.h"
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

StampList OneStamp(const std::string& path, int16_t node) {
  StampList list;
  list.AddPath(path, node);
  return list;
}

// A journal as the documented format has it.
std::string JournalText(int packet, const std::vector<std::string>& paths, int node = 1234) {
  std::string j = "ZANTOR IMPORT JOURNAL\nPACKET " + std::to_string(packet) + "\n";
  for (const std::string& p : paths) {
    j += "STAMP " + std::to_string(node) + " " + std::to_string(p.size()) + " " + p + "\n";
  }
  return j + "END " + std::to_string(paths.size()) + "\n";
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
    return JournalText(1, {"/data/echo/1.MSG", "/data/echo/2.MSG", "/data/echo/3.MSG"});
  }
  void ExpectUntouched() {
    EXPECT_EQ(sys.FileBytes("/data/echo/1.MSG"), one);
    EXPECT_EQ(sys.FileBytes("/data/echo/2.MSG"), Stamped(two, 1234));
    EXPECT_EQ(sys.FileBytes("/data/P1.NET"), "delivered");
  }
  void ExpectNoGatewayFiles() {
    for (const char* name :
         {"/data/ZANTOR.PKT", "/data/ZANTOR.JNL", "/data/ZANTOR.JN$", "/data/echo/1.MSG.ZANTOR.ST$",
          "/data/echo/2.MSG.ZANTOR.ST$", "/data/echo/3.MSG.ZANTOR.ST$", "/data/echo/3.MSG"}) {
      EXPECT_FALSE(sys.HasFile(name)) << name;
    }
  }

  MemoryPlatform sys;
  RunState rs{sys};
  const std::string one = Message("one");
  const std::string two = Message("two");
};

TEST_F(Recovery, PacketRenamedFinishesTheStamps) {
  sys.AddFile("/data/ZANTOR.JNL", Journal());
  RecoverImport(rs, "/data");
  EXPECT_EQ(sys.FileBytes("/data/echo/1.MSG"), Stamped(one, 1234));
  EXPECT_EQ(sys.FileBytes("/data/echo/2.MSG"), Stamped(two, 1234));
  EXPECT_EQ(sys.FileBytes("/data/P1.NET"), "delivered");
  ExpectNoGatewayFiles();
  EXPECT_EQ(sys.Console(), "");
}

TEST_F(Recovery, PacketStillThereIsDiscarded) {
  sys.AddFile("/data/ZANTOR.JNL", Journal());
  sys.AddFile("/data/ZANTOR.PKT", "never delivered");
  RecoverImport(rs, "/data");
  ExpectUntouched();
  ExpectNoGatewayFiles();
}

TEST_F(Recovery, TornJournalIsDiscarded) {
  const std::string whole = Journal();
  for (size_t cut = 0; cut < whole.size(); ++cut) {
    for (bool packet : {true, false}) {
      SCOPED_TRACE(testing::Message() << "cut at " << cut << (packet ? ", packet there" : ""));
      sys.AddFile("/data/ZANTOR.JNL", whole.substr(0, cut));
      if (packet) sys.AddFile("/data/ZANTOR.PKT", "never delivered");
      RecoverImport(rs, "/data");
      ExpectUntouched();
      ExpectNoGatewayFiles();
    }
  }
}

// A stop in the middle of stamping leaves stamped copies beside some files,
// whole or torn, and some originals renamed over already.
TEST_F(Recovery, CopiesOfAStoppedStampAreRemovedAndTheStampsFinished) {
  sys.AddFile("/data/ZANTOR.JNL", Journal());
  sys.AddFile("/data/echo/1.MSG.ZANTOR.ST$", Stamped(one, 1234).substr(0, 200));
  sys.AddFile("/data/echo/2.MSG.ZANTOR.ST$", Stamped(two, 1234));
  RecoverImport(rs, "/data");
  EXPECT_EQ(sys.FileBytes("/data/echo/1.MSG"), Stamped(one, 1234));
  EXPECT_EQ(sys.FileBytes("/data/echo/2.MSG"), Stamped(two, 1234));
  ExpectNoGatewayFiles();
  EXPECT_EQ(sys.Console(), "");
}

TEST_F(Recovery, LeftOversWithoutJournalAreRemoved) {
  sys.AddFile("/data/ZANTOR.PKT", "half");
  sys.AddFile("/data/ZANTOR.JN$", "half");
  RecoverImport(rs, "/data");
  ExpectUntouched();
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
          RecoverImport(failing, "/data");
        } catch (const FatalError&) {
        }
      }
      if (!faults.Failed()) break;
      RunState clean(mem);
      RecoverImport(clean, "/data");
      EXPECT_EQ(mem.FileBytes("/data/echo/1.MSG"), renamed ? Stamped(one, 1234) : one);
      EXPECT_EQ(mem.FileBytes("/data/echo/2.MSG"), Stamped(two, 1234));
      EXPECT_EQ(mem.FileBytes("/data/P1.NET"), "delivered");
      for (const char* name : {"/data/ZANTOR.PKT", "/data/ZANTOR.JNL",
                               "/data/echo/1.MSG.ZANTOR.ST$", "/data/echo/2.MSG.ZANTOR.ST$"}) {
        EXPECT_FALSE(mem.HasFile(name)) << name;
      }
    }
  }
}

// Names appear in the data path while the packet is being committed.
class RacingPlatform : public ForwardingPlatform {
 public:
  RacingPlatform(MemoryPlatform& mem, int names)
      : ForwardingPlatform(mem), mem_(mem), names_(names) {}
  RenameResult RenameNoReplace(const std::string& from, const std::string& to) override {
    for (; names_ > 0; --names_)
      mem_.AddFile("/data/P" + std::to_string(names_) + ".NET", "theirs");
    return target().RenameNoReplace(from, to);
  }

 private:
  MemoryPlatform& mem_;
  int names_;
};

TEST(InboundPacket, NameTakenMeanwhileIsNeverReplaced) {
  MemoryPlatform mem;
  mem.AddDir("/data/echo");
  const std::string msg = Message("one");
  mem.AddFile("/data/echo/1.MSG", msg);
  RacingPlatform sys(mem, 1);
  RunState rs(sys);
  InboundPacket packet(rs, "/data");
  packet.Create();
  packet.Append("abc", 3);
  packet.EndMessage();
  packet.Commit(OneStamp("/data/echo/1.MSG", 7));
  EXPECT_EQ(mem.FileBytes("/data/P1.NET"), "theirs");
  EXPECT_EQ(mem.FileBytes("/data/P2.NET"), "abc");
  EXPECT_EQ(mem.FileBytes("/data/echo/1.MSG"), Stamped(msg, 7));
  EXPECT_FALSE(mem.HasFile("/data/ZANTOR.PKT"));
  EXPECT_FALSE(mem.HasFile("/data/ZANTOR.JNL"));
  EXPECT_FALSE(rs.run_failed);
}

TEST(InboundPacket, NoNameLeftDeliversAndStampsNothing) {
  MemoryPlatform mem;
  mem.AddDir("/data/echo");
  const std::string msg = Message("one");
  mem.AddFile("/data/echo/1.MSG", msg);
  RacingPlatform sys(mem, 10);
  RunState rs(sys);
  InboundPacket packet(rs, "/data");
  packet.Create();
  packet.Append("abc", 3);
  packet.Commit(OneStamp("/data/echo/1.MSG", 7));
  EXPECT_EQ(mem.Console(), "Error,  couldn't open a P*.NET FILE\n");
  EXPECT_TRUE(rs.run_failed);
  EXPECT_EQ(mem.FileBytes("/data/echo/1.MSG"), msg);
  for (int n = 1; n <= 10; ++n)
    EXPECT_EQ(mem.FileBytes("/data/P" + std::to_string(n) + ".NET"), "theirs");
  EXPECT_FALSE(mem.HasFile("/data/ZANTOR.PKT"));
  EXPECT_FALSE(mem.HasFile("/data/ZANTOR.JNL"));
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
  StampList stamps;
  std::vector<std::string> messages;
  for (int i = 1; i <= files; ++i) {
    messages.push_back(Message("m" + std::to_string(i)));
    const std::string path =
        "/data/" + std::string(i % 2 ? "echo" : "mail") + "/" + std::to_string(i) + ".MSG";
    mem.AddFile(path, messages.back());
    stamps.AddPath(path, 7);
  }
  NoFileSystemFlush bare(mem);
  FaultPlatform sys(whole_file_systems ? static_cast<Platform&>(mem) : bare);
  RunState rs(sys);
  InboundPacket packet(rs, "/data");
  packet.Create();
  packet.Append("abc", 3);
  packet.Commit(stamps);
  for (int i = 1; i <= files; ++i) {
    EXPECT_EQ(mem.FileBytes(stamps.Path(static_cast<size_t>(i - 1))),
              Stamped(messages[static_cast<size_t>(i - 1)], 7));
  }
  EXPECT_EQ(mem.ListFiles().size(), static_cast<size_t>(files) + 1);  // and P1.NET
  return sys.CountOf(Op::kSync);
}

// However many files a pass stamps, one flush serves their copies; only a
// platform that cannot flush a file system flushes each copy.
TEST(InboundPacket, OneFlushServesEveryStamp) {
  EXPECT_EQ(FlushesToCommit(6, true), FlushesToCommit(2, true));
  EXPECT_EQ(FlushesToCommit(6, false), FlushesToCommit(2, false) + 4);
}

// On disk: links, permission bits.
TEST(StampOnDisk, KeepsModeAndNeverWritesThroughALink) {
  test::TempDir dir;
  const std::string msg = Message("one");
  test::WriteFile(dir / "echo/1.MSG", msg);
  chmod((dir / "echo/1.MSG").c_str(), 0640);
  test::WriteFile(dir / "elsewhere", msg);
  std::filesystem::create_symlink(dir / "elsewhere", dir / "echo/2.MSG");
  // A link left where the stamp is made must not redirect it either.
  std::filesystem::create_symlink(dir / "elsewhere", dir / "echo/1.MSG.ZANTOR.ST$");
  test::WriteFile(dir / "ZANTOR.JNL", JournalText(1, {dir / "echo/1.MSG", dir / "echo/2.MSG"}));
  test::WriteFile(dir / "P1.NET", "delivered");
  PosixPlatform sys;
  RunState rs(sys);
  RecoverImport(rs, dir.str());
  EXPECT_EQ(test::ReadFile(dir / "echo/1.MSG"), Stamped(msg, 1234));
  struct stat st;
  ASSERT_EQ(stat((dir / "echo/1.MSG").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "echo/2.MSG"));
  EXPECT_EQ(test::ReadFile(dir / "elsewhere"), msg);
  EXPECT_EQ(test::ListDir(dir / "echo"), (std::vector<std::string>{"1.MSG", "2.MSG"}));
  EXPECT_EQ(test::ListDir(dir.str()), (std::vector<std::string>{"P1.NET", "echo", "elsewhere"}));
}

TEST(StampOnDisk, PacketHardLinkedToItsNameCountsAsRenamed) {
  test::TempDir dir;
  const std::string msg = Message("one");
  test::WriteFile(dir / "echo/1.MSG", msg);
  test::WriteFile(dir / "P1.NET", "delivered");
  std::filesystem::create_hard_link(dir / "P1.NET", dir / "ZANTOR.PKT");
  test::WriteFile(dir / "ZANTOR.JNL", JournalText(1, {dir / "echo/1.MSG"}));
  PosixPlatform sys;
  RunState rs(sys);
  RecoverImport(rs, dir.str());
  EXPECT_EQ(test::ReadFile(dir / "echo/1.MSG"), Stamped(msg, 1234));
  EXPECT_EQ(test::ReadFile(dir / "P1.NET"), "delivered");
  EXPECT_EQ(test::ListDir(dir.str()), (std::vector<std::string>{"P1.NET", "echo"}));
}

}  // namespace
}  // namespace zantor
