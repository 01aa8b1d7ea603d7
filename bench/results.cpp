#include "results.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

namespace zantor_bench {

namespace {

std::FILE*& Out() {
  static std::FILE* out = stdout;
  return out;
}

__attribute__((format(printf, 1, 2))) void Say(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vfprintf(Out(), format, args);
  va_end(args);
}

// Goals of the gateway's speed and memory.
constexpr double kAreasRatio = 1.1;         // export, 500 areas against 1
constexpr double kImportFloorRatio = 1.05;  // a copy of every file
constexpr double kProtocolRatio = 1.15;     // export, the durable protocol with one writer
constexpr double kImportPeerRatio = 1.0;    // crashmail's scan, which flushes nothing
constexpr double kExportPeerRatio = 0.85;   // crashmail's toss, which flushes nothing
constexpr double kLinearSlack = 1.04;       // above the linear extrapolation
constexpr double kImportGrowth = 256;       // bytes a message: file list and stamp list
constexpr double kExportGrowth = 32;        // bytes a message: the packet index

// The pairs of message counts whose times must grow linearly.
struct Growth {
  long big, small;
  bool import_only;
};
constexpr Growth kGrowths[] = {{50000, 10000, false}, {20000, 5000, true}};

const Cell* Find(Pass pass, long m, int a) {
  const auto it = Results().find({pass, m, a});
  return it == Results().end() || it->second.failed || it->second.iterations() == 0 ? nullptr
                                                                                    : &it->second;
}

std::vector<long> MessageCounts() {
  std::set<long> ms;
  for (const auto& [key, cell] : Results()) ms.insert(std::get<1>(key));
  return {ms.begin(), ms.end()};
}

std::vector<int> AreaCounts() {
  std::set<int> as;
  for (const auto& [key, cell] : Results()) as.insert(std::get<2>(key));
  return {as.begin(), as.end()};
}

const char* Verdict(bool ok) {
  return ok ? "PASS" : "FAIL";
}

// "-" where a cell has no such figure.
std::string Figure(bool has, const char* format, double value) {
  if (!has) return "-";
  char text[32];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

void PrintTable() {
  Say("\n%-7s %6s %4s %10s %10s %7s %10s %7s %10s %8s %10s %8s %9s %8s %9s %9s %8s %9s\n", "pass",
      "M", "A", "time_ms", "floor_ms", "x_floor", "peer_ms", "x_peer", "proto1_ms", "x_proto1",
      "proto4_ms", "x_proto4", "msg/s", "MB/s", "user_ms", "sys_ms", "peak_MB", "flush_ms");
  for (const auto& [key, c] : Results()) {
    const auto& [pass, m, a] = key;
    if (c.failed || c.iterations() == 0) {
      Say("%-7s %6ld %4d  FAILED (see above)\n", PassName(pass), m, a);
      continue;
    }
    const double t = c.PassTime(), f = c.FloorTime();
    const auto iterations = static_cast<double>(c.iterations());
    const bool peer = c.has_peer(), proto = c.has_protocol();
    Say("%-7s %6ld %4d %10.1f %10.1f %7.2f %10s %7s %10s %8s %10s %8s %9.0f %8.1f %9.1f %9.1f "
        "%8.1f %9.1f\n",
        PassName(pass), m, a, t * 1e3, f * 1e3, f > 0 ? t / f : 0.0,
        Figure(peer, "%.1f", c.PeerTime() * 1e3).c_str(),
        Figure(peer, "%.2f", t / c.PeerTime()).c_str(),
        Figure(proto, "%.1f", c.ProtocolTime() * 1e3).c_str(),
        Figure(proto, "%.2f", t / c.ProtocolTime()).c_str(),
        Figure(proto, "%.1f", c.ProtocolManyTime() * 1e3).c_str(),
        Figure(proto, "%.2f", t / c.ProtocolManyTime()).c_str(), static_cast<double>(m) / t,
        static_cast<double>(c.bytes) / t / 1e6, c.user_seconds / iterations * 1e3,
        c.system_seconds / iterations * 1e3, static_cast<double>(c.peak_kb) / 1024.0,
        c.FlushTime() * 1e3);
  }
}

// Judged at the largest M that has both cells: one area cannot take
// M=50000 new messages (numbers end at 32767).
void CheckAreas(const std::vector<long>& ms) {
  Say("\nExport with 500 areas against 1 area, same M (goal <= %.1f):\n", kAreasRatio);
  long judged = 0;
  for (long m : ms) {
    if (Find(Pass::kExport, m, 500) != nullptr && Find(Pass::kExport, m, 1) != nullptr) judged = m;
  }
  for (long m : ms) {
    const Cell* many = Find(Pass::kExport, m, 500);
    const Cell* one = Find(Pass::kExport, m, 1);
    if (many == nullptr || one == nullptr) continue;
    const double r = many->PassTime() / one->PassTime();
    Say("  M=%-6ld %.2f  %s\n", m, r, m == judged ? Verdict(r <= kAreasRatio) : "(info)");
  }
  if (judged == 0) Say("  SKIP: needs export cells with A=1 and A=500\n");
}

// The message counts at which the floor and crashmail goals are judged.
constexpr long kJudgedCounts[] = {10000, 50000};

bool Judged(long m) {
  return std::find(std::begin(kJudgedCounts), std::end(kJudgedCounts), m) !=
         std::end(kJudgedCounts);
}

// The judged counts that were run, else the largest, for information.
std::vector<long> FloorCounts(const std::vector<long>& ms) {
  std::vector<long> judged;
  for (long m : ms) {
    if (Judged(m)) judged.push_back(m);
  }
  if (judged.empty()) judged.push_back(ms.back());
  return judged;
}

// The export's plain writes are shown for information: no durable protocol
// reaches them; its goal is against the protocol floor.
void CheckFloor(const std::vector<long>& ms, const std::vector<int>& as) {
  Say("\nPass time against its plain floor (goal: import <= %.2f; export for information):\n",
      kImportFloorRatio);
  for (long m : FloorCounts(ms)) {
    for (Pass pass : {Pass::kImport, Pass::kExport}) {
      for (int a : as) {
        const Cell* c = Find(pass, m, a);
        if (c == nullptr || c->FloorTime() <= 0) continue;
        const double r = c->PassTime() / c->FloorTime();
        // Information: the gateway makes its files durable, the floor does not.
        const bool judged = Judged(m) && pass == Pass::kImport;
        Say("  %-6s M=%-6ld A=%-4d %.2f  %s  (%.2f times the floor with its files flushed)\n",
            PassName(pass), m, a, r, judged ? Verdict(r <= kImportFloorRatio) : "(info)",
            c->PassTime() / (c->FloorTime() + c->FlushTime()));
      }
    }
  }
  if (!Judged(ms.back())) Say("  (the goals are set for M=10000 and 50000)\n");
}

// The export against its durable protocol alone on the same files: the one
// writer's floor is the goal, the several writers' shows the room left.
void CheckProtocol(const std::vector<long>& ms, const std::vector<int>& as) {
  Say("\nExport time against the protocol floor (goal <= %.2f times one writer's; %d writers "
      "for information):\n",
      kProtocolRatio, kProtocolWriters);
  for (long m : FloorCounts(ms)) {
    for (int a : as) {
      const Cell* c = Find(Pass::kExport, m, a);
      if (c == nullptr || !c->has_protocol()) continue;
      const double one = c->ProtocolTime(), many = c->ProtocolManyTime();
      const double r = c->PassTime() / one;
      Say("  export M=%-6ld A=%-4d %.2f  %s  (one writer %.1f ms; %d writers %.1f ms, %.2f)\n", m,
          a, r, Judged(m) ? Verdict(r <= kProtocolRatio) : "(info)", one * 1e3, kProtocolWriters,
          many * 1e3, c->PassTime() / many);
    }
  }
  if (!Judged(ms.back())) Say("  (the goal is set for M=10000 and 50000)\n");
}

double PeerGoal(Pass pass) {
  return pass == Pass::kImport ? kImportPeerRatio : kExportPeerRatio;
}

// The gateway against crashmail on the same messages, side by side.
void CheckPeer(const std::vector<long>& ms) {
  Say("\nPass time against crashmail's on the same messages, A=%d (goal: import <= %.2f, "
      "export <= %.2f):\n",
      kPeerAreas, kImportPeerRatio, kExportPeerRatio);
  bool any = false;
  for (long m : FloorCounts(ms)) {
    for (Pass pass : {Pass::kImport, Pass::kExport}) {
      const Cell* c = Find(pass, m, kPeerAreas);
      if (c == nullptr || !c->has_peer()) continue;
      any = true;
      const double r = c->PassTime() / c->PeerTime();
      Say("  %-6s M=%-6ld %.2f  %s  (%s %.1f ms; %s %.2f times the floor)\n", PassName(pass), m, r,
          Judged(m) ? Verdict(r <= PeerGoal(pass)) : "(info)", PeerName(pass), c->PeerTime() * 1e3,
          PeerName(pass), c->FloorTime() > 0 ? c->PeerTime() / c->FloorTime() : 0.0);
    }
  }
  if (!any)
    Say("  SKIP: needs crashmail (tools/setup installs it) and cells with A=%d\n", kPeerAreas);
}

void CheckGrowth(Pass pass, long big, long small, const std::vector<int>& as, bool judged) {
  const double limit = kLinearSlack * static_cast<double>(big) / static_cast<double>(small);
  for (int a : as) {
    const Cell* b = Find(pass, big, a);
    const Cell* s = Find(pass, small, a);
    if (b == nullptr || s == nullptr) continue;
    const double r = b->PassTime() / s->PassTime();
    // Information: the floor's own growth on the same files.
    const double floor = s->FloorTime() > 0 ? b->FloorTime() / s->FloorTime() : 0;
    Say("  %-6s M=%ld/%ld A=%-4d %.2f  (goal <= %.1f)  %s  (floor %.2f)\n", PassName(pass), big,
        small, a, r, limit, judged ? Verdict(r <= limit) : "(info)", floor);
  }
}

// The pairs of the goals where both were run; else the two largest M, for
// information.
void CheckLinear(const std::vector<long>& ms, const std::vector<int>& as) {
  Say("\nTime at the larger M against the smaller:\n");
  const auto has = [&ms](long m) { return std::find(ms.begin(), ms.end(), m) != ms.end(); };
  bool any = false;
  for (const Growth& g : kGrowths) {
    if (!has(g.big) || !has(g.small)) continue;
    any = true;
    for (Pass pass : {Pass::kImport, Pass::kExport}) {
      if (pass == Pass::kExport && g.import_only) continue;
      CheckGrowth(pass, g.big, g.small, as, true);
    }
  }
  if (any) return;
  if (ms.size() < 2) {
    Say("  SKIP: needs two values of M\n");
    return;
  }
  for (Pass pass : {Pass::kImport, Pass::kExport}) {
    CheckGrowth(pass, ms[ms.size() - 1], ms[ms.size() - 2], as, false);
  }
  Say("  (the goals are set for M=50000/10000 and, for import, 20000/5000: run with --full)\n");
}

std::vector<long> MessageCounts(Pass pass) {
  std::set<long> ms;
  for (const auto& [key, cell] : Results()) {
    if (std::get<0>(key) == pass) ms.insert(std::get<1>(key));
  }
  return {ms.begin(), ms.end()};
}

void PrintGrowth(Pass pass, long small, long big, const std::vector<int>& as, double limit,
                 bool judged) {
  for (int a : as) {
    const Cell* b = Find(pass, big, a);
    const Cell* s = Find(pass, small, a);
    if (b == nullptr || s == nullptr) continue;
    const double growth =
        static_cast<double>(b->peak_kb - s->peak_kb) * 1024.0 / static_cast<double>(big - small);
    Say("  M=%ld to %ld A=%-4d %7.1f bytes  (%.1f MB to %.1f MB)  %s\n", small, big, a, growth,
        static_cast<double>(s->peak_kb) / 1024.0, static_cast<double>(b->peak_kb) / 1024.0,
        judged ? Verdict(growth <= limit) : "(info)");
  }
}

// Peak memory growth per message between the two largest M of the pass:
// buffers of a bounded size (the export batch list, up to 16,384 files; the packet and
// journal buffers) fill up by then, so what still grows is what grows with
// every message. From the smallest M, for information.
void CheckMemory(Pass pass, double limit, const char* what, const std::vector<int>& as) {
  const std::vector<long> ms = MessageCounts(pass);
  Say("\n%s peak memory growth per message (goal <= %.0f bytes, %s):\n",
      pass == Pass::kImport ? "Import" : "Export", limit, what);
  if (ms.size() < 2) {
    Say("  SKIP: needs two values of M\n");
    return;
  }
  PrintGrowth(pass, ms[ms.size() - 2], ms.back(), as, limit, true);
  if (ms.size() > 2) PrintGrowth(pass, ms.front(), ms.back(), as, limit, false);
}

}  // namespace

double Median(std::vector<double> samples) {
  if (samples.empty()) return 0;
  std::sort(samples.begin(), samples.end());
  const size_t mid = samples.size() / 2;
  return samples.size() % 2 != 0 ? samples[mid] : (samples[mid - 1] + samples[mid]) / 2;
}

const char* PassName(Pass pass) {
  return pass == Pass::kImport ? "import" : "export";
}

const char* PeerName(Pass pass) {
  return pass == Pass::kImport ? "scan" : "toss";
}

std::map<CellKey, Cell>& Results() {
  static std::map<CellKey, Cell> results;
  return results;
}

std::vector<std::string>& Notes() {
  static std::vector<std::string> notes;
  return notes;
}

void PrintSummary(std::FILE* out) {
  if (Results().empty()) return;
  Out() = out;
  PrintTable();
  for (const std::string& note : Notes()) Say("%s\n", note.c_str());
  const std::vector<long> ms = MessageCounts();
  const std::vector<int> as = AreaCounts();
  CheckAreas(ms);
  CheckFloor(ms, as);
  CheckProtocol(ms, as);
  CheckPeer(ms);
  CheckLinear(ms, as);
  CheckMemory(Pass::kImport, kImportGrowth, "file list and stamp list", as);
  // Seen from outside, the index cannot be told from the rest: all that
  // grows with M must stay within the index's allowance.
  CheckMemory(Pass::kExport, kExportGrowth, "the packet index; counts all that grows", as);
  std::fflush(out);
}

}  // namespace zantor_bench
