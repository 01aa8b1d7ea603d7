/*
 * Copies the examples tree into a data path and runs the gateway's main routine inside the test
 * process, on a platform wrapper that fixes the time and gathers all console text in one string.
 * CopySample fills the directory that RunSample later enters.
 */
#include "tests/support/sample_run.h"

#include <cstdlib>
#include <ctime>

#include "driver/run.h"
#include "platform/forwarding_platform.h"
#include "tests/support/support.h"

namespace zantor::test {

namespace fs = std::filesystem;

namespace {

// The platform with the clock fixed and the console captured.
class SampleRunPlatform : public ForwardingPlatform {
 public:
  using ForwardingPlatform::ForwardingPlatform;
  int64_t Now() override { return kSampleClock; }
  void Print(std::string_view text) override { listing.append(text); }
  // Errors join the same string, so the listing keeps both kinds of output in the order they were
  // printed.
  void PrintError(std::string_view text) override { listing.append(text); }
  bool ConsoleIsTerminal() override { return false; }
  void ShowProgress(std::string_view) override {}
  std::string listing;
};

}  // namespace

void CopySample(const fs::path& to) {
  const fs::path sample = fs::path(ZANTOR_SOURCE_DIR) / "examples";
  fs::copy(sample, to, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  fs::remove_all(to / "wwiv5");
  // 1740830400 - 86400 = 1740744000, noon UTC on 28 February; from_sys converts it because the
  // file clock may count from another epoch.
  const auto changed = fs::file_time_type::clock::from_sys(
      std::chrono::sys_seconds(std::chrono::seconds(kSampleClock - 86400)));
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(to)) {
    if (e.is_regular_file()) fs::last_write_time(e.path(), changed);
  }
}

std::string RunSample(const fs::path& datapath, Platform& files) {
  setenv("TZ", kRunZone, 1);
  tzset();
  // The working directory belongs to the whole process, so it is put back for later tests.
  const fs::path before = fs::current_path();
  fs::current_path(datapath);
  SampleRunPlatform sys(files);
  const int status = RunMain(sys, {"zantor", "."});
  fs::current_path(before);
  return sys.listing + "exit status " + std::to_string(status) + "\n";
}

}  // namespace zantor::test
