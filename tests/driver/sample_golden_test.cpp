// The sample system of examples/ run as cron runs it (in its data path, no
// switch), on the real file system with the clock fixed, against the
// committed result in tests/data/sample-golden/: the listing and every file
// of the data path afterwards, byte for byte. A change in any text, record
// or file the gateway writes shows here. After a deliberate change the
// golden is written anew with ZANTOR_UPDATE_GOLDEN=1.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "platform/posix_platform.h"
#include "tests/support/sample_run.h"
#include "tests/support/support.h"

namespace zantor {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::WriteFile;

// Every regular file under `root`, by its path relative to it, with its bytes.
std::map<std::string, std::string> FilesUnder(const fs::path& root) {
  std::map<std::string, std::string> files;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(root)) {
    if (e.is_regular_file()) {
      files[fs::relative(e.path(), root).string()] = ReadFile(e.path().string());
    }
  }
  return files;
}

void WriteGolden(const fs::path& golden, const std::string& listing,
                 const std::map<std::string, std::string>& files) {
  fs::remove_all(golden);
  fs::create_directories(golden / "files");
  WriteFile((golden / "listing.txt").string(), listing);
  for (const auto& [name, bytes] : files) {
    fs::create_directories((golden / "files" / name).parent_path());
    WriteFile((golden / "files" / name).string(), bytes);
  }
}

TEST(SampleGolden, ListingAndEveryFileAsCommitted) {
  test::TempDir dir;
  const fs::path datapath = dir.path() / "sample";
  test::CopySample(datapath);
  PosixPlatform posix;
  const std::string listing = test::RunSample(datapath, posix);
  const std::map<std::string, std::string> files = FilesUnder(datapath);

  const fs::path golden = fs::path(ZANTOR_SAMPLES_DIR) / "sample-golden";
  if (std::getenv("ZANTOR_UPDATE_GOLDEN") != nullptr) {
    WriteGolden(golden, listing, files);
    GTEST_SKIP() << "golden written to " << golden;
  }
  EXPECT_EQ(listing, ReadFile((golden / "listing.txt").string()));
  const std::map<std::string, std::string> want = FilesUnder(golden / "files");
  for (const auto& [name, bytes] : want) {
    const auto got = files.find(name);
    if (got == files.end()) {
      ADD_FAILURE() << name << " is missing";
    } else {
      EXPECT_TRUE(got->second == bytes) << name << " differs from the golden";
    }
  }
  for (const auto& [name, bytes] : files) {
    EXPECT_TRUE(want.count(name) == 1) << name << " is not in the golden";
  }
}

}  // namespace
}  // namespace zantor
