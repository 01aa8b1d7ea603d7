// ZANTOR.DAT: the fuzzed bytes loaded, two areas counted in both passes,
// and saved (with the report when the loaded period makes it due). The file
// written back is whole: Ltime and whole entries.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/area.h"
#include "core/run_state.h"
#include "stats/stats.h"
#include "tests/doubles/memory_platform.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zantor::MemoryPlatform& sys = zantor::fuzz::FreshPlatform();
  sys.SetNow(636545167);
  sys.AddFile("/d/ZANTOR.DAT", std::string(reinterpret_cast<const char*>(data), size));
  zantor::RunState rs(sys);
  rs.data_path = "/d";
  zantor::Settings at;
  at.coordinator_node = 3;
  zantor::LoadTrafficStats(rs);
  const size_t loaded = rs.traffic.area_stats.size();
  // Entries of 60 bytes follow the first 4, and a last one cut short is left out: 130 bytes load
  // (130 - 4) / 60 = 2 entries. The size test comes first because size - 4 would wrap around for a
  // shorter input.
  FUZZ_CHECK(size < 4 || loaded == (size - 4) / 60, "entries loaded");
  // Taken before the save, so that the checks below go by what the load decided.
  const bool due = rs.traffic.report_due != 0;
  zantor::Area area;
  area.name = "ECHO";
  area.sub_type = 12;
  zantor::CountAreaTraffic(rs, area, 3, 300, zantor::Pass::kImport);
  zantor::CountAreaTraffic(rs, area, 2, 200, zantor::Pass::kExport);
  area.name = "Mail";
  area.sub_type = 0;
  zantor::CountAreaTraffic(rs, area, 1, 100, zantor::Pass::kImport);
  const size_t entries = rs.traffic.area_stats.size();
  // ECHO is counted in both passes but may add one entry at most, and Mail one more; the lower
  // bound allows for both being among the loaded ones.
  FUZZ_CHECK(entries >= loaded && entries <= loaded + 2, "entries counted");
  zantor::SaveTrafficStats(rs, at);

  const std::string saved = sys.FileBytes("/d/ZANTOR.DAT");
  // When the report is due the entries go to P1.NET, and only the first 4 bytes stay in the file.
  FUZZ_CHECK(saved.size() == (due ? 4 : 4 + 60 * entries), "statistics file size");
  const std::string report = sys.FileBytes("/d/P1.NET");
  if (due) {
    FUZZ_CHECK(zantor::fuzz::WholeMessages(report) == 1, "report");
    FUZZ_CHECK(report.size() == 24 + 16 + 60 * entries, "report size");
  } else {
    FUZZ_CHECK(!sys.HasFile("/d/P1.NET"), "report not due");
  }
  FUZZ_CHECK(!sys.HasFile("/d/ZANTOR.DA$"), "temporary left");
  return 0;
}
