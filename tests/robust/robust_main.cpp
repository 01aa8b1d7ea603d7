// The robust tests' program. Started with ZANTOR_KILL_AT=k (or
// ZANTOR_STOP_AT=k) in its environment it is not the tests but the gateway
// itself, its arguments the gateway's command line, running on a platform
// that kills (or halts) it at its k-th file operation; with k = 0 it runs
// through and writes its operation count to the file ZANTOR_OP_COUNT names,
// and each rename with its operation number to the file ZANTOR_RENAMES
// names.
// This way the crash tests kill a real process at a chosen point, and the
// gateway itself carries no hook for it.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "driver/run.h"
#include "platform/posix_platform.h"
#include "tests/doubles/kill_platform.h"

namespace {

int RunGateway(long at, int signal, int argc, char** argv) {
  zantor::PosixPlatform posix;
  zantor::test::KillPlatform sys(posix, at, signal);
  FILE* renames = nullptr;
  if (const char* name = std::getenv("ZANTOR_RENAMES")) renames = std::fopen(name, "w");
  sys.TraceRenames(renames);
  std::vector<std::string> args{"zantor"};
  for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
  const int status = zantor::RunMain(sys, args);
  std::fflush(stdout);
  if (renames) std::fclose(renames);
  if (const char* name = std::getenv("ZANTOR_OP_COUNT")) {
    if (FILE* f = std::fopen(name, "w")) {
      std::fprintf(f, "%ld\n", sys.Count());
      std::fclose(f);
    }
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  if (const char* at = std::getenv("ZANTOR_KILL_AT")) {
    return RunGateway(std::atol(at), SIGKILL, argc, argv);
  }
  if (const char* at = std::getenv("ZANTOR_STOP_AT")) {
    return RunGateway(std::atol(at), SIGSTOP, argc, argv);
  }
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
