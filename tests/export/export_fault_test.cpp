// The export pass under failing file operations, run in process on the
// real file system: whichever create, write, rename or flush fails, the run
// stops with one line and status 255, no message is lost, none is torn or
// overwritten, and the next run exports the rest.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>

#include "driver/run.h"
#include "formats/area_stats.h"
#include "platform/posix_platform.h"
#include "tests/doubles/fault_platform.h"
#include "tests/support/export_fixtures.h"
#include "tests/support/support.h"

namespace zantor::test {
namespace {

constexpr Op kKinds[] = {Op::kCreate, Op::kWrite, Op::kRename, Op::kSync};

bool EndsWith(const std::string& path, const std::string& end) {
  return path.size() >= end.size() && path.compare(path.size() - end.size(), end.size(), end) == 0;
}

bool IsPacket(const std::string& path) {
  return EndsWith(path, "s7.NET");
}

// A fault platform that keeps the console, notes the operation counts when
// the export pass starts and when it empties its packet, and can let
// another program write a file just before a message file is named.
class ExportHarness : public FaultPlatform {
 public:
  explicit ExportHarness(Platform& base) : FaultPlatform(base) {}
  void Print(std::string_view text) override {
    out += text;
    if (text == "Exporting...\n") at_start = Counts();
  }
  std::unique_ptr<File> Open(const std::string& path, OpenMode mode) override {
    std::unique_ptr<File> file = FaultPlatform::Open(path, mode);
    if (file && EndsWith(path, "DEAD.NET"))
      return std::make_unique<DeadFile>(*this, std::move(file));
    if (!file || !IsPacket(path)) return file;
    return std::make_unique<PacketFile>(*this, std::move(file));
  }
  RenameResult RenameNoReplace(const std::string& from, const std::string& to) override {
    BeforeNaming(to);
    return FaultPlatform::RenameNoReplace(from, to);
  }
  // With `unnamed`, new files are made unnamed on the real platform (their
  // operations are not counted) and linked into place.
  std::unique_ptr<File> CreateUnnamed(const std::string& dir) override {
    return unnamed ? target().CreateUnnamed(dir) : nullptr;
  }
  RenameResult LinkUnnamed(File& file, const std::string& to) override {
    BeforeNaming(to);
    ++links;
    return target().LinkUnnamed(file, to);
  }
  void BeforeNaming(const std::string& to) {
    if (!before_rename) return;
    auto hook = std::move(before_rename);
    before_rename = nullptr;
    hook(Resolve(to));
  }
  // The packet: its emptying, counted, is the pass's last change.
  class PacketFile : public ForwardingFile {
   public:
    PacketFile(ExportHarness& h, std::unique_ptr<File> f) : ForwardingFile(std::move(f)), h_(h) {}
    bool Truncate(int64_t size) override {
      const bool ok = ForwardingFile::Truncate(size);
      h_.at_end = h_.Counts();
      return ok;
    }

   private:
    ExportHarness& h_;
  };
  // DEAD.NET: notes a failed write, and refuses to be cut back with
  // `dead_cut_fails`.
  class DeadFile : public ForwardingFile {
   public:
    DeadFile(ExportHarness& h, std::unique_ptr<File> f) : ForwardingFile(std::move(f)), h_(h) {}
    bool Write(const void* buf, int64_t n) override {
      const bool ok = ForwardingFile::Write(buf, n);
      h_.dead_write_failed = h_.dead_write_failed || !ok;
      return ok;
    }
    bool Truncate(int64_t size) override {
      return !h_.dead_cut_fails && ForwardingFile::Truncate(size);
    }

   private:
    ExportHarness& h_;
  };

  std::map<Op, int64_t> Counts() const {
    std::map<Op, int64_t> c;
    for (Op op : kKinds) c[op] = CountOf(op);
    return c;
  }

  std::string out;
  std::map<Op, int64_t> at_start, at_end;
  std::function<void(const std::string&)> before_rename;
  bool unnamed = false;
  int links = 0;
  bool dead_write_failed = false, dead_cut_fails = false;
};

struct Message {
  std::string packet;  // as it stands in s7.NET
  std::string file;    // the stored message it becomes
  std::string area;    // its area directory
};

class ExportFaultTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "EST5EDT,M3.2.0,M11.1.0", 1);
    const std::string gate = Wwivgate("", 1234, 5);
    messages_ = {
        {Post(12, "A", "a\r\n"),
         ExportedMsg("N1234 U5", "All", "A", 0, 0, kPostAttribute,
                     gate + kSysopNameLine + "a\r" + PostEnd()),
         "echo"},
        {Mail("JOE OF 1:2/3", "B", "b\r\n"),
         ExportedMsg("N1234 U5", "JOE", "B", 2, 3, kMailAttribute,
                     "\x01INTL 1:2/3 1:100/5\r\n" + gate + kTestBbsOrigin + kSysopNameLine + "b\r"),
         "netmail"},
        {Post(12, "C", "c\r\n"),
         ExportedMsg("N1234 U5", "All", "C", 0, 0, kPostAttribute,
                     gate + kSysopNameLine + "c\r" + PostEnd()),
         "echo"},
    };
  }

  // A data path with the three messages to export and one message of an
  // earlier day in the sub area.
  void Prepare(const TempDir& dir) {
    WriteFile(dir / "BBSDATA.NET", ExportNodeList());
    WriteFile(dir / "FIDO.NET", ExportConfig({"SUB: 12 1 " + (dir / "echo") + " ECHO Y",
                                              "MAIL: " + (dir / "netmail")}));
    WriteFile(dir / "echo/5.MSG", "old message");
    std::filesystem::create_directories(dir / "netmail");
    std::string packet;
    for (const Message& m : messages_) packet += m.packet;
    WriteFile(dir / "s7.NET", packet);
  }

  int Run(ExportHarness& h, const TempDir& dir) { return RunMain(h, {"zantor", dir.str(), "/F"}); }

  // How many complete files hold each message; fails on any other file.
  std::vector<int> FilesPerMessage(const TempDir& dir) {
    std::vector<int> count(messages_.size(), 0);
    for (const std::string area : {"echo", "netmail"}) {
      for (const std::string& name : ListDir(dir / area)) {
        const std::string bytes = ReadFile(dir / area + "/" + name);
        if (area == std::string("echo") && name == "5.MSG") {
          EXPECT_EQ(bytes, "old message");
          continue;
        }
        if (name == "ZANTOR.EX$") continue;  // never a message: not *.MSG
        bool known = false;
        for (size_t i = 0; i < messages_.size(); ++i) {
          if (messages_[i].area == area && messages_[i].file == ExportedForm(bytes)) {
            ++count[i];
            known = true;
          }
        }
        EXPECT_TRUE(known) << area << "/" << name << " is torn or unknown";
      }
    }
    return count;
  }

  // True when message i stands unmarked in the kept packet.
  bool Unmarked(const TempDir& dir, size_t i) {
    const std::string packet = ReadFile(dir / "s7.NET");
    size_t offset = 0;
    for (size_t k = 0; k < i; ++k) offset += messages_[k].packet.size();
    return packet.size() >= offset + 10 && packet.compare(offset + 8, 2, "\xFF\xFF") != 0;
  }

  std::vector<Message> messages_;
};

TEST_F(ExportFaultTest, EveryFailingOperation) {
  std::map<Op, int64_t> start, end;
  {
    TempDir dir;
    Prepare(dir);
    PosixPlatform posix;
    ExportHarness h(posix);
    ASSERT_EQ(Run(h, dir), 0) << h.out;
    EXPECT_EQ(FilesPerMessage(dir), (std::vector<int>{1, 1, 1}));
    start = h.at_start;
    end = h.at_end;
    ASSERT_FALSE(end.empty());
  }
  for (Op kind : kKinds) {
    EXPECT_GT(end[kind], start[kind]) << OpName(kind) << " never happens in the pass";
    for (int64_t n = start[kind] + 1; n <= end[kind]; ++n) {
      SCOPED_TRACE(std::string(OpName(kind)) + " " + std::to_string(n));
      TempDir dir;
      Prepare(dir);
      PosixPlatform posix;
      ExportHarness h(posix);
      h.FailNthOf(kind, n);
      EXPECT_EQ(Run(h, dir), 255);
      // A file that cannot be written leaves its area out and the run goes
      // on to its end; any other failure stops it at once.
      std::string out = h.out;
      const size_t total = out.rfind("Total time: ");
      if (total != std::string::npos && out.find('\n', total) == out.size() - 1) {
        out.resize(total);
      }
      const size_t last = out.rfind('\n', out.size() - 2);
      const std::string line = out.substr(last + 1);
      EXPECT_TRUE(line.rfind("Can't write to ", 0) == 0 ||
                  line.rfind("Can't mark message in ", 0) == 0)
          << line;
      // Whichever step failed, the line names the file as it is on disk
      // and the system's reason.
      if (line.rfind("Can't write to ", 0) == 0) {
        EXPECT_EQ(line.rfind("Can't write to " + dir.str(), 0), 0u) << line;
        EXPECT_NE(line.find(": Input/output error"), std::string::npos) << line;
      }
      std::vector<int> files = FilesPerMessage(dir);
      for (size_t i = 0; i < messages_.size(); ++i) {
        EXPECT_TRUE(files[i] == 1 || (files[i] == 0 && Unmarked(dir, i))) << "message " << i;
      }
      // A file that could not be written ends its batch before any name is
      // made: no record is left to claim numbers another program may take.
      if (kind == Op::kWrite && line.find(".MSG: ") != std::string::npos) {
        EXPECT_FALSE(Exists(dir / "ZANTOR.OUT"));
      }
      // The next run exports the rest; only a message whose mark failed
      // comes twice.
      ExportHarness again(posix);
      EXPECT_EQ(Run(again, dir), 0) << again.out;
      files = FilesPerMessage(dir);
      const bool mark_failed = line.rfind("Can't mark", 0) == 0;
      for (size_t i = 0; i < messages_.size(); ++i) {
        EXPECT_TRUE(files[i] == 1 || (mark_failed && files[i] == 2)) << "message " << i;
      }
      EXPECT_TRUE(Exists(dir / "s7.NET"));
      EXPECT_EQ(ReadFile(dir / "s7.NET"), "");
    }
  }
}

// A message no area takes, under every failing operation of the pass: the
// run stops with the packet kept, DEAD.NET holds it whole or not at all
// (an append that fails is cut back), and the next run leaves it there
// exactly once: its record tells an append made whole from one never made.
TEST_F(ExportFaultTest, KeptMessageUnderEveryFailingOperation) {
  PacketMsg type2;
  type2.main_type = 2;
  type2.text = WwivText("Number", "SYSOP #1", "Date line", "x");
  const std::string dead = type2.Build();
  auto prepare = [&](const TempDir& dir) {
    Prepare(dir);
    WriteFile(dir / "s7.NET", ReadFile(dir / "s7.NET") + dead);
  };
  std::map<Op, int64_t> start, end;
  {
    TempDir dir;
    prepare(dir);
    PosixPlatform posix;
    ExportHarness h(posix);
    ASSERT_EQ(Run(h, dir), 0) << h.out;
    EXPECT_NE(h.out.find("1 Messages kept in " + (dir / "DEAD.NET") + ", 0 dropped\n"),
              std::string::npos)
        << h.out;
    EXPECT_EQ(ReadFile(dir / "DEAD.NET"), dead);
    start = h.at_start;
    end = h.at_end;
  }
  // Reads too: a message that will not read is never deleted with the packet.
  for (Op kind : {Op::kCreate, Op::kWrite, Op::kRename, Op::kSync, Op::kRead}) {
    for (int64_t n = start[kind] + 1; n <= end[kind]; ++n) {
      SCOPED_TRACE(std::string(OpName(kind)) + " " + std::to_string(n));
      TempDir dir;
      prepare(dir);
      PosixPlatform posix;
      ExportHarness h(posix);
      h.FailNthOf(kind, n);
      EXPECT_EQ(Run(h, dir), 255);
      EXPECT_TRUE(Exists(dir / "s7.NET"));
      const std::string first = ReadFile(dir / "DEAD.NET");
      EXPECT_TRUE(first.empty() || first == dead);
      const bool mark_failed = h.out.find("Can't mark message in ") != std::string::npos;
      ExportHarness again(posix);
      EXPECT_EQ(Run(again, dir), 0) << again.out;
      const std::string kept = ReadFile(dir / "DEAD.NET");
      EXPECT_EQ(kept, dead);
      const std::vector<int> files = FilesPerMessage(dir);
      for (size_t i = 0; i < messages_.size(); ++i) {
        EXPECT_TRUE(files[i] == 1 || (mark_failed && files[i] == 2)) << "message " << i;
      }
      EXPECT_TRUE(Exists(dir / "s7.NET"));
      EXPECT_EQ(ReadFile(dir / "s7.NET"), "");
    }
  }
}

// DEAD.NET on a full disk: whichever write of the pass fills the disk part
// way, DEAD.NET keeps what WWIV wrote before it and then either both kept
// messages whole or nothing, never a torn part, and the next run leaves
// each there once. When even the cut back fails, the torn part stays under
// its record and the next run cuts it back before it appends.
TEST_F(ExportFaultTest, FullDiskLeavesNoPartOfAnAppend) {
  auto kept_message = [](const std::string& title) {
    PacketMsg m;
    m.main_type = 2;
    m.text = WwivText(title, "SYSOP #1", "Date line", "kept\r\n");
    return m.Build();
  };
  const std::string before = kept_message("Earlier");
  const std::string kept = kept_message("K1") + kept_message("K2");
  auto prepare = [&](const TempDir& dir) {
    Prepare(dir);
    WriteFile(dir / "DEAD.NET", before);
    WriteFile(dir / "s7.NET", ReadFile(dir / "s7.NET") + kept);
  };
  std::map<Op, int64_t> start, end;
  {
    TempDir dir;
    prepare(dir);
    PosixPlatform posix;
    ExportHarness h(posix);
    ASSERT_EQ(Run(h, dir), 0) << h.out;
    ASSERT_EQ(ReadFile(dir / "DEAD.NET"), before + kept);
    start = h.at_start;
    end = h.at_end;
  }
  int dead_failures = 0;
  for (const bool cut_fails : {false, true}) {
    for (int64_t n = start[Op::kWrite] + 1; n <= end[Op::kWrite]; ++n) {
      SCOPED_TRACE(testing::Message() << "write " << n << (cut_fails ? ", cut back fails" : ""));
      TempDir dir;
      prepare(dir);
      PosixPlatform posix;
      ExportHarness h(posix);
      h.FillDiskOnFailedWrites();
      h.FailNthOf(Op::kWrite, n);
      h.dead_cut_fails = cut_fails;
      EXPECT_EQ(Run(h, dir), 255) << h.out;
      const std::string first = ReadFile(dir / "DEAD.NET");
      if (h.dead_write_failed) {
        ++dead_failures;
        const std::string line =
            "Can't write to " + (dir / "DEAD.NET") + ": No space left on device\n";
        EXPECT_TRUE(EndsWith(h.out, line)) << h.out;
        EXPECT_EQ(first, cut_fails ? before + kept.substr(0, kept.size() / 2) : before);
        EXPECT_EQ(Exists(dir / "ZANTOR.DNT"), cut_fails);
      } else {
        EXPECT_TRUE(first == before || first == before + kept);
      }
      ExportHarness again(posix);
      EXPECT_EQ(Run(again, dir), 0) << again.out;
      EXPECT_EQ(ReadFile(dir / "DEAD.NET"), before + kept);
      EXPECT_FALSE(Exists(dir / "ZANTOR.DNT"));
      if (h.dead_write_failed && cut_fails) {
        EXPECT_NE(again.out.find((dir / "DEAD.NET") + ": " + std::to_string(kept.size() / 2) +
                                 " bytes of an append cut short removed\n"),
                  std::string::npos)
            << again.out;
      }
      EXPECT_EQ(ReadFile(dir / "s7.NET"), "");
    }
  }
  EXPECT_EQ(dead_failures, 2);
}

// The export counts of ZANTOR.DAT, by area name.
std::map<std::string, std::pair<int32_t, int32_t>> ExportCounts(const std::string& stats) {
  std::map<std::string, std::pair<int32_t, int32_t>> counts;
  for (size_t at = kStatsHeadSize; at + kAreaStatsSize <= stats.size(); at += kAreaStatsSize) {
    const AreaStats e = DecodeAreaStats(reinterpret_cast<const uint8_t*>(stats.data() + at));
    counts[e.area_name] = {e.export_messages, e.export_bytes};
  }
  return counts;
}

// A file of a batch that cannot be written (a full disk, an I/O error),
// in one area's directory: that area's files are left out of the batch and
// its messages stay unmarked in the kept packet, the listing says they were
// not written, the other area is exported, the statistics count only what
// was written, and the run ends with 255. The next run exports the rest
// once.
TEST_F(ExportFaultTest, AFileThatCannotBeWrittenLeavesOnlyItsAreaOut) {
  // Creating or writing a file under `area` fails as `code` says.
  class AreaFails : public ExportHarness {
   public:
    AreaFails(Platform& base, std::string area, bool on_write, int code)
        : ExportHarness(base), area_(std::move(area)), on_write_(on_write), code_(code) {}
    std::unique_ptr<File> Open(const std::string& path, OpenMode mode) override {
      if (mode != OpenMode::kCreateNew || path.find(area_) == std::string::npos) {
        return ExportHarness::Open(path, mode);
      }
      failed_ = true;
      if (!on_write_) return nullptr;
      struct Full : ForwardingFile {
        using ForwardingFile::ForwardingFile;
        bool Write(const void* buf, int64_t n) override {
          ForwardingFile::Write(buf, n / 2);
          return false;
        }
      };
      std::unique_ptr<File> file = ExportHarness::Open(path, mode);
      return file ? std::make_unique<Full>(std::move(file)) : nullptr;
    }
    int LastError() override { return failed_ ? code_ : ExportHarness::LastError(); }

   private:
    std::string area_;
    bool on_write_;
    int code_;
    bool failed_ = false;
  };
  const struct {
    const char* what;
    const char* area;
    bool on_write;
    int code;
    const char* line;  // after the listing, the data path as <D>
    std::vector<int> files;
    std::pair<int32_t, int32_t> echo, mail;  // counted, messages and bytes
    const char* summary;
  } cases[] = {
      {"echo's file will not be made",
       "/echo/",
       false,
       EACCES,
       "Can't write to <D>/echo/6.MSG: Permission denied; 2 Messages not written, left in "
       "<D>/s7.NET\n",
       {0, 1, 0},
       {0, 0},
       {1, 18},
       "Export: 1 Messages, 18 Bytes in 1 areas\n"},
      {"echo's file written part way",
       "/echo/",
       true,
       ENOSPC,
       "Can't write to <D>/echo/6.MSG: No space left on device; 2 Messages not written, left in "
       "<D>/s7.NET\n",
       {0, 1, 0},
       {0, 0},
       {1, 18},
       "Export: 1 Messages, 18 Bytes in 1 areas\n"},
      {"netmail's file written part way",
       "/netmail/",
       true,
       EIO,
       "Can't write to <D>/netmail/2.msg: Input/output error; 1 Messages not written, left in "
       "<D>/s7.NET\n",
       {1, 0, 1},
       {2, 36},
       {0, 0},
       "Export: 2 Messages, 36 Bytes in 1 areas\n"},
  };
  const std::string listing = "Sub 12:\n" + kListingHead +
                              "04 Mar 90  05:06:07    18 N1234 U5      All\n"
                              "04 Mar 90  05:06:07    18 N1234 U5      All\n" +
                              kTildeLine + "2 Messages, 36 Bytes\n\nMail:\n" + kListingHead +
                              "04 Mar 90  05:06:07    18 N1234 U5      JOE of 2/3\n" + kTildeLine +
                              "1 Messages, 18 Bytes\n\n";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    Prepare(dir);
    WriteFile(dir / "FIDO.NET", ReadFile(dir / "FIDO.NET") + "LOG: " + (dir / "zantor.log") + "\n");
    PosixPlatform posix;
    AreaFails h(posix, c.area, c.on_write, c.code);
    EXPECT_EQ(Run(h, dir), 255);
    std::string line = c.line;
    for (size_t at; (at = line.find("<D>")) != std::string::npos;) line.replace(at, 3, dir.str());
    EXPECT_NE(h.out.find(listing + line), std::string::npos) << h.out;
    // An area all of whose files were left out is not one the pass carried.
    EXPECT_NE(ReadFile(dir / "zantor.log").find(c.summary), std::string::npos)
        << ReadFile(dir / "zantor.log");
    EXPECT_EQ(FilesPerMessage(dir), c.files);
    for (size_t i = 0; i < messages_.size(); ++i) {
      if (c.files[i] == 0) {
        EXPECT_TRUE(Unmarked(dir, i)) << "message " << i;
      }
    }
    EXPECT_FALSE(Exists(dir / "ZANTOR.OUT"));
    EXPECT_FALSE(Exists(dir / "DEAD.NET"));
    auto counts = ExportCounts(ReadFile(dir / "ZANTOR.DAT"));
    EXPECT_EQ(counts["ECHO"], c.echo);
    EXPECT_EQ(counts["Mail"], c.mail);

    ExportHarness again(posix);
    EXPECT_EQ(Run(again, dir), 0) << again.out;
    EXPECT_EQ(FilesPerMessage(dir), (std::vector<int>{1, 1, 1}));
    EXPECT_EQ(ReadFile(dir / "s7.NET"), "");
    counts = ExportCounts(ReadFile(dir / "ZANTOR.DAT"));
    EXPECT_EQ(counts["ECHO"], (std::pair<int32_t, int32_t>{2, 36}));
    EXPECT_EQ(counts["Mail"], (std::pair<int32_t, int32_t>{1, 18}));
  }
}

// A run stopped after the files of a batch were written, before its
// record (here: the record cannot be made): no temporary and
// no record stay behind, every message stays unmarked (the mail with no
// FidoNet address too: its answer comes after the batch), and the next run
// exports each once.
TEST_F(ExportFaultTest, StopBeforeTheRecordLeavesNoTemporary) {
  struct RecordFails : ExportHarness {
    using ExportHarness::ExportHarness;
    std::unique_ptr<File> Open(const std::string& path, OpenMode mode) override {
      if (EndsWith(path, "ZANTOR.OU$") && mode == OpenMode::kCreateNew) return nullptr;
      return ExportHarness::Open(path, mode);
    }
  };
  TempDir dir;
  Prepare(dir);
  WriteFile(dir / "s7.NET", ReadFile(dir / "s7.NET") + Mail("BOB FIDO", "Plain", "p\r\n"));
  PosixPlatform posix;
  RecordFails h(posix);
  EXPECT_EQ(Run(h, dir), 255);
  EXPECT_NE(h.out.find("Can't write to " + (dir / "ZANTOR.OU$")), std::string::npos) << h.out;
  EXPECT_FALSE(Exists(dir / "P1.NET"));
  EXPECT_EQ(FilesPerMessage(dir), (std::vector<int>{0, 0, 0}));
  for (size_t i = 0; i < messages_.size(); ++i) EXPECT_TRUE(Unmarked(dir, i)) << "message " << i;
  EXPECT_FALSE(Exists(dir / "ZANTOR.OUT"));
  EXPECT_FALSE(Exists(dir / "ZANTOR.OU$"));

  ExportHarness again(posix);
  EXPECT_EQ(Run(again, dir), 0) << again.out;
  EXPECT_EQ(FilesPerMessage(dir), (std::vector<int>{1, 1, 1}));
  EXPECT_EQ(ReadFile(dir / "s7.NET"), "");
}

// A packet that is there but will not open (permissions, a failing disk)
// stops the run and is kept whole; it is never deleted unread.
TEST_F(ExportFaultTest, PacketThatWillNotOpenIsKept) {
  TempDir dir;
  Prepare(dir);
  const std::string packet = ReadFile(dir / "s7.NET");
  PosixPlatform posix;
  struct PacketWillNotOpen : ExportHarness {
    using ExportHarness::ExportHarness;
    std::unique_ptr<File> Open(const std::string& path, OpenMode mode) override {
      if (path.size() >= 6 && path.compare(path.size() - 6, 6, "s7.NET") == 0) return nullptr;
      return ExportHarness::Open(path, mode);
    }
  } h(posix);
  EXPECT_EQ(Run(h, dir), 255);
  const std::string message = "Error opening file " + (dir / "s7.NET") + "\n";
  ASSERT_GE(h.out.size(), message.size());
  EXPECT_EQ(h.out.substr(h.out.size() - message.size()), message) << h.out;
  EXPECT_EQ(ReadFile(dir / "s7.NET"), packet);
  EXPECT_EQ(FilesPerMessage(dir), (std::vector<int>{0, 0, 0}));
  ExportHarness again(posix);
  ASSERT_EQ(Run(again, dir), 0) << again.out;
  EXPECT_EQ(FilesPerMessage(dir), (std::vector<int>{1, 1, 1}));
}

// A tosser writing the next number just before the gateway names its file:
// that file stays, and the gateway takes the next free number.
TEST_F(ExportFaultTest, NumberTakenMeanwhile) {
  for (bool unnamed : {false, true}) {
    SCOPED_TRACE(unnamed ? "unnamed files" : "temporary names");
    TempDir dir;
    Prepare(dir);
    PosixPlatform posix;
    ExportHarness h(posix);
    h.unnamed = unnamed;
    h.before_rename = [](const std::string& path) { WriteFile(path, "tosser"); };
    ASSERT_EQ(Run(h, dir), 0) << h.out;
    // Offered unnamed files or not, each file is renamed from its
    // temporary name: the rename is the proof of naming the recovery needs.
    EXPECT_EQ(h.links, 0);
    EXPECT_EQ(ListDir(dir / "echo"),
              (std::vector<std::string>{"5.MSG", "6.MSG", "7.MSG", "8.MSG"}));
    EXPECT_EQ(ReadFile(dir / "echo/6.MSG"), "tosser");
    EXPECT_EQ(ReadExported(dir / "echo/7.MSG"), messages_[0].file);
    EXPECT_EQ(ReadExported(dir / "echo/8.MSG"), messages_[2].file);
  }
}

// A batch larger than the files the process may hold open: each file is
// closed once written, under its temporary name, and every one is named in
// order.
TEST_F(ExportFaultTest, BatchBeyondTheUnnamedFilesHeldOpen) {
  TempDir dir;
  Prepare(dir);
  std::string packet;
  std::vector<std::string> expected = {"5.MSG"};
  for (int i = 0; i < 30; ++i) {
    packet += Post(12, "T" + std::to_string(i), "t\r\n");
    expected.push_back(std::to_string(6 + i) + ".MSG");
  }
  WriteFile(dir / "s7.NET", packet);
  struct rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  // 20 unnamed files at most; the hard limit too, or the platform raises
  // the soft one.
  const struct rlimit low = {40, 40};
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
  PosixPlatform posix;
  ExportHarness h(posix);
  h.unnamed = true;
  const int status = Run(h, dir);
  setrlimit(RLIMIT_NOFILE, &saved);  // fails unprivileged: the process ends with the test
  ASSERT_EQ(status, 0) << h.out;
  EXPECT_EQ(h.links, 0);
  std::vector<std::string> names = ListDir(dir / "echo");
  std::sort(names.begin(), names.end(),
            [](const std::string& a, const std::string& b) { return std::stoi(a) < std::stoi(b); });
  EXPECT_EQ(names, expected);
  for (int i = 0; i < 30; ++i) {
    const std::string title = "T" + std::to_string(i) + '\0';
    EXPECT_NE(ReadFile(dir / ("echo/" + expected[1 + i])).find(title), std::string::npos) << i;
  }
}

}  // namespace
}  // namespace zantor::test
