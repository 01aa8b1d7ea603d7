// The dry run's overlay, on both platforms: every change is seen by the
// later calls made through it, as the platform beneath would show it, and
// nothing of it reaches the platform beneath (its files are compared whole,
// names, bytes, modes and times, before and after).
#include "platform/overlay_platform.h"

#include <sys/file.h>

#include <cerrno>
#include <cstring>
#include <map>

#include "tests/platform/sandbox.h"

namespace zantor::test {
namespace {

class OverlayTest : public BothPlatforms {
 protected:
  OverlayTest() {
    box().AddDir("area");
    box().AddFile("area/1.MSG", "first message");
    box().AddFile("area/2.msg", std::string(10000, 'b'));
    box().AddFile("ZANTOR.DAT", "stats");
    before_ = Snapshot();
  }

  // Every file under the sandbox as the platform beneath has it.
  std::map<std::string, std::string> Snapshot() {
    std::map<std::string, std::string> files;
    Walk(box().root(), files);
    return files;
  }
  void Walk(const std::string& dir, std::map<std::string, std::string>& files) {
    for (const std::string& name : sys().ListNames(dir)) {
      const std::string path = dir + "/" + name;
      const FileInfo info = sys().Stat(path);
      if (info.directory) {
        Walk(path, files);
        continue;
      }
      auto f = sys().Open(path, OpenMode::kRead);
      files[path] = (f ? ReadAll(*f) : "?") + " mode " + std::to_string(info.mode) + " mtime " +
                    std::to_string(info.mtime);
    }
  }
  std::string Through(const std::string& rel) {
    auto f = overlay_.Open(at(rel), OpenMode::kRead);
    return f ? ReadAll(*f) : "<absent>";
  }
  void ExpectBeneathUnchanged() { EXPECT_EQ(Snapshot(), before_); }

  OverlayPlatform overlay_{sys()};
  std::map<std::string, std::string> before_;
};
ZANTOR_ON_BOTH_PLATFORMS(OverlayTest);

// Each mode on an existing "abc" file and on a missing one, written "XY"
// at 0 when it opens for writing: the overlay shows what the platform
// would, the disk keeps what it had.
TEST_P(OverlayTest, OpenModesAsThePlatformButNothingBeneath) {
  int i = 0;
  for (const OpenModeCase& c : kOpenModeCases) {
    SCOPED_TRACE(::testing::Message() << "case " << i);
    const std::string name = "f" + std::to_string(i++) + ".dat";
    if (c.exists) box().AddFile(name, "abc");
    const auto disk = Snapshot();
    auto f = overlay_.Open(at(name), c.mode);
    ASSERT_EQ(f != nullptr, c.opens);
    if (f) {
      EXPECT_TRUE(f->Seek(0));
      EXPECT_EQ(f->Write("XY", 2), !ReadsOnly(c.mode));
      EXPECT_TRUE(f->Close());
    }
    EXPECT_EQ(Through(name), c.after ? c.after : "<absent>");
    EXPECT_EQ(overlay_.Stat(at(name)).size,
              c.after ? static_cast<int64_t>(std::strlen(c.after)) : 0);
    EXPECT_EQ(Snapshot(), disk);
  }
}

// A link on disk: read through in kRead only, as the platform beneath.
TEST_P(OverlayTest, SymbolicLinkBeneathIsReadThroughOnlyInRead) {
  box().AddFile("target.dat", "T");
  box().AddSymlink("link.dat", "target.dat");
  EXPECT_NE(overlay_.Open(at("link.dat"), OpenMode::kRead), nullptr);
  for (OpenMode mode : {OpenMode::kReadNoFollow, OpenMode::kReadWrite, OpenMode::kAppend}) {
    SCOPED_TRACE(static_cast<int>(mode));
    EXPECT_EQ(overlay_.Open(at("link.dat"), mode), nullptr);
    EXPECT_EQ(overlay_.LastError(), ELOOP);
  }
}

TEST_P(OverlayTest, ReadsSeeEarlierWritesOfOtherHandles) {
  auto reader = overlay_.Open(at("area/2.msg"), OpenMode::kRead);
  ASSERT_NE(reader, nullptr);
  {
    // In the middle of the second page, across into the third, and past
    // the end; then cut back into the second page.
    auto w = overlay_.Open(at("area/2.MSG"), OpenMode::kReadWrite);
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->WriteAt(8190, "XXXX", 4));
    EXPECT_TRUE(w->Seek(10002));
    EXPECT_TRUE(w->Write("END", 3));
    EXPECT_EQ(w->Size(), 10005);
    EXPECT_TRUE(w->Close());
  }
  std::string expect =
      std::string(8190, 'b') + "XXXX" + std::string(1806, 'b') + '\0' + '\0' + "END";
  ASSERT_EQ(expect.size(), 10005u);
  EXPECT_TRUE(reader->Seek(0));
  EXPECT_EQ(ReadAll(*reader), expect);
  {
    auto w = overlay_.Open(at("area/2.msg"), OpenMode::kReadWrite);
    EXPECT_TRUE(w->Truncate(8192));
    EXPECT_TRUE(w->Truncate(8200));  // grows with zeros, not the old bytes
  }
  expect = expect.substr(0, 8192) + std::string(8, '\0');
  EXPECT_EQ(Through("area/2.msg"), expect);
  EXPECT_EQ(overlay_.Stat(at("area/2.msg")).size, 8200);
  ExpectBeneathUnchanged();
}

TEST_P(OverlayTest, NamesMadeMovedAndRemovedShowEverywhere) {
  {
    auto f = overlay_.Open(at("area/new.tmp"), OpenMode::kCreateNew);
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(f->Write("fresh", 5));
  }
  EXPECT_EQ(overlay_.RenameNoReplace(at("area/new.tmp"), at("area/1.msg")), RenameResult::kExists);
  EXPECT_EQ(overlay_.RenameNoReplace(at("area/new.tmp"), at("area/3.MSG")), RenameResult::kOk);
  EXPECT_TRUE(overlay_.Rename(at("ZANTOR.DAT"), at("area/10.MSG")));
  EXPECT_TRUE(overlay_.Delete(at("area/1.msg")));  // the real 1.MSG, in any case
  EXPECT_FALSE(overlay_.Delete(at("area/1.MSG")));
  EXPECT_EQ(overlay_.LastError(), ENOENT);

  EXPECT_EQ(Through("area/3.msg"), "fresh");
  EXPECT_EQ(Through("area/10.MSG"), "stats");
  EXPECT_EQ(Through("ZANTOR.DAT"), "<absent>");
  EXPECT_FALSE(overlay_.Stat(at("area/1.MSG")).exists);
  std::vector<std::string> scanned;
  for (const DirEntry& e : overlay_.ScanMsg(at("area"))) {
    scanned.push_back(e.name + " " + std::to_string(e.size));
  }
  EXPECT_EQ(scanned, (std::vector<std::string>{"2.msg 10000", "3.MSG 5", "10.MSG 5"}));
  EXPECT_EQ(overlay_.ListNames(box().root()), std::vector<std::string>{"area"});
  EXPECT_TRUE(overlay_.SameFile(at("area/2.msg"), at("AREA/2.MSG")));
  EXPECT_FALSE(overlay_.SameFile(at("area/3.MSG"), at("area/10.MSG")));

  EXPECT_EQ(overlay_.Written(), (std::vector<std::string>{at("area/10.MSG"), at("area/3.MSG")}));
  EXPECT_EQ(overlay_.Removed(), (std::vector<std::string>{at("ZANTOR.DAT"), at("area/1.MSG")}));
  ExpectBeneathUnchanged();
}

TEST_P(OverlayTest, RefusesWhatThePlatformWould) {
  EXPECT_EQ(overlay_.Open(at("nosuch/1.MSG"), OpenMode::kCreateNew), nullptr);
  EXPECT_EQ(overlay_.LastError(), ENOENT);
  EXPECT_EQ(overlay_.Open(at("area"), OpenMode::kReadWrite), nullptr);
  EXPECT_EQ(overlay_.Open(at("area/1.MSG"), OpenMode::kCreateNew), nullptr);
  EXPECT_EQ(overlay_.LastError(), EEXIST);
  EXPECT_FALSE(overlay_.Rename(at("area/none.MSG"), at("area/x.MSG")));
  EXPECT_FALSE(overlay_.Delete(at("area")));
  ExpectBeneathUnchanged();
}

// Locks are the real ones, shared, on what exists: none is made, a reader
// shares with another, and an exclusive lock held beneath keeps it out.
TEST_P(OverlayTest, LocksAreSharedAndMakeNothing) {
  EXPECT_EQ(overlay_.TryLock(at("ZANTOR.LCK")), nullptr);
  EXPECT_EQ(overlay_.LastError(), ENOENT);
  auto dir = overlay_.TryLock(box().root());
  ASSERT_NE(dir, nullptr);
  EXPECT_NE(overlay_.TryLock(box().root()), nullptr);
  EXPECT_EQ(sys().TryLock(box().root()), nullptr);  // a real run is kept out meanwhile
  dir.reset();
  auto held = sys().TryLock(at("ZANTOR.DAT"));
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(overlay_.TryLock(at("ZANTOR.DAT")), nullptr);
  EXPECT_EQ(overlay_.LastError(), EWOULDBLOCK);
  ExpectBeneathUnchanged();
}

TEST_P(OverlayTest, ModesAndFlushesStayInTheOverlay) {
  EXPECT_TRUE(overlay_.SetMode(at("ZANTOR.DAT"), 0600));
  EXPECT_EQ(overlay_.Stat(at("ZANTOR.DAT")).mode, 0600u);
  EXPECT_EQ(Through("ZANTOR.DAT"), "stats");
  EXPECT_TRUE(overlay_.SyncDir(at("area")));
  EXPECT_EQ(overlay_.SyncFileSystems({at("area")}), FlushResult::kOk);
  EXPECT_EQ(overlay_.CreateUnnamed(at("area")), nullptr);  // named files only
  ExpectBeneathUnchanged();
}

}  // namespace
}  // namespace zantor::test
