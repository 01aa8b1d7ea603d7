// A stored message through the import pass: the fuzzed bytes are 1.MSG in
// one directory that the mail area and a sub area both use, so a message
// the mail area does not take (the destination test) is taken as a post.
// Header fields, the body reader, the destination test and the recipient
// resolution all see it. Then the invariants: the run ends normally, the
// packet holds whole messages, the file is either untouched or stamped
// exactly once, and a second run imports nothing.
#include <cstddef>
#include <cstdint>
#include <string>

#include "driver/run.h"
#include "tests/doubles/memory_platform.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

constexpr const char* kFidoNet =
    "NODE: 1\n"
    "LOCAL: 1234\n"
    "FZONE: 1\n"
    "FNET: 100\n"
    "FNODE: 5\n"
    "BANNER: \x03"
    "1Gated by Zantor\n"
    "IN_ALIAS: SYSOP=N1 U1\n"
    "IN_ALIAS: BOSS=N7 JOHN DOE\n"
    "MAIL: /d/area\n"
    "SUB: 12 7 /d/area ECHO N\n";

const std::string kStamp = "\x01WWIVGATE: 1234\r\n";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string msg(reinterpret_cast<const char*>(data), size);
  zantor::MemoryPlatform& sys = zantor::fuzz::FreshPlatform();
  sys.SetNow(636545167);
  sys.AddFile("/d/FIDO.NET", kFidoNet);
  sys.AddFile("/d/BBSDATA.NET", "");
  sys.AddFile("/d/area/1.MSG", msg);

  FUZZ_CHECK(zantor::RunMain(sys, {"zantor", "/d", "/W"}) == 0, sys.Console());
  // A pass that takes nothing makes no packet.
  const bool made = sys.HasFile("/d/P1.NET");
  const long messages = made ? zantor::fuzz::WholeMessages(sys.FileBytes("/d/P1.NET")) : 0;
  FUZZ_CHECK(messages >= 0, "torn packet");
  FUZZ_CHECK(made == (messages > 0), "a packet with no message");
  const std::string now = sys.FileBytes("/d/area/1.MSG");
  if (messages == 0) {
    FUZZ_CHECK(now == msg, "changed without being imported");
  } else {
    // A long message travels in parts, each a message of its own.
    FUZZ_CHECK(messages == 1 || msg.size() >= 28000, "imported twice in one run");
    FUZZ_CHECK(now == msg.substr(0, 190) + kStamp + msg.substr(190), "stamp");
  }

  sys.ClearConsole();
  FUZZ_CHECK(zantor::RunMain(sys, {"zantor", "/d", "/W"}) == 0, sys.Console());
  FUZZ_CHECK(sys.FileBytes("/d/P2.NET").empty(), "imported again");
  FUZZ_CHECK(sys.FileBytes("/d/area/1.MSG") == now, "changed by the second run");
  return 0;
}
