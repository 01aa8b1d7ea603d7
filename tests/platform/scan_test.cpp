// The "*.MSG" scan: which entries it takes and in which order.
#include <sys/stat.h>
#include <unistd.h>

#include "tests/platform/sandbox.h"

namespace zantor::test {
namespace {

class ScanTest : public BothPlatforms {};
ZANTOR_ON_BOTH_PLATFORMS(ScanTest);

// Reduces a scan to name and size in scan order, so that one comparison checks the selection, the
// order and the sizes together.
std::vector<std::pair<std::string, int64_t>> Listing(const std::vector<DirEntry>& entries) {
  std::vector<std::pair<std::string, int64_t>> out;
  out.reserve(entries.size());
  for (const DirEntry& e : entries) out.emplace_back(e.name, e.size);
  return out;
}

TEST_P(ScanTest, RegularMsgFilesInMessageNumberOrder) {
  box().AddFile("area/10.msg", "1234567890");
  box().AddFile("area/2.Msg", "22");
  box().AddFile("area/1.MSG", "1");
  box().AddFile("area/ABC.MSG", "");
  box().AddFile("area/02.MSG", "020");
  box().AddFile("area/99999999999.MSG", "big");
  box().AddFile("area/4294967295.MSG", "max");
  // Not taken: dot-files, a bare extension, other extensions, directories.
  box().AddFile("area/.3.MSG", "hidden");
  box().AddFile("area/.MSG", "bare");
  box().AddFile("area/3.TXT", "text");
  box().AddFile("area/3.MSGX", "longer");
  box().AddFile("area/3MSG", "no dot");
  box().AddDir("area/5.MSG");
  box().AddFile("area/sub/6.MSG", "nested");

  // Names without a number count as 0 and come first. Equal numbers fall in byte order of the
  // name: 02.MSG before 2.Msg, and 4294967295.MSG before 99999999999.MSG, whose number is capped
  // to the same value. The files are created in another order, so creation order cannot pass for
  // sorting.
  std::vector<std::pair<std::string, int64_t>> expected = {
      {"ABC.MSG", 0}, {"1.MSG", 1},          {"02.MSG", 3},          {"2.Msg", 2},
      {"10.msg", 10}, {"4294967295.MSG", 3}, {"99999999999.MSG", 3},  // saturates at the largest
                                                                      // 32-bit number
  };
  EXPECT_EQ(Listing(sys().ScanMsg(at("AREA"))), expected);
}

TEST_P(ScanTest, UnreadableDirectoryGivesNothing) {
  // A missing directory and a path that is a regular file both give an empty list, which a caller
  // cannot tell from an empty area.
  box().AddFile("file.msg", "x");
  EXPECT_TRUE(sys().ScanMsg(at("nosuch")).empty());
  EXPECT_TRUE(sys().ScanMsg(at("file.msg")).empty());
}

TEST(PosixScan, SkipsLinksAndSpecialFiles) {
  PosixSandbox box;
  box.AddFile("area/1.MSG", "1");
  // This link leads to a regular message in the same directory, so a scan that followed links
  // would list it with size 1. The next one dangles.
  ASSERT_EQ(symlink("1.MSG", box.at("area/2.MSG").c_str()), 0);
  ASSERT_EQ(symlink("nowhere", box.at("area/3.MSG").c_str()), 0);
  ASSERT_EQ(mkfifo(box.at("area/4.MSG").c_str(), 0600), 0);
  std::vector<std::pair<std::string, int64_t>> expected = {{"1.MSG", 1}};
  EXPECT_EQ(Listing(box.sys().ScanMsg(box.at("area"))), expected);
}

}  // namespace
}  // namespace zantor::test
