// The export pass beside the programs that write its outbound packet.
//
// WWIV 5's network tools append each message for the gateway like this:
// open the packet read-write (no O_APPEND, created if absent), a blocking
// exclusive flock, seek to the end, write header and text, close. A writer
// doing exactly that runs at random moments during many export runs of
// large packets, blocked on the lock or not; every message it appended is
// exported exactly once.
//
// A writer that takes no lock loses nothing either, as long as it is done
// before the pass ends: what it appended is left in the packet for the next
// run, with everything the pass read marked.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "driver/run.h"
#include "platform/dos_names.h"
#include "platform/forwarding_platform.h"
#include "platform/posix_platform.h"
#include "tests/support/export_fixtures.h"
#include "tests/support/support.h"

namespace zantor::test {
namespace {

constexpr int kAreas = 4;  // sub types 12.. in echo0..
constexpr int kWriters = 3;

// Appends `bytes` to `path` as WWIV 5 does.
void AppendAsWwiv(const std::string& path, const std::string& bytes) {
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(flock(fd, LOCK_EX), 0);
  ASSERT_GE(lseek(fd, 0, SEEK_END), 0);
  ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  close(fd);
}

std::string PostTitled(const std::string& title, int k) {
  return Post(static_cast<uint16_t>(12 + k % kAreas), title, "text of " + title + "\r\n");
}

std::string SetUpDataPath(const TempDir& dir) {
  std::vector<std::string> lines;
  for (int a = 0; a < kAreas; ++a) {
    lines.push_back("SUB: " + std::to_string(12 + a) + " 1 " +
                    (dir / ("echo" + std::to_string(a))) + " ECHO" + std::to_string(a) + " Y");
    std::filesystem::create_directories(dir / ("echo" + std::to_string(a)));
  }
  WriteFile(dir / "FIDO.NET", ExportConfig(lines));
  WriteFile(dir / "BBSDATA.NET", ExportNodeList());
  return dir / "s7.NET";
}

// How many files of the areas hold each title.
std::map<std::string, int> ExportedTitles(const TempDir& dir) {
  std::map<std::string, int> titles;
  for (int a = 0; a < kAreas; ++a) {
    const std::string area = dir / ("echo" + std::to_string(a));
    for (const std::string& name : ListDir(area)) {
      if (!IsMsgName(name)) continue;
      const std::string bytes = ReadFile(area + "/" + name);
      ++titles[bytes.substr(72, bytes.find('\0', 72) - 72)];
    }
  }
  return titles;
}

// Scale from the environment, for a large run by hand.
int Scaled(const char* name, int fallback) {
  const char* v = std::getenv(name);
  return v ? std::atoi(v) : fallback;
}

TEST(WwivWriter, EveryMessageAppendedDuringTheRunsIsExportedOnce) {
  const int runs = Scaled("ZANTOR_WRITER_RUNS", 4);
  const int per_run = Scaled("ZANTOR_WRITER_PACKET", 1000);
  TempDir dir;
  const std::string packet = SetUpDataPath(dir);

  // Several tools at once, as WWIV's network processing may start them.
  std::atomic<bool> stop{false};
  std::atomic<int> appended{0};
  std::vector<std::thread> writers;
  writers.reserve(kWriters);
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([&, w] {
      std::mt19937 random(static_cast<std::mt19937::result_type>(20261226 + w));
      while (!stop) {
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 3000));
        const int k = appended++;
        AppendAsWwiv(packet, PostTitled("W" + std::to_string(k), k));
      }
    });
  }
  int posts = 0;
  for (int r = 0; r < runs; ++r) {
    std::string batch;
    for (int i = 0; i < per_run; ++i, ++posts)
      batch += PostTitled("P" + std::to_string(posts), posts);
    AppendAsWwiv(packet, batch);
    const RunResult result = RunZantor({dir.str(), "/F"});
    EXPECT_EQ(result.status, 0) << result.out;
  }
  stop = true;
  for (std::thread& w : writers) w.join();
  const RunResult last = RunZantor({dir.str(), "/F"});
  ASSERT_EQ(last.status, 0) << last.out;

  const std::map<std::string, int> titles = ExportedTitles(dir);
  int lost = 0, doubled = 0;
  auto check = [&](const std::string& title) {
    const auto it = titles.find(title);
    const int n = it == titles.end() ? 0 : it->second;
    lost += n == 0;
    doubled += n > 1;
  };
  for (int i = 0; i < posts; ++i) check("P" + std::to_string(i));
  for (int k = 0; k < appended; ++k) check("W" + std::to_string(k));
  EXPECT_EQ(lost, 0);
  EXPECT_EQ(doubled, 0);
  EXPECT_EQ(titles.size(), static_cast<size_t>(posts + appended));
  EXPECT_TRUE(Exists(packet));
  EXPECT_EQ(ReadFile(packet), "");
  EXPECT_FALSE(Exists(dir / "DEAD.NET"));
  RecordProperty("appended_during_runs", appended.load());
  std::printf("%d runs, %d packet messages, %d appended by the writer: %d lost, %d doubled\n", runs,
              posts, appended.load(), lost, doubled);
}

// Runs a step of another program once, when the pass names its first
// stored message (midway through the pass, the packet read and locked).
class MidPass : public ForwardingPlatform {
 public:
  MidPass(Platform& target, std::function<void()> step)
      : ForwardingPlatform(target), step_(std::move(step)) {}
  RenameResult RenameNoReplace(const std::string& from, const std::string& to) override {
    Step();
    return ForwardingPlatform::RenameNoReplace(from, to);
  }
  RenameResult LinkUnnamed(File& file, const std::string& to) override {
    Step();
    return target().LinkUnnamed(file, to);
  }
  std::unique_ptr<File> CreateUnnamed(const std::string& dir) override {
    return target().CreateUnnamed(dir);
  }
  void Print(std::string_view text) override { out.append(text); }
  std::string out;

 private:
  void Step() {
    if (!step_) return;
    auto step = std::move(step_);
    step_ = nullptr;
    step();
  }
  std::function<void()> step_;
};

// A writer that ignores the lock and writes at the end of the file.
void AppendUnlocked(const std::string& path, const std::string& bytes) {
  const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_GE(lseek(fd, 0, SEEK_END), 0);
  ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  close(fd);
}

TEST(WwivWriter, UnlockedWriterThatFinishesBeforeThePassEndsLosesNothing) {
  const std::string late = PostTitled("Late", 1);
  struct Case {
    const char* what;
    size_t before;  // bytes of `late` written before the pass reads the packet
  };
  const Case cases[] = {{"appended whole midway", 0}, {"begun before, ended midway", 30}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string packet = SetUpDataPath(dir);
    const std::string early = PostTitled("Early", 0);
    const std::string read = early + PostTitled("Early2", 2);
    WriteFile(packet, read + late.substr(0, c.before));
    PosixPlatform posix;
    MidPass sys(posix, [&] { AppendUnlocked(packet, late.substr(c.before)); });
    ASSERT_EQ(RunMain(sys, {"zantor", dir.str(), "/F"}), 0) << sys.out;
    EXPECT_NE(sys.out.find(packet +
                           " grew while it was read, without WWIV's lock: kept for the next run\n"),
              std::string::npos)
        << sys.out;
    // What was read is marked; what came meanwhile waits, unmarked.
    std::string marked = read;
    marked.replace(8, 2, "\xFF\xFF");
    marked.replace(early.size() + 8, 2, "\xFF\xFF");
    EXPECT_EQ(ReadFile(packet), marked + late);
    EXPECT_FALSE(Exists(dir / "s7.BAD"));

    const RunResult again = RunZantor({dir.str(), "/F"});
    EXPECT_EQ(again.status, 0) << again.out;
    EXPECT_EQ(ExportedTitles(dir),
              (std::map<std::string, int>{{"Early", 1}, {"Early2", 1}, {"Late", 1}}));
    EXPECT_EQ(ReadFile(packet), "");
  }
}

// The pass waits for a WWIV tool that holds the packet's lock, and the
// message the tool writes meanwhile is read in the same pass.
TEST(WwivWriter, PassWaitsForTheToolHoldingTheLock) {
  TempDir dir;
  const std::string packet = SetUpDataPath(dir);
  WriteFile(packet, PostTitled("First", 0));
  const int fd = open(packet.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(flock(fd, LOCK_EX), 0);
  std::thread tool([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const std::string second = PostTitled("Second", 1);
    lseek(fd, 0, SEEK_END);
    EXPECT_EQ(write(fd, second.data(), second.size()), static_cast<ssize_t>(second.size()));
    close(fd);
  });
  const RunResult r = RunZantor({dir.str(), "/F"});
  tool.join();
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(ExportedTitles(dir), (std::map<std::string, int>{{"First", 1}, {"Second", 1}}));
  EXPECT_EQ(ReadFile(packet), "");
}

}  // namespace
}  // namespace zantor::test
