// DEAD.NET shared with WWIV after a stop: a run killed anywhere while it
// keeps messages there, then WWIV appending a letter under its lock before
// the next run; a part of the gateway's append left before WWIV's letter;
// and a kill anywhere while the next run removes that part. Every time
// WWIV's letters stay whole, each kept message is in DEAD.NET exactly
// once, and no torn byte stays.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "driver/run.h"
#include "formats/checksum.h"
#include "formats/dead_record.h"
#include "formats/net_header.h"
#include "platform/dos_names.h"
#include "platform/posix_platform.h"
#include "tests/doubles/power_cut_platform.h"
#include "tests/support/export_fixtures.h"
#include "tests/support/import_fixtures.h"
#include "tests/support/robust_fixtures.h"
#include "tests/support/support.h"

namespace zantor::test {
namespace {

std::string SelfPath() {
  char buf[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

std::string Letter(const std::string& title, const std::string& body = "kept\r\n") {
  PacketMsg m;
  m.main_type = 2;
  m.text = WwivText(title, "SYSOP #1", "Date line", body);
  return m.Build();
}

// Appends `bytes` to `path` as WWIV 5 does.
void AppendAsWwiv(const std::string& path, const std::string& bytes) {
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(flock(fd, LOCK_EX), 0);
  ASSERT_GE(lseek(fd, 0, SEEK_END), 0);
  ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  close(fd);
}

// The titles of DEAD.NET's messages and how often each is there; "torn"
// counts bytes that are no whole message.
std::map<std::string, int> Titles(const std::string& dead) {
  std::map<std::string, int> titles;
  size_t at = 0;
  while (dead.size() - at >= 24) {
    const auto u = [&](size_t o, int n) {
      uint32_t v = 0;
      for (int i = n - 1; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(dead[at + o + i]);
      return v;
    };
    const size_t size = 24 + 2 * size_t{u(12, 2)} + u(18, 4);
    if (size > dead.size() - at) break;
    const std::string text = dead.substr(at + 24, size - 24);
    ++titles[text.substr(0, text.find('\0'))];
    at += size;
  }
  if (at != dead.size()) ++titles["torn"];
  return titles;
}

// A data path whose export keeps two messages in DEAD.NET, which WWIV wrote
// to before; long enough that a power cut can keep some 512-byte sectors
// of their append and not others.
struct DeadPath {
  std::string before = Letter("Earlier");
  std::string k1 = Letter("Kept 1", std::string(700, 'a') + "\r\n");
  std::string k2 = Letter("Kept 2", std::string(900, 'b') + "\r\n");
  std::string p1 = Post(12, "P1", "a\r\n"), p2 = Post(12, "P2", "b\r\n");

  void Make(const std::string& dir) const {
    std::filesystem::create_directories(dir + "/echo");
    WriteFile(dir + "/FIDO.NET", ExportConfig({"SUB: 12 1 " + dir + "/echo ECHO Y"}));
    WriteFile(dir + "/BBSDATA.NET", ExportNodeList());
    WriteFile(dir + "/DEAD.NET", before);
    WriteFile(dir + "/s7.NET", p1 + k1 + p2 + k2);
  }
  // The record of the run's append, as it writes it.
  std::string Record(const std::string& dir) const {
    const auto crc = [](const std::string& b) { return Crc32(b.data(), b.size()); };
    DeadRecord r;
    r.packet = dir + "/s7.NET";
    r.dead = dir + "/DEAD.NET";
    r.at = static_cast<int64_t>(before.size());
    r.size = static_cast<int64_t>(k1.size() + k2.size());
    r.crc = crc(k1 + k2);
    const auto o1 = static_cast<int64_t>(p1.size());
    const auto o2 = static_cast<int64_t>(p1.size() + k1.size() + p2.size());
    r.copies = {{o1, MarkedHeaderCrc(reinterpret_cast<const uint8_t*>(k1.data())),
                 static_cast<int64_t>(k1.size()), crc(k1)},
                {o2, MarkedHeaderCrc(reinterpret_cast<const uint8_t*>(k2.data())),
                 static_cast<int64_t>(k2.size()), crc(k2)}};
    return EncodeDeadRecord(r);
  }
  void ExpectSettled(const std::string& dir, const std::vector<std::string>& letters) const {
    std::map<std::string, int> want{{"Earlier", 1}, {"Kept 1", 1}, {"Kept 2", 1}};
    for (const std::string& l : letters) want[l] = 1;
    EXPECT_EQ(Titles(ReadFile(dir + "/DEAD.NET")), want);
    EXPECT_EQ(ReadFile(dir + "/DEAD.NET").substr(0, before.size()), before);
    EXPECT_EQ(ReadFile(dir + "/s7.NET"), "");
    EXPECT_FALSE(Exists(dir + "/ZANTOR.DNT"));
    int exported = 0;
    for (const std::string& name : ListDir(dir + "/echo")) exported += IsMsgName(name);
    EXPECT_EQ(exported, 2);
  }
};

long CountOperations(const std::string& self, const std::string& dir, const std::string& file) {
  EXPECT_EQ(
      RunProgram(self, {"zantor", dir, "/F"}, {"ZANTOR_KILL_AT=0", "ZANTOR_OP_COUNT=" + file}), 0);
  return std::atol(ReadFile(file).c_str());
}

// Killed at any operation, then WWIV appends a letter before the next run:
// its letter stays whatever the stop left, and the kept messages are there
// once (the case of a kill at the write, after the record: nothing of the
// append is there, and the letter is not taken for a part of it).
TEST(DeadLettersPeer, KilledAnywhereThenWwivAppends) {
  const std::string self = SelfPath();
  ASSERT_FALSE(self.empty());
  TempDir root;
  const DeadPath path;
  path.Make(root / "count");
  const long total = CountOperations(self, root / "count", root / "operations");
  ASSERT_GT(total, 10);
  const std::string letter = Letter("WWIV letter");
  for (long k = 1; k <= total; ++k) {
    SCOPED_TRACE(testing::Message() << "killed at operation " << k << " of " << total);
    const std::string dir = root / ("at" + std::to_string(k));
    path.Make(dir);
    const int status =
        RunProgram(self, {"zantor", dir, "/F"}, {"ZANTOR_KILL_AT=" + std::to_string(k)});
    ASSERT_TRUE(status == 128 + SIGKILL || status == 0) << status;
    AppendAsWwiv(dir + "/DEAD.NET", letter);
    const RunResult again = RunZantor({dir, "/F"});
    ASSERT_EQ(again.status, 0) << again.out;
    path.ExpectSettled(dir, {"WWIV letter"});
    EXPECT_EQ(again.out.find("cut short removed\n"), std::string::npos) << again.out;
    if (HasFailure()) break;
    std::filesystem::remove_all(dir);
  }
  std::cout << "[ dead.net peer ] " << total << " kill points, a letter appended after each\n";
}

// A part of the append left by a stop (a full disk, a power cut), with or
// without WWIV's letter after it: the part goes, the letter stays, the
// messages are kept again once; bytes that are neither the gateway's nor
// whole messages are left as they are.
TEST(DeadLettersPeer, PartOfTheAppendBeforeALetter) {
  const DeadPath path;
  const std::string letter = Letter("WWIV letter");
  const std::string appended = path.k1 + path.k2;
  const struct {
    size_t part;
    bool letter;
  } cases[] = {{1, true},
               {5, true},
               {24, true},
               {path.k1.size(), true},
               {path.k1.size() + 7, true},
               {appended.size() - 1, true},
               {5, false},
               {path.k1.size() + 7, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.part << " bytes" << (c.letter ? ", a letter" : ""));
    TempDir dir;
    path.Make(dir.str());
    WriteFile(dir / "ZANTOR.DNT", path.Record(dir.str()));
    const std::string after = c.letter ? letter : "";
    WriteFile(dir / "DEAD.NET", path.before + appended.substr(0, c.part) + after);
    const RunResult r = RunZantor({dir.str(), "/F"});
    ASSERT_EQ(r.status, 0) << r.out;
    const std::string line =
        dir / "DEAD.NET" + ": " + std::to_string(c.part) + " bytes of an append cut short removed" +
        (c.letter ? ", the " + std::to_string(letter.size()) + " bytes after them kept\n" : "\n");
    EXPECT_NE(r.out.find(line), std::string::npos) << r.out;
    EXPECT_EQ(ReadFile(dir / "DEAD.NET"), path.before + after + appended);
    path.ExpectSettled(
        dir.str(), c.letter ? std::vector<std::string>{"WWIV letter"} : std::vector<std::string>{});
  }
  // Bytes after the part that are no whole message are not proven anyone's
  // to cut: left, and the messages kept again after them.
  TempDir dir;
  path.Make(dir.str());
  WriteFile(dir / "ZANTOR.DNT", path.Record(dir.str()));
  const std::string junk = path.before + appended.substr(0, 5) + "not a message";
  WriteFile(dir / "DEAD.NET", junk);
  const RunResult r = RunZantor({dir.str(), "/F"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("left as they are\n"), std::string::npos) << r.out;
  EXPECT_EQ(ReadFile(dir / "DEAD.NET"), junk + appended);
}

// The run that removes a part of the append before WWIV's letter, killed
// at any operation, then WWIV appends another letter before the run after
// it: both letters stay whole, the part is gone, the messages are there
// once.
TEST(DeadLettersPeer, KilledAnywhereWhileAPartIsRemoved) {
  const std::string self = SelfPath();
  ASSERT_FALSE(self.empty());
  TempDir root;
  const DeadPath path;
  const std::string letter = Letter("WWIV letter"), second = Letter("Second letter");
  const std::string appended = path.k1 + path.k2;
  auto make = [&](const std::string& dir) {
    path.Make(dir);
    WriteFile(dir + "/ZANTOR.DNT", path.Record(dir));
    WriteFile(dir + "/DEAD.NET", path.before + appended.substr(0, path.k1.size() + 9) + letter);
  };
  make(root / "count");
  const long total = CountOperations(self, root / "count", root / "operations");
  path.ExpectSettled(root / "count", {"WWIV letter"});
  int finished = 0;  // runs that found a cut interrupted
  for (long k = 1; k <= total; ++k) {
    for (const bool appends : {false, true}) {
      SCOPED_TRACE(testing::Message() << "killed at operation " << k << " of " << total
                                      << (appends ? ", a second letter" : ""));
      const std::string dir = root / ("at" + std::to_string(k) + (appends ? "a" : ""));
      make(dir);
      const int status =
          RunProgram(self, {"zantor", dir, "/F"}, {"ZANTOR_KILL_AT=" + std::to_string(k)});
      ASSERT_TRUE(status == 128 + SIGKILL || status == 0) << status;
      if (appends) AppendAsWwiv(dir + "/DEAD.NET", second);
      const RunResult again = RunZantor({dir, "/F"});
      ASSERT_EQ(again.status, 0) << again.out;
      finished += again.out.find("a cut of an earlier run finished") != std::string::npos;
      path.ExpectSettled(dir, appends ? std::vector<std::string>{"WWIV letter", "Second letter"}
                                      : std::vector<std::string>{"WWIV letter"});
      if (HasFailure()) return;
      std::filesystem::remove_all(dir);
    }
  }
  EXPECT_GT(finished, 0);
  std::cout << "[ dead.net cut ] " << total << " kill points, twice each: " << finished
            << " found a cut interrupted\n";
}

// A run on a data path `make` sets up, its power cut at any operation (the
// writes not synced lost whole, or each keeping a random prefix of itself
// in sectors), then WWIV appends a letter before a clean run: every letter
// stays whole, no torn byte stays, the kept messages are there once.
void PowerCutAnywhereThenWwivAppends(const std::function<void(const std::string&)>& make,
                                     const std::vector<std::string>& letters) {
  TempDir root;
  const DeadPath path;
  const std::string last = Letter("Last letter");
  auto run = [](const std::string& dir, int64_t off_at, uint32_t tear) {
    PosixPlatform posix;
    CapturingPlatform quiet(posix);
    PowerCutPlatform sys(quiet, off_at, tear);
    RunMain(sys, {"zantor", dir, "/F"});
    sys.PowerOn();
    return sys.Count();
  };
  make(root / "count");
  const int64_t total = run(root / "count", 0, 0);
  path.ExpectSettled(root / "count", letters);
  ASSERT_GT(total, 10);
  std::vector<std::string> after = letters;
  after.push_back("Last letter");
  for (const uint32_t tear : {0u, 7u}) {
    for (int64_t k = 1; k <= total; ++k) {
      SCOPED_TRACE(testing::Message()
                   << "power off at operation " << k << " of " << total << ", tear " << tear);
      const std::string dir = root / ("at" + std::to_string(k));
      make(dir);
      run(dir, k, tear);
      AppendAsWwiv(dir + "/DEAD.NET", last);
      PosixPlatform posix;
      CapturingPlatform again(posix);
      ASSERT_EQ(RunMain(again, {"zantor", dir, "/F"}), 0) << again.out;
      path.ExpectSettled(dir, after);
      if (testing::Test::HasFailure()) return;
      std::filesystem::remove_all(dir);
    }
  }
  std::cout << "[ dead.net power ] " << total << " power cuts, twice each (whole, torn)\n";
}

TEST(DeadLettersPeer, PowerCutWhileKeeping) {
  const DeadPath path;
  PowerCutAnywhereThenWwivAppends([&](const std::string& dir) { path.Make(dir); }, {});
}

TEST(DeadLettersPeer, PowerCutWhileAPartIsRemoved) {
  const DeadPath path;
  const std::string letter = Letter("WWIV letter");
  const std::string appended = path.k1 + path.k2;
  PowerCutAnywhereThenWwivAppends(
      [&](const std::string& dir) {
        path.Make(dir);
        WriteFile(dir + "/ZANTOR.DNT", path.Record(dir));
        WriteFile(dir + "/DEAD.NET", path.before + appended.substr(0, path.k1.size() + 9) + letter);
      },
      {"WWIV letter"});
}

// A ZANTOR.DNT that does not decode (cut anywhere, a bit flipped) stops
// the run before DEAD.NET or the packet is touched, the record kept.
TEST(DeadLettersPeer, DamagedRecordStopsTheRun) {
  const DeadPath path;
  TempDir dir;
  const std::string record = path.Record(dir.str());
  std::vector<std::string> damaged;
  for (size_t n = 0; n < record.size(); n += 7) damaged.push_back(record.substr(0, n));
  for (size_t bit = 3; bit < 8 * record.size(); bit += 41) {
    std::string flipped = record;
    flipped[bit / 8] = static_cast<char>(flipped[bit / 8] ^ (1 << (bit % 8)));
    damaged.push_back(flipped);
  }
  const std::string dead = path.before + (path.k1 + path.k2).substr(0, 9);
  for (const std::string& bytes : damaged) {
    SCOPED_TRACE(testing::Message() << bytes.size() << " bytes");
    path.Make(dir.str());
    WriteFile(dir / "ZANTOR.DNT", bytes);
    WriteFile(dir / "DEAD.NET", dead);
    const RunResult r = RunZantor({dir.str(), "/F"});
    EXPECT_EQ(r.status, 255);
    const std::string name = dir / "ZANTOR.DNT";
    EXPECT_NE(r.out.find(name +
                         " does not decode: kept, and the pass that needs it not run; "
                         "zantor-dump " +
                         name + " shows it\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(ReadFile(dir / "ZANTOR.DNT"), bytes);
    EXPECT_EQ(ReadFile(dir / "DEAD.NET"), dead);
    EXPECT_EQ(ReadFile(dir / "s7.NET"), path.p1 + path.k1 + path.p2 + path.k2);
    EXPECT_TRUE(ListDir(dir / "echo").empty());
    if (HasFailure()) break;
  }
}

}  // namespace
}  // namespace zantor::test
