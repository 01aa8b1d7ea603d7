// Per-cell results gathered while the benchmarks run, the table printed at
// the end, and the speed and memory goals checked against it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace zantor_bench {

enum class Pass { kImport, kExport };
const char* PassName(Pass pass);
// What crashmail does on the same messages: its scan beside the import,
// its toss beside the export.
const char* PeerName(Pass pass);

// The areas of the side-by-side cells, where crashmail runs too.
inline constexpr int kPeerAreas = 5;
// The writers of the export's protocol floor run with several.
inline constexpr int kProtocolWriters = 4;

// The median of `samples` (the mean of the middle two of an even count);
// 0 when there are none.
double Median(std::vector<double> samples);

// Times are kept per iteration; a cell's time is their median, the user and
// system times their mean.
struct Cell {
  std::vector<double> pass_seconds;
  std::vector<double> floor_seconds;
  std::vector<double> flush_seconds;  // the floor's files flushed
  double user_seconds = 0;            // the gateway's CPU time, sum over iterations
  double system_seconds = 0;
  uint64_t bytes = 0;  // bytes the pass carried in one iteration
  long peak_kb = 0;    // largest over iterations
  bool failed = false;
  // crashmail on the same messages, in the same iterations.
  std::vector<double> peer_seconds;
  long peer_peak_kb = 0;
  // Export: the durable protocol alone on the same files, with one writer
  // and with kProtocolWriters.
  std::vector<double> protocol_seconds;
  std::vector<double> protocol_many_seconds;

  int iterations() const { return static_cast<int>(pass_seconds.size()); }
  bool has_peer() const { return !peer_seconds.empty(); }
  double PassTime() const { return Median(pass_seconds); }
  double FloorTime() const { return Median(floor_seconds); }
  double FlushTime() const { return Median(flush_seconds); }
  double PeerTime() const { return Median(peer_seconds); }
  bool has_protocol() const { return !protocol_seconds.empty(); }
  double ProtocolTime() const { return Median(protocol_seconds); }
  double ProtocolManyTime() const { return Median(protocol_many_seconds); }
};

using CellKey = std::tuple<Pass, long, int>;  // pass, messages, areas
std::map<CellKey, Cell>& Results();

// Lines printed under the table (cells left out, and why).
std::vector<std::string>& Notes();

// The table and the goals, PASS or FAIL each, to `out`; never fails the
// run.
void PrintSummary(std::FILE* out);

}  // namespace zantor_bench
