// The installed tree and the manual pages: `cmake --install` into a
// temporary prefix, the installed zantor run on a copy of the sample data
// path, and every page free of groff warnings.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/dump/dump_helpers.h"
#include "tests/support/support.h"

namespace zantor::test {
namespace {

namespace fs = std::filesystem;

// The page as installed: compressed when the build had gzip.
bool HasPage(const std::string& man1, const std::string& page) {
  return Exists(man1 + "/" + page) || Exists(man1 + "/" + page + ".gz");
}

TEST(Install, ManualPagesRenderWithoutWarnings) {
  if (!OnPath("groff")) GTEST_SKIP() << "groff is not installed";
  for (const char* page : {"zantor.1", "zantor-dump.1", "zantor-gen.1"}) {
    SCOPED_TRACE(page);
    const ProgramResult r =
        RunProgram("groff", {"-man", "-ww", "-z", std::string(ZANTOR_SOURCE_DIR) + "/man/" + page});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "");
  }
}

TEST(Install, InstalledGatewayRunsOnTheSampleSystem) {
  TempDir dir;
  const std::string prefix = dir / "prefix";
  const ProgramResult install =
      RunProgram(ZANTOR_CMAKE, {"--install", ZANTOR_BUILD_DIR, "--prefix", prefix});
  ASSERT_EQ(install.status, 0) << install.out << install.err;
  const std::string bin = prefix + "/bin";
  EXPECT_TRUE(Exists(bin + "/zantor"));
  EXPECT_TRUE(Exists(bin + "/zantor-dump"));
  EXPECT_TRUE(Exists(bin + "/zantor-gen"));
  // Every page the installed pages name is installed too.
  for (const char* page : {"zantor.1", "zantor-dump.1", "zantor-gen.1"})
    EXPECT_TRUE(HasPage(prefix + "/share/man/man1", page)) << page;

  const std::string examples = std::string(ZANTOR_SOURCE_DIR) + "/examples";
  if (!Exists(examples + "/FIDO.NET")) GTEST_SKIP() << "no sample system in examples/";
  const std::string data = dir / "data";
  fs::copy(examples, data, fs::copy_options::recursive);
  test::AgeFiles(data);
  // The sample's area directories are relative to its data path.
  const ProgramResult run = RunProgram(bin + "/zantor", {"."}, data);
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_NE(run.out.find("Running Import then Export\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("Total time: "), std::string::npos) << run.out;
  ASSERT_TRUE(Exists(data + "/P1.NET")) << run.out;
  EXPECT_TRUE(Exists(data + "/ZANTOR.DAT"));

  // The installed inspection tool reads what the installed gateway wrote.
  const ProgramResult dump = RunProgram(bin + "/zantor-dump", {"P1.NET", "ZANTOR.DAT"}, data);
  EXPECT_EQ(dump.status, 0) << dump.out;
  EXPECT_EQ(dump.out.rfind("P1.NET: WWIV packet, ", 0), 0u) << dump.out;
}

}  // namespace
}  // namespace zantor::test
