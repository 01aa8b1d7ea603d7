// FIDO.NET is read once a run: a run of the sample system with mail both
// ways, and no ZANTOR.MID yet (so the export also looks for the serials
// still in the areas), opens it once.
#include <gtest/gtest.h>

#include <string>

#include "platform/posix_platform.h"
#include "tests/doubles/fault_platform.h"
#include "tests/support/sample_run.h"
#include "tests/support/support.h"

namespace zantor {
namespace {

TEST(ConfigReadOnce, FidoNetIsOpenedOncePerRun) {
  test::TempDir dir;
  const std::filesystem::path datapath = dir.path() / "sample";
  test::CopySample(datapath);
  PosixPlatform posix;
  FaultPlatform counted(posix);
  const std::string listing = test::RunSample(datapath, counted);
  EXPECT_NE(listing.find("Importing..."), std::string::npos);
  EXPECT_NE(listing.find("1 Messages, 94 Bytes"), std::string::npos);  // exported
  EXPECT_EQ(counted.OpensOf("FIDO.NET"), 1);
}

}  // namespace
}  // namespace zantor
