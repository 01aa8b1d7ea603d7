// A FidoNet packet from the mailer's inbound through the import pass: the
// fuzzed bytes are 1.pkt in INBOUND, for an echo area in packets and the
// mail area in packets. The packet checks, the reader, the routing, the
// body reader, the dupe ring, the kept packet and the commit all see it.
// Then the invariants: the run ends normally, the packet delivered holds
// whole messages, the file is gone only when its messages were taken (and
// is otherwise set aside whole, never changed), nothing of the gateway's
// is left in INBOUND, and a second run imports nothing.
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
    "INBOUND: /d/in\n"
    "OUTBOUND: /d/out\n"
    "UPLINK: 1:100/1\n"
    "BANNER: Gated by Zantor\n"
    "SUB: 12 7 - ECHO N\n"
    "MAIL: -\n";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string packet(reinterpret_cast<const char*>(data), size);
  zantor::MemoryPlatform& sys = zantor::fuzz::FreshPlatform();
  sys.SetNow(636545167);
  sys.AddFile("/d/FIDO.NET", kFidoNet);
  sys.AddFile("/d/BBSDATA.NET", "");
  sys.AddDir("/d/out");
  sys.AddFile("/d/in/1.pkt", packet);
  sys.SetModTime("/d/in/1.pkt", 636545167 - 3600);

  FUZZ_CHECK(zantor::RunMain(sys, {"zantor", "/d", "/W"}) == 0, sys.Console());
  const bool made = sys.HasFile("/d/P1.NET");
  const long messages = made ? zantor::fuzz::WholeMessages(sys.FileBytes("/d/P1.NET")) : 0;
  FUZZ_CHECK(messages >= 0, "torn packet");
  FUZZ_CHECK(made == (messages > 0), "a packet with no message");
  const bool there = sys.HasFile("/d/in/1.pkt");
  const bool aside = sys.HasFile("/d/in/1.pkt.bad");
  FUZZ_CHECK(!there, "a whole packet left in the inbound");
  if (aside) FUZZ_CHECK(sys.FileBytes("/d/in/1.pkt.bad") == packet, "set aside changed");
  FUZZ_CHECK(!sys.HasFile("/d/in/ZANTOR.KP$") && !sys.HasFile("/d/ZANTOR.JNL") &&
                 !sys.HasFile("/d/ZANTOR.PKT"),
             "a temporary left");
  const std::string kept = sys.FileBytes("/d/in/1.kept");

  sys.ClearConsole();
  FUZZ_CHECK(zantor::RunMain(sys, {"zantor", "/d", "/W"}) == 0, sys.Console());
  FUZZ_CHECK(!sys.HasFile("/d/P2.NET"), "imported again");
  FUZZ_CHECK(sys.FileBytes("/d/in/1.kept") == kept && !sys.HasFile("/d/in/1.kept1"), "kept again");
  return 0;
}
