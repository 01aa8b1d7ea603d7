// The export killed at one chosen point, then something ordinary before
// the next run: a tosser that sends the gateway's netmail and gives its
// number to an incoming one, WWIV appending a post like the one exported,
// the next run started from another directory, a damaged intent record.
// Each time every message ends in exactly one named file, and no file of
// another program is touched.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/export_fixtures.h"
#include "tests/support/support.h"

namespace zantor::test {
namespace {

namespace fs = std::filesystem;

std::string SelfPath() {
  char buf[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

// Runs this program as the gateway in `cwd`, killed before its operation
// `at` (0: to its end, the trace of its renames into `renames`).
int RunKilled(const std::string& cwd, const std::vector<std::string>& args, long at,
              const std::string& renames = "") {
  RunOptions options;
  options.cwd = cwd;
  options.argv0 = "zantor";
  options.env = {"ZANTOR_KILL_AT=" + std::to_string(at), "TZ=EST5EDT,M3.2.0,M11.1.0"};
  if (!renames.empty()) options.env.push_back("ZANTOR_RENAMES=" + renames);
  return RunCaptured(SelfPath(), args, options).status;
}

// A data path `<base>/data` whose areas are the `lines` of FIDO.NET, with
// a packet of `messages`; `dirs` are made under `base`.
void MakeDataPath(const std::string& base, const std::vector<std::string>& dirs,
                  const std::vector<std::string>& lines, const std::string& messages) {
  fs::create_directories(base + "/data");
  for (const std::string& d : dirs) fs::create_directories(base + "/" + d);
  WriteFile(base + "/data/FIDO.NET", ExportConfig(lines));
  WriteFile(base + "/data/BBSDATA.NET", ExportNodeList());
  WriteFile(base + "/data/s7.NET", messages);
}

// The operation of the first rename of an exported file's temporary, in a
// run to its end of a data path made by `make` under `base`, in `cwd`.
long FirstFileRename(const std::string& base, const std::string& cwd,
                     const std::vector<std::string>& args) {
  const std::string trace = base + "/renames";
  EXPECT_EQ(RunKilled(cwd, args, 0, trace), 0);
  std::istringstream in(ReadFile(trace));
  long k = 0;
  std::string from;
  while (in >> k >> from) {
    if (from.size() > 11 && from.compare(from.size() - 11, 11, ".ZANTOR.EX$") == 0) return k;
  }
  ADD_FAILURE() << "no file renamed";
  return 0;
}

// The names in `dir` that end in `suffix`, in any case.
std::vector<std::string> Ending(const std::string& dir, const std::string& suffix) {
  std::vector<std::string> out;
  for (const std::string& name : ListDir(dir)) {
    std::string lower = name;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower.size() >= suffix.size() &&
        lower.compare(lower.size() - suffix.size(), suffix.size(), suffix) == 0) {
      out.push_back(name);
    }
  }
  return out;
}

// Killed after naming the netmail, before marking it; the tosser then
// sends and deletes the file, and tosses an incoming netmail under its
// number (the highest plus one). That file is not the gateway's: it stays,
// and the gateway's is not written twice.
TEST(ExportAfterKill, TossersFileAtTheRecordedNameSurvives) {
  TempDir root;
  const auto make = [](const std::string& base) {
    MakeDataPath(base, {"netmail"}, {"MAIL: " + base + "/netmail"},
                 Mail("john smith of 1:2/3", "Lunch", "See you\r\n"));
  };
  make(root / "count");
  const long rename =
      FirstFileRename(root / "count", root / "count", {(root / "count") + "/data", "/F"});
  const std::string base = root / "run";
  make(base);
  ASSERT_EQ(RunKilled(base, {base + "/data", "/F"}, rename + 1), 128 + SIGKILL);
  const std::vector<std::string> named = Ending(base + "/netmail", ".msg");
  ASSERT_EQ(named.size(), 1u);
  const std::string name = base + "/netmail/" + named[0];
  fs::remove(name);
  StoredMsg incoming;
  incoming.to = "Sysop";
  incoming.text = "Hello\r";
  WriteFile(name, incoming.Build());

  const RunResult again = RunZantor({base + "/data", "/F"});
  EXPECT_EQ(again.status, 0) << again.out;
  EXPECT_NE(again.out.find("Export of an earlier run finished: 1 marked"), std::string::npos)
      << again.out;
  EXPECT_EQ(ReadFile(name), incoming.Build());
  EXPECT_EQ(ListDir(base + "/netmail"), std::vector<std::string>{named[0]});
  EXPECT_EQ(ReadFile(base + "/data/s7.NET"), "");
}

// Killed at the removal of the record once the packet was emptied; WWIV
// then appends a post from the same sender, in the same second, of the
// same length, at the same offset. It is another message: exported, not
// marked as the one before.
TEST(ExportAfterKill, PostLikeTheOneExportedIsNotMarked) {
  TempDir root;
  const auto make = [](const std::string& base) {
    MakeDataPath(base, {"echo"}, {"SUB: 12 1 " + base + "/echo ECHO Y"},
                 Post(12, "Hello", "Hi all\r\n"));
  };
  make(root / "count");
  const long rename =
      FirstFileRename(root / "count", root / "count", {(root / "count") + "/data", "/F"});
  const std::string base = root / "run";
  long k = rename + 1;
  for (;; ++k) {
    fs::remove_all(base);
    make(base);
    ASSERT_EQ(RunKilled(base, {base + "/data", "/F"}, k), 128 + SIGKILL) << k;
    if (ReadFile(base + "/data/s7.NET").empty()) break;
  }
  ASSERT_TRUE(Exists(base + "/data/ZANTOR.OUT")) << k;
  const std::string look_alike = Post(12, "Hello", "Hi ALL\r\n");
  ASSERT_EQ(look_alike.substr(0, 24), Post(12, "Hello", "Hi all\r\n").substr(0, 24));
  WriteFile(base + "/data/s7.NET", look_alike);

  const RunResult again = RunZantor({base + "/data", "/F"});
  EXPECT_EQ(again.status, 0) << again.out;
  EXPECT_EQ(again.out.find("marked"), std::string::npos) << again.out;
  const std::vector<std::string> files = Ending(base + "/echo", ".msg");
  ASSERT_EQ(files.size(), 2u);
  EXPECT_NE(ReadFile(base + "/echo/" + files[1]).find("Hi ALL"), std::string::npos);
  EXPECT_EQ(ReadFile(base + "/data/s7.NET"), "");
}

// Relative area directories, a kill at the first rename, and the next run
// started from another directory (its own echo/wwivchat there): the
// record's absolute paths find the temporary, which is removed, and the
// post ends in exactly one named file, the one the next run writes.
TEST(ExportAfterKill, NextRunFromAnotherDirectoryFindsTheTemporary) {
  TempDir root;
  const auto make = [](const std::string& base) {
    MakeDataPath(base, {"echo/wwivchat", "other/echo/wwivchat"},
                 {"SUB: 12 1 echo/wwivchat WWIVCHAT Y"}, Post(12, "Hello", "Hi all\r\n"));
  };
  make(root / "count");
  const long rename = FirstFileRename(root / "count", root / "count", {"data", "/F"});
  const std::string base = root / "run";
  make(base);
  ASSERT_EQ(RunKilled(base, {"data", "/F"}, rename), 128 + SIGKILL);
  ASSERT_EQ(Ending(base + "/echo/wwivchat", ".zantor.ex$").size(), 1u);

  const RunResult again = RunZantor({base + "/data", "/F"}, base + "/other");
  EXPECT_EQ(again.status, 0) << again.out;
  EXPECT_EQ(ListDir(base + "/echo/wwivchat"), std::vector<std::string>{});
  const std::vector<std::string> files = ListDir(base + "/other/echo/wwivchat");
  ASSERT_EQ(files.size(), 1u);
  EXPECT_NE(ReadFile(base + "/other/echo/wwivchat/" + files[0]).find("Hi all"), std::string::npos);
  EXPECT_EQ(ReadFile(base + "/data/s7.NET"), "");
}

// Killed after naming the post, before marking it, with the record then
// damaged: cut short, a bit flipped, bytes after its END line. The next
// run keeps the record, says so in one line, exports nothing and ends 255;
// the post is never written twice.
TEST(ExportAfterKill, DamagedRecordStopsTheExport) {
  TempDir root;
  const auto make = [](const std::string& base) {
    MakeDataPath(base, {"echo"}, {"SUB: 12 1 " + base + "/echo ECHO Y"},
                 Post(12, "Hello", "Hi all\r\n") + Post(12, "Again", "Two\r\n"));
  };
  make(root / "count");
  const long rename =
      FirstFileRename(root / "count", root / "count", {(root / "count") + "/data", "/F"});
  const struct {
    const char* what;
    std::function<void(std::string&)> damage;
  } rows[] = {
      {"cut by ten bytes", [](std::string& r) { r.resize(r.size() - 10); }},
      {"a bit flipped", [](std::string& r) { r[r.size() / 2] ^= 1; }},
      {"a tail after END", [](std::string& r) { r += "NAMING\n"; }},
  };
  int row = 0;
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    const std::string base = root / ("run" + std::to_string(row++));
    make(base);
    ASSERT_EQ(RunKilled(base, {base + "/data", "/F"}, rename + 1), 128 + SIGKILL);
    const std::vector<std::string> named = Ending(base + "/echo", ".msg");
    ASSERT_EQ(named.size(), 1u);
    const std::string packet = ReadFile(base + "/data/s7.NET");
    std::string record = ReadFile(base + "/data/ZANTOR.OUT");
    ASSERT_FALSE(record.empty());
    r.damage(record);
    WriteFile(base + "/data/ZANTOR.OUT", record);
    const std::vector<std::string> before = ListDir(base + "/echo");

    const RunResult again = RunZantor({base + "/data", "/F"});
    EXPECT_EQ(again.status, 255) << again.out;
    const std::string path = base + "/data/ZANTOR.OUT";
    EXPECT_NE(again.out.find(path +
                             " does not decode: kept, and the pass that needs it not run; "
                             "zantor-dump " +
                             path + " shows it\n"),
              std::string::npos)
        << again.out;
    EXPECT_EQ(again.out.find("Exporting..."), std::string::npos) << again.out;
    EXPECT_EQ(ReadFile(path), record);
    EXPECT_EQ(ListDir(base + "/echo"), before);
    EXPECT_EQ(ReadFile(base + "/data/s7.NET"), packet);
  }
}

}  // namespace
}  // namespace zantor::test
