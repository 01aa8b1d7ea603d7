// Loading the WWIV node list and finding a node in it.
#include "export/nodes.h"

#include <gtest/gtest.h>

#include <string>

#include "core/error.h"
#include "tests/doubles/memory_platform.h"
#include "tests/support/support.h"

namespace zantor {
namespace {

using test::NodeRecord;

// Puts node list images into an in-memory platform, loads them with LoadNodes and checks the
// entries, the console text and the index FindNode gives back. FindNode searches the vector that
// LoadNodes returned, so the load comes first. gtest builds a new fixture object for each test, so
// no file or entry carries over from one test to the next.
class NodeListTest : public testing::Test {
 protected:
  MemoryPlatform sys;
  std::vector<NodeEntry> nodes;
};

TEST_F(NodeListTest, WholeRecordsLoadedATrailingPartNot) {
  const struct {
    int records;
    // Bytes after the last whole record. Even 67 of them are too few for one more entry, and they
    // neither fail the load nor count in the total.
    int rest;
  } cases[] = {{0, 0}, {1, 0}, {2, 10}, {1, 67}, {0, 67}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.records << " records + " << c.rest);
    std::string file;
    for (int i = 0; i < c.records; ++i)
      file += NodeRecord(static_cast<uint16_t>(10 + i), "555", "BBS " + std::to_string(i));
    file += std::string(c.rest, 'r');
    sys.AddFile("/data/BBSDATA.NET", file);
    // All the cases share one platform, so the text of the case before would otherwise precede the
    // line expected here.
    sys.ClearConsole();
    nodes = LoadNodes(sys, "/data");
    EXPECT_EQ(sys.Console(), "Loading bbsdata - " + std::to_string(c.records) + " Entrys\n");
    ASSERT_EQ(nodes.size(), static_cast<size_t>(c.records));
    if (c.records > 0) {
      EXPECT_EQ(nodes.back().node, 10 + c.records - 1);
      EXPECT_EQ(nodes.back().phone, "555");
      EXPECT_EQ(nodes.back().node_name, "BBS " + std::to_string(c.records - 1));
    }
    // Node numbers start at 10, so 9 is in none of the lists, the empty one included.
    EXPECT_EQ(FindNode(nodes, 9), -1);
  }
}

TEST_F(NodeListTest, DuplicateNodeFoundAtItsFirstRecord) {
  sys.AddFile("/data/BBSDATA.NET", NodeRecord(7, "1", "First") + NodeRecord(9, "2", "Other") +
                                       NodeRecord(7, "3", "Later"));
  nodes = LoadNodes(sys, "/data");
  EXPECT_EQ(FindNode(nodes, 7), 0);
  EXPECT_EQ(FindNode(nodes, 9), 1);
  EXPECT_EQ(FindNode(nodes, 8), -1);
}

TEST_F(NodeListTest, MissingFileIsFatal) {
  sys.AddDir("/data");
  try {
    nodes = LoadNodes(sys, "/data");
    FAIL() << "no error";
  } catch (const FatalError& e) {
    EXPECT_EQ(e.message(), "Can't find /data/BBSDATA.NET\n");
    EXPECT_EQ(e.status(), 255);
  }
  // The heading is out before the file is found missing, and no count follows it.
  EXPECT_EQ(sys.Console(), "Loading bbsdata - ");
}

}  // namespace
}  // namespace zantor
