// Files, renames, status, permission bits and locks on both platforms, and
// the POSIX-only cases (symbolic links, FIFOs, the umask).
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "tests/platform/sandbox.h"

namespace zantor::test {
namespace {

class FilesTest : public BothPlatforms {};
ZANTOR_ON_BOTH_PLATFORMS(FilesTest);

constexpr OpenMode kAllModes[] = {OpenMode::kRead,      OpenMode::kReadNoFollow,
                                  OpenMode::kReadWrite, OpenMode::kCreateNew,
                                  OpenMode::kTruncate,  OpenMode::kAppend};

// Each mode on an existing "abc" file and on a missing one; the file is
// written "XY" at position 0 when it opens for writing.
TEST_P(FilesTest, OpenModes) {
  int i = 0;
  for (const OpenModeCase& c : kOpenModeCases) {
    SCOPED_TRACE(::testing::Message() << "case " << i);
    std::string name = "f" + std::to_string(i++) + ".dat";
    if (c.exists) box().AddFile(name, "abc");
    auto f = sys().Open(at(name), c.mode);
    ASSERT_EQ(f != nullptr, c.opens);
    if (f) {
      EXPECT_TRUE(f->Seek(0));
      EXPECT_EQ(f->Write("XY", 2), !ReadsOnly(c.mode));
      EXPECT_TRUE(f->Close());
    }
    EXPECT_EQ(box().HasFile(name), c.after != nullptr);
    if (c.after) {
      EXPECT_EQ(box().Bytes(name), c.after);
    }
  }
}

TEST_P(FilesTest, DirectoryNeverOpensAsFile) {
  box().AddDir("area/1.MSG");
  for (OpenMode mode : kAllModes) {
    SCOPED_TRACE(static_cast<int>(mode));
    EXPECT_EQ(sys().Open(at("area/1.MSG"), mode), nullptr);
  }
  // A directory is locked as a directory (the run locks its data path so):
  // held once, never made a file.
  auto lock = sys().TryLock(at("area/1.MSG"));
  ASSERT_NE(lock, nullptr);
  EXPECT_EQ(sys().TryLock(at("area/1.MSG")), nullptr);
  EXPECT_EQ(sys().LastError(), EWOULDBLOCK);
  EXPECT_TRUE(sys().Stat(at("area/1.MSG")).directory);
}

// The reason of a failed operation is the system's.
TEST_P(FilesTest, FailedOperationsTellWhy) {
  EXPECT_EQ(sys().Open(at("nosuch.dat"), OpenMode::kRead), nullptr);
  EXPECT_EQ(sys().LastError(), ENOENT);
  box().AddFile("f.dat", "x");
  EXPECT_EQ(sys().Open(at("f.dat"), OpenMode::kCreateNew), nullptr);
  EXPECT_EQ(sys().LastError(), EEXIST);
  EXPECT_EQ(ErrorReason(ENOSPC), "No space left on device");
  EXPECT_EQ(ErrorReason(0), "");
}

TEST_P(FilesTest, CreateNeedsAnExistingDirectory) {
  EXPECT_EQ(sys().Open(at("nosuch/1.MSG"), OpenMode::kTruncate), nullptr);
}

TEST_P(FilesTest, ReadSeekTellSize) {
  box().AddFile("f.dat", "0123456789");
  auto f = sys().Open(at("f.dat"), OpenMode::kReadWrite);
  ASSERT_NE(f, nullptr);
  char buf[16] = {};
  EXPECT_EQ(f->Size(), 10);
  EXPECT_TRUE(f->Seek(7));
  EXPECT_EQ(f->Read(buf, 16), 3);
  EXPECT_EQ(std::string(buf, 3), "789");
  EXPECT_EQ(f->Tell(), 10);
  EXPECT_EQ(f->Read(buf, 16), 0);
  EXPECT_FALSE(f->Seek(-1));
  // A write past the end fills the gap with zero bytes.
  EXPECT_TRUE(f->Seek(12));
  EXPECT_TRUE(f->Write("Z", 1));
  EXPECT_EQ(f->Size(), 13);
  EXPECT_TRUE(f->Sync());
  EXPECT_TRUE(f->Close());
  EXPECT_EQ(box().Bytes("f.dat"), std::string("0123456789\0\0Z", 13));
}

TEST_P(FilesTest, AppendWritesAtTheEndAndReadsFromTheStart) {
  box().AddFile("p1.net", "old");
  auto f = sys().Open(at("P1.NET"), OpenMode::kAppend);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(ReadAll(*f), "old");
  EXPECT_TRUE(f->Seek(1));
  EXPECT_TRUE(f->Write("new", 3));
  EXPECT_EQ(f->Tell(), 6);
  EXPECT_TRUE(f->Close());
  EXPECT_EQ(box().Bytes("p1.net"), "oldnew");
  EXPECT_FALSE(box().HasFile("P1.NET"));
}

TEST_P(FilesTest, OpenFileOutlivesRenameAndDelete) {
  box().AddFile("a.msg", "kept");
  auto f = sys().Open(at("a.msg"), OpenMode::kRead);
  ASSERT_NE(f, nullptr);
  EXPECT_TRUE(sys().Rename(at("a.msg"), at("b.msg")));
  EXPECT_TRUE(sys().Delete(at("b.msg")));
  EXPECT_EQ(ReadAll(*f), "kept");
}

TEST_P(FilesTest, RenameNoReplace) {
  struct Case {
    const char* from;
    const char* to;
    RenameResult result;
    bool from_left;       // "a.msg" still there afterwards
    const char* b_bytes;  // "b.msg" afterwards, "" when absent
    const char* made;     // the name the file got, when it moved
  } cases[] = {
      {"a.msg", "c.msg", RenameResult::kOk, false, "B", "c.msg"},
      {"A.MSG", "C.MSG", RenameResult::kOk, false, "B", "C.MSG"},
      {"a.msg", "b.msg", RenameResult::kExists, true, "B", nullptr},
      {"a.msg", "B.MSG", RenameResult::kExists, true, "B", nullptr},  // case variant is taken
      {"x.msg", "c.msg", RenameResult::kError, true, "B", nullptr},
      {"a.msg", "nosuch/c.msg", RenameResult::kError, true, "B", nullptr},
  };
  int i = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "case " << i);
    std::string dir = "r" + std::to_string(i++) + "/";
    box().AddFile(dir + "a.msg", "A");
    box().AddFile(dir + "b.msg", "B");
    EXPECT_EQ(sys().RenameNoReplace(at(dir + c.from), at(dir + c.to)), c.result);
    EXPECT_EQ(box().HasFile(dir + "a.msg"), c.from_left);
    EXPECT_EQ(box().Bytes(dir + "b.msg"), c.b_bytes);
    if (c.made) {
      EXPECT_EQ(box().Bytes(dir + c.made), "A");
    }
  }
}

TEST_P(FilesTest, RenameReplacesTheCaseVariant) {
  box().AddFile("a.msg", "A");
  box().AddFile("b.msg", "B");
  EXPECT_TRUE(sys().Rename(at("a.msg"), at("B.MSG")));
  EXPECT_EQ(box().Bytes("b.msg"), "A");
  EXPECT_FALSE(box().HasFile("B.MSG"));
  EXPECT_FALSE(box().HasFile("a.msg"));
  EXPECT_FALSE(sys().Rename(at("a.msg"), at("c.msg")));
}

TEST_P(FilesTest, DeleteOnlyFiles) {
  box().AddFile("a.msg", "A");
  box().AddDir("dir");
  EXPECT_TRUE(sys().Delete(at("A.MSG")));
  EXPECT_FALSE(box().HasFile("a.msg"));
  EXPECT_FALSE(sys().Delete(at("a.msg")));
  EXPECT_FALSE(sys().Delete(at("dir")));
}

TEST_P(FilesTest, StatAndSameFile) {
  box().AddFile("a.msg", "12345");
  box().AddFile("b.msg", "12345");
  box().AddDir("area");
  FileInfo file = sys().Stat(at("A.MSG"));
  EXPECT_TRUE(file.exists && file.regular && !file.directory && !file.symlink);
  EXPECT_EQ(file.size, 5);
  FileInfo dir = sys().Stat(at("AREA"));
  EXPECT_TRUE(dir.exists && dir.directory && !dir.regular);
  EXPECT_FALSE(sys().Stat(at("c.msg")).exists);

  EXPECT_TRUE(sys().SameFile(at("a.msg"), at("A.MSG")));
  EXPECT_FALSE(sys().SameFile(at("a.msg"), at("b.msg")));
  EXPECT_FALSE(sys().SameFile(at("c.msg"), at("c.msg")));
}

TEST_P(FilesTest, SetMode) {
  box().AddFile("zantor.dat", "");
  EXPECT_TRUE(sys().SetMode(at("ZANTOR.DAT"), 0640));
  EXPECT_EQ(sys().Stat(at("zantor.dat")).mode, 0640u);
  EXPECT_FALSE(sys().SetMode(at("nosuch.dat"), 0640));
}

TEST_P(FilesTest, LockIsExclusiveUntilReleased) {
  auto first = sys().TryLock(at("ZANTOR.LCK"));
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(box().HasFile("ZANTOR.LCK"));
  EXPECT_EQ(sys().TryLock(at("zantor.lck")), nullptr);
  first.reset();
  EXPECT_NE(sys().TryLock(at("zantor.lck")), nullptr);
  EXPECT_EQ(sys().TryLock(at("nosuch/ZANTOR.LCK")), nullptr);
}

TEST_P(FilesTest, SyncDir) {
  box().AddDir("area");
  EXPECT_TRUE(sys().SyncDir(at("AREA")));
  if (box().posix()) {
    EXPECT_FALSE(sys().SyncDir(at("nosuch")));
  }
}

TEST_P(FilesTest, SyncFileSystems) {
  box().AddDir("area");
  box().AddDir("other");
  EXPECT_EQ(sys().SyncFileSystems({at("AREA"), at("other")}), FlushResult::kOk);
  EXPECT_EQ(sys().SyncFileSystems({}), FlushResult::kOk);
  EXPECT_EQ(sys().SyncFileSystems({at("area"), at("nosuch")}), FlushResult::kFailed);
}

// A platform without a flush of its own leaves each file to the caller.
TEST(PlatformDefaults, SyncFileSystemsIsUnsupported) {
  class Bare : public MemoryPlatform {
   public:
    FlushResult SyncFileSystems(const std::vector<std::string>& d) override {
      // The default is what is checked here.
      return Platform::SyncFileSystems(d);  // NOLINT(bugprone-parent-virtual-call)
    }
  } sys;
  sys.AddDir("/d");
  EXPECT_EQ(sys.SyncFileSystems({"/d"}), FlushResult::kUnsupported);
}

// A positional write leaves the rest of the file as it was; reads after a
// seek see it.
TEST_P(FilesTest, WriteAt) {
  box().AddFile("s1.NET", "abcdef");
  auto f = sys().Open(at("s1.NET"), OpenMode::kReadWrite);
  ASSERT_NE(f, nullptr);
  EXPECT_TRUE(f->WriteAt(2, "XY", 2));
  EXPECT_TRUE(f->WriteAt(6, "Z", 1));
  EXPECT_TRUE(f->Seek(0));
  EXPECT_EQ(ReadAll(*f), "abXYefZ");
  EXPECT_FALSE(f->WriteAt(-1, "X", 1));
  f->Close();
  EXPECT_EQ(box().Bytes("s1.NET"), "abXYefZ");
}

// A positional read takes the bytes at its offset wherever the position
// is, fewer only at the end of the file, none past it.
TEST_P(FilesTest, ReadAt) {
  box().AddFile("s1.NET", "abcdef");
  auto f = sys().Open(at("s1.NET"), OpenMode::kReadWrite);
  ASSERT_NE(f, nullptr);
  char buf[8] = {};
  EXPECT_EQ(f->ReadAt(2, buf, 3), 3);
  EXPECT_EQ(std::string(buf, 3), "cde");
  EXPECT_EQ(f->ReadAt(4, buf, 8), 2);
  EXPECT_EQ(std::string(buf, 2), "ef");
  EXPECT_EQ(f->ReadAt(6, buf, 8), 0);
  EXPECT_EQ(f->ReadAt(-1, buf, 1), -1);
  // After a write in between, the read sees it.
  EXPECT_TRUE(f->WriteAt(0, "Z", 1));
  EXPECT_EQ(f->ReadAt(0, buf, 2), 2);
  EXPECT_EQ(std::string(buf, 2), "Zb");
  f->Close();
}

// A reset platform is a new one: no file, directory or link is left, the
// clock, zone and console start again, and a lock taken before (released
// after the reset or never) blocks nothing; a file open before keeps its
// bytes.
TEST(MemoryFiles, ResetGivesANewPlatform) {
  MemoryPlatform sys;
  sys.SetNow(1000);
  sys.SetTimeZone("UTC0");
  sys.AddFile("/d/a/1.MSG", "abc");
  sys.AddSymlink("/d/link", "/d/a/1.MSG");
  sys.Print("said");
  std::unique_ptr<File> open = sys.Open("/d/a/1.MSG", OpenMode::kRead);
  std::unique_ptr<Lock> held = sys.TryLock("/d/a/1.MSG");
  ASSERT_TRUE(open && held);

  sys.Reset();
  EXPECT_TRUE(sys.ListFiles().empty());
  EXPECT_FALSE(sys.Stat("/d").exists);
  EXPECT_FALSE(sys.HasSymlink("/d/link"));
  EXPECT_EQ(sys.Console(), "");
  EXPECT_EQ(sys.Now(), 0);
  EXPECT_EQ(sys.LocalTime(0).hour, 19);  // the default zone, five hours behind
  sys.AddFile("/d/a/1.MSG", "new");
  EXPECT_NE(sys.TryLock("/d/a/1.MSG"), nullptr);
  held.reset();
  EXPECT_NE(sys.TryLock("/d/a/1.MSG"), nullptr);
  char bytes[3];
  EXPECT_EQ(open->Read(bytes, 3), 3);
  EXPECT_EQ(std::string(bytes, 3), "abc");
}

// A file made without a name shows in no listing until it is linked, takes
// only a name that is free in every letter case, and is gone when closed
// unnamed.
TEST(PosixFiles, UnnamedFiles) {
  PosixSandbox box;
  box.AddDir("area");
  Platform& p = box.sys();
  auto f = p.CreateUnnamed(box.at("AREA"));
  if (!f) GTEST_SKIP() << "this file system makes no unnamed files";
  ASSERT_TRUE(f->Write("AB", 2));
  EXPECT_EQ(ListDir(box.at("area")), std::vector<std::string>{});
  EXPECT_EQ(p.LinkUnnamed(*f, box.at("area/1.MSG")), RenameResult::kOk);
  EXPECT_TRUE(f->Close());
  EXPECT_EQ(box.Bytes("area/1.MSG"), "AB");

  auto g = p.CreateUnnamed(box.at("area"));
  ASSERT_NE(g, nullptr);
  ASSERT_TRUE(g->Write("CD", 2));
  EXPECT_EQ(p.LinkUnnamed(*g, box.at("area/1.MSG")), RenameResult::kExists);
  EXPECT_EQ(p.LinkUnnamed(*g, box.at("area/1.msg")), RenameResult::kExists);
  EXPECT_EQ(p.LinkUnnamed(*g, box.at("nosuch/2.MSG")), RenameResult::kError);
  g.reset();
  EXPECT_EQ(ListDir(box.at("area")), std::vector<std::string>{"1.MSG"});
  EXPECT_EQ(box.Bytes("area/1.MSG"), "AB");
  EXPECT_EQ(p.CreateUnnamed(box.at("nosuch")), nullptr);
}

// A batch of thousands of unnamed files needs as many descriptors: the
// first one made raises the soft limit as far as the hard one lets it.
TEST(PosixFiles, UnnamedFilesRaiseTheDescriptorLimit) {
  struct rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  if (saved.rlim_max < 128) GTEST_SKIP() << "hard descriptor limit below 128";
  const struct rlimit low = {64, saved.rlim_max};
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
  PosixSandbox box;
  auto f = box.sys().CreateUnnamed(box.root());
  struct rlimit now;
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &now), 0);
  setrlimit(RLIMIT_NOFILE, &saved);
  if (!f) GTEST_SKIP() << "this file system makes no unnamed files";
  EXPECT_EQ(now.rlim_cur, std::min<rlim_t>(saved.rlim_max, 16384));
}

// A name that is a symbolic link: read through in kRead only, never
// written through; kReadNoFollow refuses it with ELOOP, found in any case.
TEST_P(FilesTest, SymbolicLinks) {
  box().AddFile("target.msg", "T");
  box().AddSymlink("link.msg", "target.msg");
  Platform& p = sys();
  auto f = p.Open(at("LINK.MSG"), OpenMode::kRead);
  ASSERT_NE(f, nullptr);
  char c = 0;
  EXPECT_EQ(f->Read(&c, 1), 1);
  EXPECT_EQ(c, 'T');
  for (OpenMode mode : kAllModes) {
    if (mode == OpenMode::kRead) continue;
    SCOPED_TRACE(static_cast<int>(mode));
    EXPECT_EQ(p.Open(at("link.msg"), mode), nullptr);
  }
  EXPECT_EQ(p.Open(at("LINK.MSG"), OpenMode::kReadNoFollow), nullptr);
  EXPECT_EQ(p.LastError(), ELOOP);
  EXPECT_EQ(box().Bytes("target.msg"), "T");
  FileInfo info = p.Stat(at("link.msg"));
  EXPECT_TRUE(info.exists && info.symlink && !info.regular);
  EXPECT_FALSE(p.SetMode(at("link.msg"), 0600));
  EXPECT_FALSE(p.SameFile(at("link.msg"), at("target.msg")));
  EXPECT_EQ(p.TryLock(at("link.msg")), nullptr);
  // Removing or replacing the name acts on the link, never on its target.
  EXPECT_TRUE(p.Rename(at("link.msg"), at("moved.msg")));
  EXPECT_TRUE(p.Stat(at("moved.msg")).symlink);
  box().AddFile("new.msg", "N");
  EXPECT_TRUE(p.Rename(at("new.msg"), at("moved.msg")));
  EXPECT_TRUE(box().HasFile("moved.msg"));
  box().AddSymlink("other.msg", "target.msg");
  EXPECT_TRUE(p.Delete(at("other.msg")));
  EXPECT_FALSE(p.Stat(at("other.msg")).exists);
  EXPECT_EQ(box().Bytes("target.msg"), "T");
}

TEST(PosixFiles, HardLinksAreTheSameFile) {
  PosixSandbox box;
  box.AddFile("a.msg", "A");
  ASSERT_EQ(link(box.at("a.msg").c_str(), box.at("b.msg").c_str()), 0);
  EXPECT_TRUE(box.sys().SameFile(box.at("a.msg"), box.at("B.MSG")));
}

// Locks on open files conflict as flock's do, between any two opens, and
// go with the file's close; a waiting lock gives up after its time.
TEST(PosixFiles, FileLocksConflictUntilClosed) {
  PosixSandbox box;
  box.AddFile("s1.NET", "packet");
  Platform& p = box.sys();
  auto holder = p.Open(box.at("s1.NET"), OpenMode::kReadWrite);
  auto other = p.Open(box.at("s1.NET"), OpenMode::kRead);
  ASSERT_TRUE(holder && other);
  ASSERT_TRUE(holder->Lock(LockKind::kShared, 0));
  EXPECT_TRUE(other->Lock(LockKind::kShared, 0));
  ASSERT_TRUE(other->Close());
  ASSERT_TRUE(holder->Lock(LockKind::kExclusive, 0));
  auto reader = p.Open(box.at("s1.NET"), OpenMode::kRead);
  EXPECT_FALSE(reader->Lock(LockKind::kShared, 30));
  EXPECT_FALSE(reader->Lock(LockKind::kExclusive, 0));
  ASSERT_TRUE(holder->Close());
  EXPECT_TRUE(reader->Lock(LockKind::kExclusive, 0));
}

// Emptied in place: the same inode, so a writer holding it open, or
// waiting on its lock, writes into the file that has the name.
TEST(PosixFiles, TruncateKeepsTheFile) {
  PosixSandbox box;
  box.AddFile("s1.NET", "0123456789");
  Platform& p = box.sys();
  struct stat before, after;
  ASSERT_EQ(stat(box.at("s1.NET").c_str(), &before), 0);
  auto f = p.Open(box.at("s1.NET"), OpenMode::kReadWrite);
  ASSERT_TRUE(f && f->Lock(LockKind::kExclusive, 0));
  EXPECT_TRUE(f->Truncate(4));
  EXPECT_EQ(f->Size(), 4);
  EXPECT_TRUE(f->Truncate(0));
  EXPECT_TRUE(f->Close());
  ASSERT_EQ(stat(box.at("s1.NET").c_str(), &after), 0);
  EXPECT_EQ(before.st_ino, after.st_ino);
  EXPECT_EQ(box.Bytes("s1.NET"), "");
  auto read_only = p.Open(box.at("s1.NET"), OpenMode::kRead);
  EXPECT_FALSE(read_only->Truncate(0));
}

// An open file's status: as opened it stays what stat said then, in every
// mode that opens an existing file; now it follows a change made through
// another name, to the nanosecond.
TEST(PosixFiles, StatusAsOpenedAndNow) {
  PosixSandbox box;
  box.AddFile("1.MSG", "abc");
  ASSERT_EQ(link(box.at("1.MSG").c_str(), box.at("2.MSG").c_str()), 0);
  struct stat st;
  ASSERT_EQ(stat(box.at("1.MSG").c_str(), &st), 0);
  for (OpenMode mode : {OpenMode::kRead, OpenMode::kReadWrite, OpenMode::kAppend}) {
    SCOPED_TRACE(static_cast<int>(mode));
    auto f = box.sys().Open(box.at("1.MSG"), mode);
    ASSERT_NE(f, nullptr);
    FileStatus opened;
    ASSERT_TRUE(f->Status(opened, false));
    EXPECT_EQ(opened.device, static_cast<uint64_t>(st.st_dev));
    EXPECT_EQ(opened.inode, static_cast<uint64_t>(st.st_ino));
    EXPECT_EQ(opened.size, 3);
    EXPECT_EQ(opened.mtime_ns, st.st_mtim.tv_sec * 1'000'000'000LL + st.st_mtim.tv_nsec);
    EXPECT_EQ(opened.ctime_ns, st.st_ctim.tv_sec * 1'000'000'000LL + st.st_ctim.tv_nsec);
  }
  auto f = box.sys().Open(box.at("1.MSG"), OpenMode::kRead);
  ASSERT_NE(f, nullptr);
  usleep(20000);  // past the file system clock's step
  box.AddFile("2.MSG", "abcd");
  FileStatus opened, now;
  ASSERT_TRUE(f->Status(opened, false));
  ASSERT_TRUE(f->Status(now, true));
  EXPECT_EQ(opened.size, 3);
  EXPECT_EQ(now.size, 4);
  EXPECT_EQ(now.inode, opened.inode);
  EXPECT_GT(now.ctime_ns, opened.ctime_ns);
  auto made = box.sys().Open(box.at("3.MSG"), OpenMode::kCreateNew);
  ASSERT_TRUE(made && made->Write("xy", 2));
  ASSERT_TRUE(made->Status(now, false));
  EXPECT_EQ(now.size, 2);
}

TEST(PosixFiles, FifoIsNotOpenedAndDoesNotHang) {
  PosixSandbox box;
  ASSERT_EQ(mkfifo(box.at("1.MSG").c_str(), 0600), 0);
  for (OpenMode mode : kAllModes) {
    SCOPED_TRACE(static_cast<int>(mode));
    EXPECT_EQ(box.sys().Open(box.at("1.MSG"), mode), nullptr);
  }
}

TEST(PosixFiles, NewFilesFollowTheUmask) {
  PosixSandbox box;
  mode_t old = umask(027);
  auto f = box.sys().Open(box.at("P1.NET"), OpenMode::kCreateNew);
  umask(old);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(box.sys().Stat(box.at("P1.NET")).mode, 0640u);
}

}  // namespace
}  // namespace zantor::test
