// FIDO.NET: every walk of the fuzzed file's plan, with every alias line
// applied and looked up in the tables of the areas, through an in-memory
// data path.
#include <cstddef>
#include <cstdint>
#include <string>

#include "config/alias.h"
#include "config/config.h"
#include "tests/doubles/memory_platform.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

// A walk never yields more areas than the file has lines.
void CheckWalk(const zantor::PassPlan& walk, size_t lines) {
  FUZZ_CHECK(walk.areas.size() <= lines, "more areas than lines");
  for (const zantor::Area& area : walk.areas) {
    FUZZ_CHECK(area.path.size() <= zantor::kPathMax, area.path);
    FUZZ_CHECK(area.name.size() <= zantor::kAreaMax, area.name);
    FUZZ_CHECK(area.network_name.size() <= zantor::kNetStringMax, area.network_name);
    zantor::FindAlias(*area.aliases, area.name);
    zantor::FindAlias(*area.aliases, "N1 U1");
  }
  FUZZ_CHECK(walk.at_end.network_name.size() <= zantor::kNetStringMax, walk.at_end.network_name);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  zantor::MemoryPlatform& sys = zantor::fuzz::FreshPlatform();
  sys.AddFile("/d/FIDO.NET", bytes);
  // Pieces of 159 characters: a line per 159 bytes at most, plus one.
  size_t lines = size / 159 + 1;
  for (char c : bytes) lines += c == '\n';
  const zantor::Plan plan = zantor::ReadPlan(sys, "/d");
  for (zantor::Pass pass : zantor::kPasses) {
    CheckWalk(plan.Walk(pass, false), lines);
    CheckWalk(plan.Walk(pass, true), lines);
  }
  return 0;
}
