// Per-cell results gathered while the benchmarks run, the table printed at
// the end, and the speed and memory goals checked against it.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace zantor_bench {

enum class Pass { kImport, kExport };
const char* PassName(Pass pass);

struct Cell {
  int iterations = 0;
  double pass_seconds = 0;   // sum over iterations
  double floor_seconds = 0;  // sum over iterations
  double flush_seconds = 0;  // the floor's files flushed, sum over iterations
  double user_seconds = 0;   // the gateway's CPU time, sum over iterations
  double system_seconds = 0;
  uint64_t bytes = 0;  // bytes the pass carried in one iteration
  long peak_kb = 0;    // largest over iterations
  bool failed = false;

  double PassMean() const { return iterations ? pass_seconds / iterations : 0; }
  double FloorMean() const { return iterations ? floor_seconds / iterations : 0; }
  double FlushMean() const { return iterations ? flush_seconds / iterations : 0; }
};

using CellKey = std::tuple<Pass, long, int>;  // pass, messages, areas
std::map<CellKey, Cell>& Results();

// Lines printed under the table (cells left out, and why).
std::vector<std::string>& Notes();

// The table and the goals, PASS or FAIL each; never fails the run.
void PrintSummary();

}  // namespace zantor_bench
