// The dupe ring's costs on their own: loading a full ring (200,000 keys in
// blocks of 100, as that many commits leave it) from a real file, and
// making the key of a message with and without a MSGID.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "formats/dupe_ring_record.h"
#include "formats/file_names.h"
#include "import/dupe_ring.h"
#include "platform/posix_platform.h"

namespace {

// A fixed time, so that the ring and its loading do not depend on the day of the run.
constexpr int64_t kNow = 1800000000;

std::string MakeRingDir() {
  std::string dir = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") +
                    "/zantor-ring-bench.XXXXXX";
  if (::mkdtemp(dir.data()) == nullptr) std::abort();
  std::string bytes;
  std::vector<zantor::DupeKey> keys;
  for (uint64_t i = 0; i < zantor::kDupeRingCap; ++i) {
    // The multiplier is odd, so modulo 2^64 each i gives a different first half.
    keys.push_back({i * 0x9E3779B97F4A7C15u, i});
    if (keys.size() == 100) {
      // With 200,000 keys the times rise in steps of 100 from kNow - 199,901 to kNow - 1, so no
      // block lies after kNow.
      zantor::AppendDupeBlock(bytes, kNow - static_cast<int64_t>(zantor::kDupeRingCap - i),
                              keys.data(), keys.size());
      keys.clear();
    }
  }
  bytes = zantor::EncodeDupeRing(bytes);
  zantor::PosixPlatform sys;
  std::unique_ptr<zantor::File> file =
      sys.Open(dir + "/" + zantor::kDupeRingFile, zantor::OpenMode::kTruncate);
  if (!file || !file->Write(bytes.data(), static_cast<int64_t>(bytes.size())) || !file->Close()) {
    std::abort();
  }
  return dir;
}

void LoadFullRing(benchmark::State& state) {
  // Static, because the library may call this function several times while it settles the
  // iteration count; the file is made once, before the timed loop.
  static const std::string kDir = MakeRingDir();
  zantor::PosixPlatform sys;
  for (auto _ : state) {
    // A new ring for each iteration makes every Load start from the file; building and destroying
    // the ring are timed with it.
    zantor::DupeRing ring(sys, kDir, zantor::NameCase::kUpper);
    ring.Load(kNow, 30);
    benchmark::DoNotOptimize(ring.size());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(zantor::kDupeRingCap));
}
BENCHMARK(LoadFullRing)->Unit(benchmark::kMillisecond);

void MsgidKeyOfALine(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(zantor::MsgidKey("2:5020/1.3@fidonet 1A2B3C4D"));
}
BENCHMARK(MsgidKeyOfALine);

void ContentKeyOf2KiB(benchmark::State& state) {
  std::string text = "AREA:ECHO\r";
  while (text.size() < 2048) text += "A line of a message of some length, as people write them.\r";
  text += "SEEN-BY: 5020/1 2 3\r\x01PATH: 5020/1\r";
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        zantor::ContentKey("ECHO", "Ann", "All", "Subject", "01 Jan 27  10:00:00", text));
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(ContentKeyOf2KiB);

}  // namespace

BENCHMARK_MAIN();
