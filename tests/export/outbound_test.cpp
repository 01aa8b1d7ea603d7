// The uplink's place in the BSO outbound and the lines the export adds to
// its flow file: never a line twice, a line the gateway's own append left
// cut short cut off before it is written again, anyone else's kept.
#include "export/outbound.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/doubles/memory_platform.h"

namespace zantor {
namespace {

TEST(Outbound, ZonesAndPointsHaveTheirFoldersAndNames) {
  const struct {
    FidoAddress uplink;
    const char* flow;
    const char* busy;
  } cases[] = {
      {{1, 100, 1, 0}, "/ob/00640001.flo", "/ob/00640001.bsy"},
      {{2, 5020, 52, 0}, "/ob.002/139c0034.flo", "/ob.002/139c0034.bsy"},
      {{1, 100, 1, 7}, "/ob/00640001.pnt/00000007.flo", "/ob/00640001.pnt/00000007.bsy"},
  };
  for (const auto& c : cases) {
    const UplinkOutbound out = OutboundOf("/ob/", c.uplink, 1);
    EXPECT_EQ(out.flow_file, c.flow);
    EXPECT_EQ(out.busy_file, c.busy);
    EXPECT_EQ(out.dir, out.flow_file.substr(0, out.flow_file.rfind('/')));
  }
}

struct AppendCase {
  const char* what;
  std::string before;  // the flow file; "-" for none
  std::string after;
  int added;
};

TEST(Outbound, FlowLinesAddedOnceAndTornOnesMended) {
  const std::vector<std::string> lines = {"^/ob/00000001.pkt", "^/ob/00000002.pkt"};
  const std::string both = "^/ob/00000001.pkt\n^/ob/00000002.pkt\n";
  const AppendCase cases[] = {
      {"no flow file", "-", both, 2},
      {"another's lines kept", "#/files/a.tic\r\n", "#/files/a.tic\r\n" + both, 2},
      {"one listed already", "^/ob/00000001.pkt\n", both, 1},
      {"one marked sent by the mailer", "~/ob/00000001.pkt\n",
       "~/ob/00000001.pkt\n^/ob/00000002.pkt\n", 1},
      {"a line naming the same packet otherwise is not ours", "/ob/00000001.pkt\n",
       "/ob/00000001.pkt\n" + both, 2},
      {"our own append cut short", "^/ob/00000001.pkt\n^/ob/000", both, 1},
      {"our line whole but for its end", "^/ob/00000001.pkt", both, 2},
      {"another's unended line is ended", "^/files/x", "^/files/x\n" + both, 2},
  };
  for (const AppendCase& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryPlatform sys;
    sys.AddDir("/ob");
    if (c.before != "-") sys.AddFile("/ob/00640001.flo", c.before);
    int added = -1;
    ASSERT_TRUE(AppendFlowLines(sys, "/ob/00640001.flo", lines, added));
    EXPECT_EQ(sys.FileBytes("/ob/00640001.flo"), c.after);
    EXPECT_EQ(added, c.added);
    // Run again, nothing changes.
    ASSERT_TRUE(AppendFlowLines(sys, "/ob/00640001.flo", lines, added));
    EXPECT_EQ(sys.FileBytes("/ob/00640001.flo"), c.after);
    EXPECT_EQ(added, 0);
  }
}

TEST(Outbound, BusyFileOfTheMailerWaitedForThenLeftAlone) {
  MemoryPlatform sys;
  sys.AddDir("/ob");
  sys.AddDir("/data");
  const UplinkOutbound out = OutboundOf("/ob", {1, 100, 1, 0}, 1);
  sys.AddFile(out.busy_file, "12345\n");
  sys.SetAlive(12345, true);
  sys.SetNow(1000);
  EXPECT_EQ(TakeBusyFile(sys, out, "/data", 5, nullptr), nullptr);
  EXPECT_EQ(sys.Now(), 1005);
  EXPECT_EQ(sys.FileBytes(out.busy_file), "12345\n");
  // Gone, it is made with the gateway's mark and removed when let go.
  sys.Delete(out.busy_file);
  {
    auto held = TakeBusyFile(sys, out, "/data", 5, nullptr);
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(sys.FileBytes(out.busy_file).rfind("ZANTOR ", 0), 0u);
  }
  EXPECT_FALSE(sys.HasFile(out.busy_file));
}

}  // namespace
}  // namespace zantor
