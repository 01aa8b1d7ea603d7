// A packet through the export pass: the fuzzed bytes are s1.NET of a
// gateway with a sub area, the mail area, an OUT_ALIAS: line and a node
// list, so headers, skipping, marking and the conversion of every taken
// message all see it. Invariants: every file written is a whole stored
// message with the gateway's mark; a run that stops on a broken message
// marks it, so reruns get through the packet, and the last one deletes it.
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
    "NETWORK: WWIVnet\n"
    "OUT_ALIAS: N42 U1=The Sysop\n"
    "SUB: 12 7 /d/echo ECHO Y\n"
    "MAIL: /d/net\n";

std::string NodeRecord(uint16_t node, const std::string& phone, const std::string& name) {
  std::string r(68, '\0');
  r[0] = static_cast<char>(node & 0xFF);
  r[1] = static_cast<char>(node >> 8);
  r.replace(2, phone.size(), phone);
  r.replace(15, name.size(), name);
  return r;
}

void CheckWritten(const zantor::MemoryPlatform& sys) {
  for (const std::string& path : sys.ListFiles()) {
    if (path.compare(0, 7, "/d/echo") != 0 && path.compare(0, 6, "/d/net") != 0) continue;
    const std::string b = sys.FileBytes(path);
    FUZZ_CHECK(b.size() >= 193, path);
    FUZZ_CHECK(b.compare(176, 8, std::string("ZANTOR\0\0", 8)) == 0, path);
    FUZZ_CHECK(b.compare(b.size() - 3, 3, std::string("\r\n\0", 3)) == 0, path);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string packet(reinterpret_cast<const char*>(data), size);
  zantor::MemoryPlatform sys;
  sys.SetNow(636545167);
  sys.AddFile("/d/FIDO.NET", kFidoNet);
  sys.AddFile("/d/BBSDATA.NET",
              NodeRecord(42, "555-0042", "Other BBS") + NodeRecord(1234, "555-1234", "Test BBS"));
  sys.AddDir("/d/echo");
  sys.AddDir("/d/net");
  sys.AddFile("/d/s1.NET", packet);

  std::string before = packet;
  for (int run = 0; run < 32; ++run) {
    sys.ClearConsole();
    const int status = zantor::RunMain(sys, {"zantor", "/d", "/F"});
    CheckWritten(sys);
    if (status == 0) {
      FUZZ_CHECK(!sys.HasFile("/d/s1.NET"), "packet kept after a whole pass");
      return 0;
    }
    FUZZ_CHECK(status == 255, sys.Console());
    // The broken message is marked: the next run starts after it.
    const std::string after = sys.FileBytes("/d/s1.NET");
    FUZZ_CHECK(sys.HasFile("/d/s1.NET") && after.size() == before.size(), "packet lost");
    FUZZ_CHECK(after != before, "no progress: " + sys.Console());
    before = after;
  }
  return 0;
}
