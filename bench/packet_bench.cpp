// The packet passes on generated data paths whose areas travel in FidoNet
// packets, over five areas (the mail area and four subs):
//
//  - import: M messages in the uplink's packets in the inbound (and the same
//    in one ZIP bundle) into P1.NET, beside the floor (the packets read and
//    P1.NET's bytes written durably) and beside crashmail tossing the same
//    packets into *.msg areas;
//  - export: M posts and mails of s1.NET into packets in the outbound,
//    beside the floor (the same packet bytes written, flushed and named,
//    with no message read or converted) and beside crashmail scanning M
//    stored messages into packets.
//
// Each iteration starts from a fresh data path; only the gateway's run, the
// floor and crashmail's run are timed.
#include "packet_bench.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "crashmail.h"
#include "harness.h"
#include "packets.h"
#include "protocol_floor.h"
#include "results.h"

namespace zantor_bench {

namespace {

constexpr int kAreas = 5;
constexpr int kStoredAge = 3600;  // the stored messages and packets are an hour old

struct PacketCell {
  std::vector<double> pass_seconds, floor_seconds, peer_seconds;
  long peak_kb = 0;
  long messages = 0;
  uint64_t bytes = 0;  // the packets the pass read or wrote
  bool failed = false;
};

std::map<std::string, PacketCell>& Cells() {
  static std::map<std::string, PacketCell> cells;
  return cells;
}

struct Paths {
  std::string root;
  std::string data() const { return root + "/pd"; }
  std::string inbound() const { return data() + "/inbound"; }
  std::string outbound() const { return data() + "/outbound"; }
  std::string source() const { return root + "/psrc"; }  // a copy of the packets
  std::string floor() const { return root + "/pf"; }
  std::string peer() const { return root + "/pc"; }
  std::string stored() const { return root + "/ps"; }  // crashmail's stored messages
  std::string listing() const { return root + "/plisting.txt"; }
};

Paths& Where() {
  static Paths paths;
  return paths;
}

void Expect(bool ok, const std::string& what) {
  if (!ok) throw std::runtime_error(what);
}

void Generate(const std::string& out, long stored, long packet) {
  RemoveTree(out);
  const ChildRun gen =
      RunChild({ZANTOR_GEN_BIN, "--out", out, "--areas", std::to_string(kAreas), "--messages",
                std::to_string(stored), "--export-messages", std::to_string(packet), "--seed", "1"},
               Where().listing());
  Expect(gen.status == 0, "zantor-gen failed: " + ReadWholeFile(Where().listing()));
}

void AgeFiles(const std::string& dir) {
  for (const std::string& name : ListNames(dir)) {
    const std::string path = dir + "/" + name;
    struct timespec times[2];
    ::clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec -= kStoredAge;
    times[1] = times[0];
    Expect(::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0, "cannot age " + path);
  }
}

bool WithCrashmail() {
  static const bool kFound = !CrashmailProgram().empty();
  return kFound;
}

ChildRun RunGateway(const std::string& pass) {
  const Paths& p = Where();
  const ChildRun run = RunChild({ZANTOR_BIN, p.data(), pass}, p.listing());
  Expect(run.status == 0,
         "zantor exit status " + std::to_string(run.status) + "\n" + ReadWholeFile(p.listing()));
  return run;
}

// Import: the stored messages of a generated data path become the uplink's
// packets (or one bundle of them) in the inbound.
ChildRun ImportIteration(long m, bool bundle, bool peer, PacketCell& cell) {
  const Paths& p = Where();
  Generate(p.data(), m, 0);
  const std::map<std::string, std::string> tags =
      MoveAreasToPackets(p.data(), p.inbound(), p.outbound());
  const long packed = PackStoredMessages(AreaDirs(p.data()), tags, p.inbound());
  Expect(packed == m, "packed " + std::to_string(packed) + " messages");
  RemoveTree(p.source());
  CopyFiles(p.inbound(), p.source());
  cell.bytes = 0;
  for (uint64_t size : PacketSizes(p.inbound())) cell.bytes += size;
  if (bundle) BundlePackets(p.inbound());
  AgeFiles(p.inbound());
  ::sync();

  const ChildRun run = RunGateway("/W");
  const long imported = PacketMessages(p.data() + "/P1.NET");
  Expect(imported == m,
         "P1.NET holds " + std::to_string(imported) + " messages\n" + ReadWholeFile(p.listing()));
  Expect(ListNames(p.inbound()).empty(), "the inbound is not empty");

  // The floor reads the packets (the copy, as warm in the cache as the
  // gateway's were) and writes P1.NET's bytes durably.
  const uint64_t wwiv_bytes = ReadWholeFile(p.data() + "/P1.NET").size();
  RemoveTree(p.floor());
  ::sync();
  cell.floor_seconds.push_back(ReadAndWritePacket(p.source(), wwiv_bytes, p.floor()).seconds);
  RemoveTree(p.floor());

  if (peer) {
    RemoveTree(p.peer());
    const CrashmailSystem crashmail(p.peer(), tags);
    CopyFiles(p.source(), crashmail.Inbound());
    ::sync();
    const ChildRun toss = crashmail.Run("TOSS", p.listing());
    Expect(toss.status == 0, "crashmail's toss: " + ReadWholeFile(p.listing()));
    Expect(crashmail.Tossed() == m, "crashmail tossed " + std::to_string(crashmail.Tossed()) +
                                        " messages\n" + ReadWholeFile(p.listing()));
    cell.peer_seconds.push_back(toss.seconds);
    RemoveTree(p.peer());
  }
  return run;
}

// Export: the posts and mails of s1.NET into packets for the uplink.
ChildRun ExportIteration(long m, bool peer, PacketCell& cell) {
  const Paths& p = Where();
  Generate(p.data(), 0, m);
  MoveAreasToPackets(p.data(), p.inbound(), p.outbound());
  ::sync();

  const ChildRun run = RunGateway("/F");
  const std::string listing = ReadWholeFile(p.listing());
  const long carried = m - ReturnedMessages(listing);
  const long written = MessagesInPackets(p.outbound());
  Expect(written == carried, "the packets hold " + std::to_string(written) + " messages of " +
                                 std::to_string(carried) + "\n" + listing);
  Expect(ReadWholeFile(p.data() + "/s1.NET").empty(), "s1.NET was not emptied");
  const std::vector<uint64_t> sizes = PacketSizes(p.outbound());
  cell.bytes = 0;
  for (uint64_t size : sizes) cell.bytes += size;

  RemoveTree(p.floor());
  ::sync();
  cell.floor_seconds.push_back(WriteDurably({sizes}, p.floor(), 1).seconds);
  RemoveTree(p.floor());

  if (peer) {
    Generate(p.stored(), m, 0);
    const std::vector<std::string> dirs = AreaDirs(p.stored());
    RemoveTree(p.peer());
    const CrashmailSystem crashmail(p.peer(), dirs);
    crashmail.CopyForScan(dirs);
    RemoveTree(p.stored());
    ::sync();
    const ChildRun scan = crashmail.Run("SCAN", p.listing());
    Expect(scan.status == 0, "crashmail's scan: " + ReadWholeFile(p.listing()));
    Expect(crashmail.Scanned() == m, "crashmail scanned " + std::to_string(crashmail.Scanned()) +
                                         " messages\n" + ReadWholeFile(p.listing()));
    cell.peer_seconds.push_back(scan.seconds);
    RemoveTree(p.peer());
  }
  return run;
}

enum class Kind { kImport, kImportBundle, kExport };

void BenchPackets(benchmark::State& state, Kind kind, long m, bool peer) {
  const char* names[] = {"pkt-import", "pkt-import-zip", "pkt-export"};
  const std::string key = std::string(names[static_cast<int>(kind)]) + "/M:" + std::to_string(m);
  PacketCell& cell = Cells()[key];
  cell.messages = m;
  for (auto _ : state) {
    try {
      const ChildRun run = kind == Kind::kExport
                               ? ExportIteration(m, peer, cell)
                               : ImportIteration(m, kind == Kind::kImportBundle, peer, cell);
      state.SetIterationTime(run.seconds);
      cell.pass_seconds.push_back(run.seconds);
      cell.peak_kb = std::max(cell.peak_kb, run.peak_kb);
    } catch (const std::exception& e) {
      cell.failed = true;
      state.SkipWithError(e.what());
      break;
    }
  }
  RemoveTree(Where().data());
  RemoveTree(Where().source());
  if (cell.failed || cell.pass_seconds.empty()) return;
  const double t = Median(cell.pass_seconds);
  state.counters["msg/s"] = static_cast<double>(m) / t;
  state.counters["floor_ms"] = Median(cell.floor_seconds) * 1e3;
  state.counters["x_floor"] = t / Median(cell.floor_seconds);
  if (!cell.peer_seconds.empty()) state.counters["x_peer"] = t / Median(cell.peer_seconds);
  state.counters["peak_MB"] = static_cast<double>(cell.peak_kb) / 1024.0;
}

std::string Samples(const std::vector<double>& seconds) {
  std::string out;
  for (double s : seconds) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%s%.0f", out.empty() ? "" : "/", s * 1e3);
    out += buf;
  }
  return out.empty() ? "-" : out;
}

}  // namespace

void RegisterPacketBenchmarks(const std::string& root, bool full) {
  Where().root = root;
  const auto add = [](Kind kind, long m, bool peer, int iterations) {
    const char* names[] = {"pkt-import", "pkt-import-zip", "pkt-export"};
    const std::string name = std::string(names[static_cast<int>(kind)]) + "/M:" + std::to_string(m);
    benchmark::RegisterBenchmark(name.c_str(), BenchPackets, kind, m, peer && WithCrashmail())
        ->UseManualTime()
        ->Iterations(iterations)
        ->Unit(benchmark::kMillisecond);
  };
  for (Kind kind : {Kind::kImport, Kind::kImportBundle, Kind::kExport}) add(kind, 10000, true, 3);
  // Memory at ten times the messages, without crashmail beside it.
  add(Kind::kImport, 100000, false, 1);
  add(Kind::kExport, 100000, false, 1);
  if (full) add(Kind::kExport, 50000, true, 1);
}

void PrintPacketSummary(std::FILE* out) {
  if (Cells().empty()) return;
  std::fprintf(out,
               "\nPackets (A = %d; times in ms, each iteration's, then medians)\n"
               "%-22s %-16s %-16s %-16s %8s %8s %8s\n",
               kAreas, "cell", "gateway", "floor", "crashmail", "x_floor", "x_peer", "peak_MB");
  for (const auto& [name, cell] : Cells()) {
    if (cell.failed || cell.pass_seconds.empty()) {
      std::fprintf(out, "%-22s failed\n", name.c_str());
      continue;
    }
    const double t = Median(cell.pass_seconds);
    const double floor = Median(cell.floor_seconds), peer = Median(cell.peer_seconds);
    std::fprintf(out, "%-22s %-16s %-16s %-16s %8.2f %8s %8.1f\n", name.c_str(),
                 Samples(cell.pass_seconds).c_str(), Samples(cell.floor_seconds).c_str(),
                 Samples(cell.peer_seconds).c_str(), floor > 0 ? t / floor : 0,
                 peer > 0 ? std::to_string(t / peer).substr(0, 4).c_str() : "-",
                 static_cast<double>(cell.peak_kb) / 1024.0);
  }
  std::fprintf(out, "\nPacket goals (M = 10,000)\n");
  for (const char* name : {"pkt-import/M:10000", "pkt-import-zip/M:10000", "pkt-export/M:10000"}) {
    const auto it = Cells().find(name);
    if (it == Cells().end() || it->second.failed || it->second.pass_seconds.empty()) continue;
    const PacketCell& cell = it->second;
    const double t = Median(cell.pass_seconds);
    const double x_floor = t / Median(cell.floor_seconds);
    std::fprintf(out, "  %-24s at most 1.3 x the floor: %.2f %s\n", name, x_floor,
                 x_floor <= 1.3 ? "PASS" : "FAIL");
    if (!cell.peer_seconds.empty()) {
      const double x_peer = t / Median(cell.peer_seconds);
      std::fprintf(out, "  %-24s faster than crashmail: %.2f %s\n", name, x_peer,
                   x_peer < 1.0 ? "PASS" : "FAIL");
    }
  }
}

}  // namespace zantor_bench
