// BBSDATA.NET: the node list loaded from the fuzzed bytes and searched.
#include <cstddef>
#include <cstdint>
#include <string>

#include "export/nodes.h"
#include "tests/doubles/memory_platform.h"
#include "tests/fuzz/fuzz_support.h"

// Feeds arbitrary bytes through loading and lookup on a freshly reset platform, checking record
// count, field lengths and which duplicate a search returns.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zantor::MemoryPlatform& sys = zantor::fuzz::FreshPlatform();
  sys.AddFile("/d/BBSDATA.NET", std::string(reinterpret_cast<const char*>(data), size));
  const std::vector<zantor::NodeEntry> nodes = zantor::LoadNodes(sys, "/d");
  // A trailing partial record yields no entry: 150 bytes give 2.
  FUZZ_CHECK(nodes.size() == size / 68, sys.Console());
  for (const zantor::NodeEntry& e : nodes) {
    FUZZ_CHECK(e.phone.size() <= 13 && e.node_name.size() <= 40, e.node_name);
  }
  for (size_t i = 0; i < nodes.size(); ++i) {
    const int found = zantor::FindNode(nodes, nodes[i].node);
    // Duplicates may return an earlier index; at a number's first occurrence, this bound forces
    // exactly i.
    FUZZ_CHECK(found >= 0 && static_cast<size_t>(found) <= i &&
                   nodes[static_cast<size_t>(found)].node == nodes[i].node,
               "first occurrence");
  }
  // Results are ignored; these lookups need only return.
  zantor::FindNode(nodes, 0);
  zantor::FindNode(nodes, -1);
  return 0;
}
