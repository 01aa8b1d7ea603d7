// The packet passes measured beside their floors and crashmail: the cells
// registered with Google Benchmark, and their table and goals.
#pragma once

#include <cstdio>
#include <string>

namespace zantor_bench {

// The cells, their data paths under `root`; `full` adds export at 50,000.
void RegisterPacketBenchmarks(const std::string& root, bool full);
// The table and the goals, PASS or FAIL each; nothing when no cell ran.
void PrintPacketSummary(std::FILE* out);

}  // namespace zantor_bench
