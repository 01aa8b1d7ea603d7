// Export batches and their recovery: one flush per batch of files, and a
// batch left between naming its files and marking their messages settled by
// the next run, each file the intent record names marked, removed or left as
// it is, by what is there.
#include <gtest/gtest.h>

#include "core/run_state.h"
#include "driver/run.h"
#include "export/export.h"
#include "export/msg_writer.h"
#include "formats/checksum.h"
#include "platform/forwarding_platform.h"
#include "tests/doubles/memory_platform.h"
#include "tests/support/export_fixtures.h"

namespace zantor::test {
namespace {

const std::string kPacket = "/data/s7.NET";
const std::string kName = "/data/echo/2.MSG";
const std::string kTemp = "/data/echo/2.MSG.ZANTOR.EX$";

uint32_t HeaderCrc(std::string header) {
  header[8] = header[9] = 0;
  return Crc32(header.data(), 24);
}

std::string Path(const std::string& p) {
  return std::to_string(p.size()) + " " + p + "\n";
}

// The record as its documented format has it, for one file `image` of the
// message whose header is `header`, at offset `offset`.
std::string Record(const std::string& header, size_t offset, const std::string& image) {
  return test::WithEnd(
      "ZANTOR EXPORT INTENT 1\nPACKET " + Path(kPacket) + "FILE " + std::to_string(offset) + " " +
          std::to_string(HeaderCrc(header)) + " " + std::to_string(image.size()) + " " +
          std::to_string(Crc32(image.data(), image.size())) + "\n" + Path(kTemp) + Path(kName),
      1);
}

std::string Marked(std::string packet, size_t offset) {
  packet[offset + 8] = packet[offset + 9] = '\xFF';
  return packet;
}

TEST(ExportRecovery, EachNamedFileMarkedRemovedOrLeftByWhatIsThere) {
  const std::string first = Post(12, "One", "Body one\r\n"), second = Post(12, "Two", "Two\r\n");
  const std::string packet = first + second;
  const size_t at = first.size();
  const std::string image = std::string(190, 'h') + "Text of the file\r\n" + std::string("\0", 1);
  const std::string found = "Export of an earlier run finished: ";
  const std::string& whole = image;
  const std::string torn = image.substr(0, 100), longer = image + "x";
  std::string changed = image;
  changed[195] = 'X';
  struct Row {
    const char* what;
    bool temp;
    std::string name;  // "" absent
    std::string packet;
    std::string header;
    std::string name_after;
    std::string packet_after;
    std::string line;
  };
  const std::string h2 = second.substr(0, 24), h1 = first.substr(0, 24);
  const std::string marked = found + "1 marked in " + kPacket + ", 0 torn files removed\n";
  const std::string removed = found + "0 marked in " + kPacket + ", 1 torn files removed\n";
  const Row rows[] = {
      {"not named", true, "", packet, h2, "", packet, ""},
      {"named and whole", false, whole, packet, h2, whole, Marked(packet, at), marked},
      {"marked already", false, whole, Marked(packet, at), h2, whole, Marked(packet, at), ""},
      {"named, torn short", false, torn, packet, h2, "", packet, removed},
      {"named, bytes not those written", false, changed, packet, h2, "", packet, removed},
      // Removed, its message could not be exported again: the file stays.
      {"torn, its message marked", false, torn, Marked(packet, at), h2, torn, Marked(packet, at),
       ""},
      {"torn, the packet emptied", false, torn, "", h2, torn, "", ""},
      {"longer: not the gateway's", false, longer, packet, h2, longer, packet, ""},
      {"another message at the offset", false, whole, packet, h1, whole, packet, ""},
      {"neither there", false, "", packet, h2, "", packet, ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    MemoryPlatform sys;
    sys.AddDir("/data/echo");
    sys.AddFile(kPacket, r.packet);
    if (r.temp) sys.AddFile(kTemp, image);
    if (!r.name.empty()) sys.AddFile(kName, r.name);
    sys.AddFile("/data/ZANTOR.OUT", Record(r.header, at, image));
    RunState rs(sys);
    RecoverExport(rs, "/data");
    EXPECT_EQ(sys.FileBytes(kPacket), r.packet_after);
    EXPECT_EQ(sys.HasFile(kName), !r.name_after.empty());
    EXPECT_EQ(sys.FileBytes(kName), r.name_after);
    EXPECT_FALSE(sys.HasFile(kTemp));
    EXPECT_FALSE(sys.HasFile("/data/ZANTOR.OUT"));
    EXPECT_EQ(sys.Console(), r.line);
  }
}

// A record cut short was never flushed, so none of its files was named:
// it goes, and nothing else is touched.
TEST(ExportRecovery, RecordNotWholeTouchesNothing) {
  const std::string packet = Post(12, "One", "Body one\r\n");
  const std::string image = std::string(190, 'h') + "Text\r\n" + std::string("\0", 1);
  const std::string record = Record(packet.substr(0, 24), 0, image);
  for (size_t cut = 0; cut < record.size(); ++cut) {
    SCOPED_TRACE(cut);
    MemoryPlatform sys;
    sys.AddDir("/data/echo");
    sys.AddFile(kPacket, packet);
    sys.AddFile(kName, image.substr(0, 50));
    sys.AddFile("/data/ZANTOR.OUT", record.substr(0, cut));
    RunState rs(sys);
    RecoverExport(rs, "/data");
    EXPECT_EQ(sys.ListFiles(), (std::vector<std::string>{kName, kPacket}));
    EXPECT_EQ(sys.FileBytes(kPacket), packet);
  }
}

// Counts the flushes of whole file systems.
class FlushCounter : public ForwardingPlatform {
 public:
  using ForwardingPlatform::ForwardingPlatform;
  FlushResult SyncFileSystems(const std::vector<std::string>& dirs) override {
    ++flushes;
    return ForwardingPlatform::SyncFileSystems(dirs);
  }
  int flushes = 0;
};

// The flushes of an export pass over `areas` areas of `per_area` posts each.
int FlushesToExport(int areas, int per_area) {
  MemoryPlatform mem;
  std::vector<std::string> lines;
  std::string packet;
  for (int a = 0; a < areas; ++a) {
    const std::string dir = "/data/echo" + std::to_string(a);
    mem.AddDir(dir);
    lines.push_back("SUB: " + std::to_string(20 + a) + " 1 " + dir + " ECHO" + std::to_string(a) +
                    " Y");
    for (int m = 0; m < per_area; ++m) packet += Post(static_cast<uint16_t>(20 + a), "T", "b\r\n");
  }
  mem.AddFile("/data/FIDO.NET", ExportConfig(lines));
  mem.AddFile("/data/BBSDATA.NET", ExportNodeList());
  mem.AddFile("/data/s7.NET", packet);
  FlushCounter sys(mem);
  EXPECT_EQ(RunMain(sys, {"zantor", "/data", "/F"}), 0) << mem.Console();
  // Every message a file, beside FIDO.NET, BBSDATA.NET, ZANTOR.DAT, the
  // MSGID serials, the lock and the emptied packet.
  EXPECT_EQ(mem.ListFiles().size(), 6u + static_cast<size_t>(areas * per_area));
  EXPECT_EQ(mem.FileBytes("/data/s7.NET"), "");
  return sys.flushes;
}

// One flush makes a batch's files durable and, when they go to several
// areas, one more their names, however many areas; a large pass flushes
// once or twice per batch (the second batch here goes to one area: the
// last area's files are the ones beyond the batch).
TEST(ExportBatches, OneFlushPerBatchOfAnyAreas) {
  EXPECT_EQ(FlushesToExport(2, 1), FlushesToExport(12, 3));
  EXPECT_EQ(FlushesToExport(1, 1) + 1, FlushesToExport(2, 1));
  constexpr int kPerArea = 1500;
  constexpr int kAreas = static_cast<int>(MsgFileWriter::kBatchFiles / kPerArea) + 1;
  EXPECT_EQ(FlushesToExport(2, 1) + FlushesToExport(1, 1), FlushesToExport(kAreas, kPerArea));
}

}  // namespace
}  // namespace zantor::test
