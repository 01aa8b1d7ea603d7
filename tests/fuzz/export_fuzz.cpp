// A packet through the export pass: the fuzzed bytes are s1.NET of a
// gateway with a sub area by number, one by name and one by name not
// exported, the mail area, an OUT_ALIAS: line and a node list, so headers,
// skipping, marking and the conversion of every taken message all see it.
// Invariants: every file written is a whole stored message with the
// gateway's mark; DEAD.NET holds whole messages only, and no record of an
// append outlives its run; a run that stops on a broken message marks it,
// so reruns get through the packet, and the last one empties it in place,
// or keeps a copy aside as s1.BAD (the packet then emptied) when bytes of
// it cannot be framed.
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
    "POSTS: NAME\n"
    "SUB: WWIVCHT 7 /d/chat CHAT Y\n"
    "SUB: DOSTALK 7 /d/quiet QUIET N\n"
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
    if (path.compare(0, 7, "/d/echo") != 0 && path.compare(0, 7, "/d/chat") != 0 &&
        path.compare(0, 6, "/d/net") != 0) {
      continue;
    }
    const std::string b = sys.FileBytes(path);
    FUZZ_CHECK(b.size() >= 193, path);
    // The gateway's mark is its PID line among the control lines.
    FUZZ_CHECK(b.find("\x01PID: Zantor 1.00\r\n", 190) != std::string::npos, path);
    FUZZ_CHECK(b.compare(b.size() - 3, 3, std::string("\r\n\0", 3)) == 0, path);
  }
}

// Headers, node lists and texts that cover the file exactly.
void CheckDeadNet(const zantor::MemoryPlatform& sys) {
  if (!sys.HasFile("/d/DEAD.NET")) return;
  const std::string b = sys.FileBytes("/d/DEAD.NET");
  size_t at = 0;
  while (at < b.size()) {
    FUZZ_CHECK(b.size() - at >= 24, "DEAD.NET ends inside a header");
    const uint64_t list = 2 * (static_cast<uint8_t>(b[at + 12]) |
                               static_cast<uint64_t>(static_cast<uint8_t>(b[at + 13])) << 8);
    const uint64_t whole = 24 + list + zantor::fuzz::Le32(b, at + 18);
    FUZZ_CHECK(b.size() - at >= whole, "DEAD.NET ends inside a message");
    at += whole;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string packet(reinterpret_cast<const char*>(data), size);
  zantor::MemoryPlatform& sys = zantor::fuzz::FreshPlatform();
  sys.SetNow(636545167);
  sys.AddFile("/d/FIDO.NET", kFidoNet);
  sys.AddFile("/d/BBSDATA.NET",
              NodeRecord(42, "555-0042", "Other BBS") + NodeRecord(1234, "555-1234", "Test BBS"));
  sys.AddDir("/d/echo");
  sys.AddDir("/d/net");
  sys.AddDir("/d/chat");
  sys.AddFile("/d/s1.NET", packet);

  std::string before = packet;
  for (int run = 0; run < 32; ++run) {
    sys.ClearConsole();
    const int status = zantor::RunMain(sys, {"zantor", "/d", "/F"});
    CheckWritten(sys);
    CheckDeadNet(sys);
    // Every append to DEAD.NET is marked, and its record gone, within its run.
    FUZZ_CHECK(!sys.HasFile("/d/ZANTOR.DNT"), "DEAD.NET's record left: " + sys.Console());
    // The packet is emptied in place, never removed: WWIV may be waiting
    // on its lock to append to it.
    if (status == 0) {
      FUZZ_CHECK(sys.HasFile("/d/s1.NET") && sys.FileBytes("/d/s1.NET").empty(),
                 "packet not emptied after a whole pass");
      return 0;
    }
    FUZZ_CHECK(status == 255, sys.Console());
    // Bytes that cannot be framed as messages: a copy of the packet is kept
    // aside whole, marks and all, and the packet is emptied.
    if (sys.HasFile("/d/s1.BAD")) {
      FUZZ_CHECK(sys.FileBytes("/d/s1.BAD").size() == before.size(),
                 "packet lost: " + sys.Console());
      FUZZ_CHECK(sys.FileBytes("/d/s1.NET").empty(), "packet kept aside and not emptied");
      return 0;
    }
    // The broken message is marked: the next run starts after it.
    const std::string after = sys.FileBytes("/d/s1.NET");
    FUZZ_CHECK(sys.HasFile("/d/s1.NET") && after.size() == before.size(), "packet lost");
    FUZZ_CHECK(after != before, "no progress: " + sys.Console());
    before = after;
  }
  return 0;
}
