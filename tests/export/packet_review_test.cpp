// The export into packets where a sysop's mail could go astray: an uplink
// whose files live in a folder of the outbound of their own. The built
// gateway on a data path and an outbound in a temporary directory.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "formats/fido_packet.h"
#include "formats/flow_file.h"
#include "tests/support/export_fixtures.h"
#include "tests/support/support.h"

namespace zantor::test {
namespace {

// A point uplink's files go in its node's "<net><node>.pnt", another
// zone's uplink's in "<outbound>.<zone>": folders a tosser makes the first
// time it writes there. The gateway's first packet for such an uplink is
// listed there.
// Disabled: the platform has no operation that makes a folder (the gateway
// makes none today), so the run stops with "Can't write to" the folder.
TEST(PacketReviewExport, DISABLED_AnUplinksOwnFolderIsMadeForItsFirstPacket) {
  const struct Case {
    const char* uplink;
    const char* folder;
    const char* flow_file;
  } cases[] = {
      {"1:100/1.3", "out/00640001.pnt", "00000003.flo"},
      {"2:200/1", "out.002", "00c80001.flo"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    WriteFile(dir / "BBSDATA.NET", ExportNodeList());
    std::filesystem::create_directories(dir / "out");
    std::filesystem::create_directories(dir / "in");
    WriteFile(dir / "FIDO.NET",
              ExportConfig({"INBOUND: " + (dir / "in"), "OUTBOUND: " + (dir / "out"),
                            std::string("UPLINK: ") + c.uplink, "SUB: 12 1 - WWIV_ECHO Y"}));
    WriteFile(dir / "s7.NET", Post(12, "Hello", "Hi all\r\n"));
    const RunResult r = RunZantor({dir.str(), "/F"});
    EXPECT_EQ(r.status, 0) << c.uplink << "\n" << r.out;
    EXPECT_EQ(ReadFile(dir / "s7.NET"), "") << c.uplink;
    std::vector<std::string> packets;
    for (const std::string& n : ListDir(dir / c.folder)) {
      if (IsPacketFileName(n)) packets.push_back(n);
    }
    ASSERT_EQ(packets.size(), 1u) << c.uplink << "\n" << r.out;
    const std::string folder = dir / c.folder;
    EXPECT_EQ(ReadFile(folder + "/" + c.flow_file), "^" + folder + "/" + packets[0] + "\n")
        << c.uplink;
  }
}

}  // namespace
}  // namespace zantor::test
