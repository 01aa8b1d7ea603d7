// FIDO.NET: both passes' walks over the fuzzed file, with every alias line
// applied and looked up on the way, through an in-memory data path.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "config/alias.h"
#include "config/config.h"
#include "core/error.h"
#include "core/run_state.h"
#include "driver/run.h"
#include "tests/doubles/memory_platform.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

// A walk never yields more areas than the file has lines.
void Walk(zantor::RunState& rs, int pass, size_t lines) {
  try {
    zantor::OpenNet(rs, zantor::kPasses[pass]);
    size_t areas = 0;
    while (const std::optional<zantor::Area> area = zantor::NextEnt(rs)) {
      ++areas;
      FUZZ_CHECK(areas <= lines, "more areas than lines");
      FUZZ_CHECK(area->path.size() <= zantor::kPathMax, area->path);
      FUZZ_CHECK(area->name.size() <= zantor::kAreaMax, area->name);
      zantor::FindAlias(rs, area->name);
      zantor::FindAlias(rs, "N1 U1");
    }
    FUZZ_CHECK(rs.network_name.size() <= zantor::kNetStringMax, rs.network_name);
    zantor::CloseNet(rs);
  } catch (const zantor::FatalError&) {
    // A malformed alias line ends the run; that is an answer, not a finding.
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  zantor::MemoryPlatform& sys = zantor::fuzz::FreshPlatform();
  sys.AddFile("/d/FIDO.NET", bytes);
  zantor::RunState rs(sys);
  rs.data_path = "/d";
  // Pieces of 159 characters: a line per 159 bytes at most, plus one.
  size_t lines = size / 159 + 1;
  for (char c : bytes) lines += c == '\n';
  Walk(rs, 0, lines);
  Walk(rs, 1, lines);
  return 0;
}
