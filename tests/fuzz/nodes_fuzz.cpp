// BBSDATA.NET: the node list loaded from the fuzzed bytes and searched.
#include <cstddef>
#include <cstdint>
#include <string>

#include "driver/run.h"
#include "driver/run_state.h"
#include "formats/node_list.h"
#include "tests/doubles/memory_platform.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zantor::MemoryPlatform sys;
  sys.AddFile("/d/BBSDATA.NET", std::string(reinterpret_cast<const char*>(data), size));
  zantor::RunState rs(sys);
  zantor::LoadNodes(rs, "/d");
  FUZZ_CHECK(rs.Stats.size() == size / 68, sys.Console());
  for (const zantor::NodeEntry& e : rs.Stats) {
    FUZZ_CHECK(e.phone.size() <= 13 && e.node_name.size() <= 40, e.node_name);
  }
  for (size_t i = 0; i < rs.Stats.size(); ++i) {
    const int found = zantor::FindNode(rs, rs.Stats[i].node);
    FUZZ_CHECK(found >= 0 && static_cast<size_t>(found) <= i &&
                   rs.Stats[static_cast<size_t>(found)].node == rs.Stats[i].node,
               "first occurrence");
  }
  zantor::FindNode(rs, 0);
  zantor::FindNode(rs, -1);
  return 0;
}
