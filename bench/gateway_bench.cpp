// The gateway's passes on generated data paths: import of M stored messages
// and export of a packet of M messages over A areas, each against its floor
// (the plain reads and writes of the same files), with the gateway's peak
// memory. Every iteration starts from a freshly generated data path; only
// the gateway's run is timed, and the floor is timed on the same files.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "crashmail.h"
#include "harness.h"
#include "packet_bench.h"
#include "protocol_floor.h"
#include "results.h"

namespace zantor_bench {

namespace {

std::string& Root() {
  static std::string root;
  return root;
}

std::string DataPath() {
  return Root() + "/d";
}
std::string FloorPath() {
  return Root() + "/f";
}
std::string PeerPath() {
  return Root() + "/c";
}
std::string Listing() {
  return Root() + "/listing.txt";
}

// Stored messages are an hour old when the import runs.
constexpr int kStoredAge = 3600;

// Import runs on stored messages only, export on a packet into empty areas
// (stored messages there would only shift the new files' numbers).
void Generate(Pass pass, long m, int a) {
  RemoveTree(DataPath());
  const std::string stored = std::to_string(pass == Pass::kImport ? m : 0);
  const std::string packet = std::to_string(pass == Pass::kExport ? m : 0);
  const ChildRun gen = RunChild({ZANTOR_GEN_BIN, "--out", DataPath(), "--areas", std::to_string(a),
                                 "--messages", stored, "--export-messages", packet, "--seed", "1"},
                                Listing());
  if (gen.status != 0) throw std::runtime_error("zantor-gen failed: " + ReadWholeFile(Listing()));
  if (pass == Pass::kImport) AgeMsgFiles(AreaDirs(DataPath()), kStoredAge);
  // Written-back data of the generator must not land in the timed run.
  ::sync();
}

void Expect(bool ok, const std::string& what) {
  if (!ok) throw std::runtime_error(what);
}

bool WithPeer(int a) {
  static const bool kFound = !CrashmailProgram().empty();
  return kFound && a == kPeerAreas;
}

// crashmail's run on the same messages, after the gateway's: its scan of
// copies of the stored messages (made before the gateway stamps them), its
// toss of a packet of the files the export wrote.
void RunPeer(Pass pass, long m, const CrashmailSystem& peer, Cell& cell) {
  if (pass == Pass::kExport) {
    peer.PackForToss(AreaDirs(DataPath()));
    ::sync();
  }
  const ChildRun run = peer.Run(pass == Pass::kImport ? "SCAN" : "TOSS", Listing());
  const std::string listing = ReadWholeFile(Listing());
  Expect(run.status == 0, "crashmail exit status " + std::to_string(run.status) + "\n" + listing);
  const long carried = pass == Pass::kImport ? peer.Scanned() : peer.Tossed();
  Expect(carried == m, std::string("crashmail's ") + PeerName(pass) + " carried " +
                           std::to_string(carried) + " messages\n" + listing);
  cell.peer_seconds.push_back(run.seconds);
  cell.peer_peak_kb = std::max(cell.peer_peak_kb, run.peak_kb);
}

// The export's durable protocol on the files it wrote, with one writer and
// with several; each starts, as the gateway's run does, with nothing left
// to write back.
void RunProtocolFloors(const std::vector<std::vector<uint64_t>>& sizes, Cell& cell) {
  for (int writers : {1, kProtocolWriters}) {
    ::sync();
    const FileSet floor = WriteDurably(sizes, FloorPath(), writers);
    (writers == 1 ? cell.protocol_seconds : cell.protocol_many_seconds).push_back(floor.seconds);
    RemoveTree(FloorPath());
  }
}

// One iteration: returns the gateway's run; fills the floor, the bytes and
// crashmail's run beside it.
ChildRun Iteration(Pass pass, long m, int a, Cell& cell) {
  Generate(pass, m, a);
  const std::vector<std::string> dirs = AreaDirs(DataPath());
  RemoveTree(PeerPath());
  std::optional<CrashmailSystem> peer;
  if (WithPeer(a)) peer.emplace(PeerPath(), dirs);
  FileSet floor;
  if (pass == Pass::kImport) {
    cell.bytes = MsgFiles(dirs).bytes;
    floor = CopyMsgFiles(dirs, FloorPath());
    cell.flush_seconds.push_back(FlushFileSystem(FloorPath()));
    RemoveTree(FloorPath());
    if (peer) peer->CopyForScan(dirs);
    ::sync();
  } else {
    cell.bytes = ReadWholeFile(DataPath() + "/s1.NET").size();
  }

  const ChildRun run =
      RunChild({ZANTOR_BIN, DataPath(), pass == Pass::kImport ? "/W" : "/F"}, Listing());
  const std::string listing = ReadWholeFile(Listing());
  Expect(run.status == 0, "zantor exit status " + std::to_string(run.status) + "\n" + listing);
  // Mail with no FidoNet address is answered, not written.
  const long returned = pass == Pass::kExport ? ReturnedMessages(listing) : 0;
  const long carried = m - returned;
  Expect(ListedMessages(listing) == carried,
         "zantor listed " + std::to_string(ListedMessages(listing)) + " messages, " +
             std::to_string(returned) + " returned");
  if (pass == Pass::kImport) {
    const long packed = PacketMessages(DataPath() + "/P1.NET");
    Expect(packed == m, "P1.NET holds " + std::to_string(packed) + " messages");
  } else {
    const long written = MsgFiles(dirs).files;
    Expect(written == carried, "export wrote " + std::to_string(written) + " files");
    // The packet is emptied in place, never unlinked (a WWIV writer may be
    // waiting on its lock).
    Expect(ReadWholeFile(DataPath() + "/s1.NET").empty(), "s1.NET was not emptied");
    const std::vector<std::vector<uint64_t>> sizes = MsgSizes(dirs);
    floor = WriteFilesOfSizes(sizes, FloorPath());
    cell.flush_seconds.push_back(FlushFileSystem(FloorPath()));
    RemoveTree(FloorPath());
    RunProtocolFloors(sizes, cell);
  }
  cell.floor_seconds.push_back(floor.seconds);
  if (peer) RunPeer(pass, carried, *peer, cell);
  RemoveTree(PeerPath());
  return run;
}

void BenchPass(benchmark::State& state, Pass pass, long m, int a) {
  Cell& cell = Results()[{pass, m, a}];
  for (auto _ : state) {
    try {
      const ChildRun run = Iteration(pass, m, a, cell);
      state.SetIterationTime(run.seconds);
      cell.pass_seconds.push_back(run.seconds);
      cell.user_seconds += run.user_seconds;
      cell.system_seconds += run.system_seconds;
      cell.peak_kb = std::max(cell.peak_kb, run.peak_kb);
    } catch (const std::exception& e) {
      cell.failed = true;
      state.SkipWithError(e.what());
      break;
    }
  }
  RemoveTree(DataPath());
  if (cell.failed || cell.iterations() == 0) return;
  const double t = cell.PassTime();
  state.counters["msg/s"] = static_cast<double>(m) / t;
  state.counters["MB/s"] = static_cast<double>(cell.bytes) / t / 1e6;
  state.counters["floor_ms"] = cell.FloorTime() * 1e3;
  state.counters["x_floor"] = cell.FloorTime() > 0 ? t / cell.FloorTime() : 0;
  state.counters["peak_MB"] = static_cast<double>(cell.peak_kb) / 1024.0;
  if (cell.has_peer()) state.counters["x_peer"] = t / cell.PeerTime();
  if (cell.has_protocol()) {
    state.counters["x_proto1"] = t / cell.ProtocolTime();
    state.counters["x_proto4"] = t / cell.ProtocolManyTime();
  }
}

// Small cells repeat to even out noise; the large ones take long enough,
// except beside crashmail, where the goals take the median of three.
int IterationsFor(long m, int a) {
  if (a == kPeerAreas) return m <= 1000 ? 5 : 3;
  return m <= 1000 ? 5 : m <= 10000 ? 2 : 1;
}

// New files of one area are numbered up to 32767, after its highest file:
// a packet of more messages than that for the mail area alone cannot be
// exported whole.
constexpr long kMostNewFilesInOneArea = 32766;

void Register(bool full) {
  for (Pass pass : {Pass::kImport, Pass::kExport}) {
    std::vector<long> ms = {1000, 10000};
    // Import's growth is judged from 5,000 to 20,000 too.
    if (full && pass == Pass::kImport) ms = {1000, 5000, 10000, 20000};
    if (full) ms.push_back(50000);
    for (long m : ms) {
      for (int a : {1, kPeerAreas, 50, 500}) {
        if (pass == Pass::kExport && a == 1 && m > kMostNewFilesInOneArea) {
          Notes().push_back("export " + std::to_string(m) +
                            "    1  not run: one area takes at most " +
                            std::to_string(kMostNewFilesInOneArea) + " new messages");
          continue;
        }
        const std::string name =
            std::string(PassName(pass)) + "/M:" + std::to_string(m) + "/A:" + std::to_string(a);
        benchmark::RegisterBenchmark(name.c_str(), BenchPass, pass, m, a)
            ->UseManualTime()
            ->Iterations(IterationsFor(m, a))
            ->Unit(benchmark::kMillisecond);
      }
    }
  }
}

bool TakeFlag(int& argc, char** argv, const char* flag) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], flag) == 0) {
      for (int j = i; j + 1 < argc; ++j) argv[j] = argv[j + 1];
      --argc;
      return true;
    }
  }
  return false;
}

// The value after `flag`, taken out of the arguments; "" when absent.
std::string TakeValue(int& argc, char** argv, const char* flag) {
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], flag) != 0) continue;
    std::string value = argv[i + 1];
    for (int j = i; j + 2 < argc; ++j) argv[j] = argv[j + 2];
    argc -= 2;
    return value;
  }
  return "";
}

void WriteResults(const std::string& path) {
  if (path.empty()) return;
  std::FILE* f = std::fopen(path.c_str(), "w");
  if (f == nullptr || (PrintSummary(f), PrintPacketSummary(f), std::fclose(f) != 0)) {
    std::fprintf(stderr, "zantor_bench: cannot write %s\n", path.c_str());
    return;
  }
  std::printf("\nResults written to %s\n", path.c_str());
}

void MakeRoot() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr && *tmp ? tmp : "/tmp") + "/zantor-bench.XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot create " + pattern);
  Root() = pattern;
}

}  // namespace

}  // namespace zantor_bench

int main(int argc, char** argv) {
  using namespace zantor_bench;
  if (TakeFlag(argc, argv, "--help")) {
    std::printf(
        "usage: zantor_bench [--full] [--results FILE] [benchmark options]\n"
        "  --full     adds M=50000 to the default M=1000 and 10000 (A=1, 5, 50, 500)\n"
        "             and the packet export at 50000 to the packet cells (pkt-*)\n"
        "  --results  also writes the table and the goals to FILE\n"
        "  TMPDIR  where the data paths are generated (default /tmp)\n");
    benchmark::PrintDefaultHelp();
    return 0;
  }
  const bool full = TakeFlag(argc, argv, "--full");
  const std::string results = TakeValue(argc, argv, "--results");
  try {
    MakeRoot();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zantor_bench: %s\n", e.what());
    return 1;
  }
  Register(full);
  RegisterPacketBenchmarks(Root(), full);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  PrintSummary(stdout);
  PrintPacketSummary(stdout);
  WriteResults(results);
  benchmark::Shutdown();
  RemoveTree(Root());
  return 0;
}
