// Export batches and their recovery: one flush per batch of files, and a
// batch left between naming its files and marking their messages settled by
// the next run, each message the intent record names marked by what is
// there, and no named file touched.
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
// message `message` (header and text), at offset `offset`.
std::string Record(const std::string& message, size_t offset, const std::string& image) {
  const std::string text = message.substr(24);
  return test::WithEnd("ZANTOR EXPORT INTENT 2\nPACKET " + Path(kPacket) + "FILE " +
                           std::to_string(offset) + " " + std::to_string(HeaderCrc(message)) + " " +
                           std::to_string(Crc32(text.data(), text.size())) + " " +
                           std::to_string(image.size()) + " " +
                           std::to_string(Crc32(image.data(), image.size())) + "\n" + Path(kTemp) +
                           Path(kName),
                       1);
}

std::string Marked(std::string packet, size_t offset) {
  packet[offset + 8] = packet[offset + 9] = '\xFF';
  return packet;
}

// A temporary gone was named: its message is marked, whatever is at the
// name now, and the file there is never touched. Only the file written is
// the gateway's; a file cut short, changed or longer at the name is another
// program's (a tosser that sent the gateway's and gave the number to an
// incoming message, or that marked it sent), and the gateway's was taken. A
// message is known by its header and its text: one appended since at the
// same offset with the same header is not the one the record names.
TEST(ExportRecovery, EachNamedMessageMarkedAndNoNamedFileTouched) {
  const std::string first = Post(12, "One", "Body one\r\n"), second = Post(12, "Two", "Two\r\n");
  const std::string packet = first + second;
  const size_t at = first.size();
  std::string look_alike = second;  // same header, same length, another text
  look_alike[look_alike.size() - 3] = 'X';
  const std::string image = std::string(190, 'h') + "Text of the file\r\n" + std::string("\0", 1);
  const std::string& whole = image;
  const std::string torn = image.substr(0, 100), longer = image + "x";
  std::string changed = image;
  changed[195] = 'X';
  struct Row {
    const char* what;
    bool temp;
    std::string name;  // "" absent
    std::string packet;
    std::string message;  // the one the record names
    std::string packet_after;
    bool marked;
  };
  const Row rows[] = {
      {"not named", true, "", packet, second, packet, false},
      {"named and whole", false, whole, packet, second, Marked(packet, at), true},
      {"marked already", false, whole, Marked(packet, at), second, Marked(packet, at), false},
      {"sent and deleted", false, "", packet, second, Marked(packet, at), true},
      {"another file, shorter", false, torn, packet, second, Marked(packet, at), true},
      {"another file, as long", false, changed, packet, second, Marked(packet, at), true},
      {"another file, longer", false, longer, packet, second, Marked(packet, at), true},
      {"another file, its message marked", false, torn, Marked(packet, at), second,
       Marked(packet, at), false},
      {"the packet emptied", false, torn, "", second, "", false},
      {"another header at the offset", false, whole, packet, first, packet, false},
      {"another text after the same header", false, whole, first + look_alike, second,
       first + look_alike, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    MemoryPlatform sys;
    sys.AddDir("/data/echo");
    sys.AddFile(kPacket, r.packet);
    if (r.temp) sys.AddFile(kTemp, image);
    if (!r.name.empty()) sys.AddFile(kName, r.name);
    sys.AddFile("/data/ZANTOR.OUT", Record(r.message, at, image));
    RunState rs(sys);
    rs.data_path = "/data";
    RecoverExport(rs);
    EXPECT_EQ(sys.FileBytes(kPacket), r.packet_after);
    EXPECT_EQ(sys.HasFile(kName), !r.name.empty());
    EXPECT_EQ(sys.FileBytes(kName), r.name);
    EXPECT_FALSE(sys.HasFile(kTemp));
    EXPECT_FALSE(sys.HasFile("/data/ZANTOR.OUT"));
    EXPECT_EQ(sys.Console(),
              r.marked ? "Export of an earlier run finished: 1 marked in " + kPacket + "\n" : "");
    EXPECT_FALSE(rs.run_failed);
  }
}

// The record is only ever renamed into place whole: one there that does not
// decode (cut at any byte, a bit flipped anywhere, bytes after its END
// line, the version before) is kept with one line, and nothing it names is
// touched.
TEST(ExportRecovery, RecordThatDoesNotDecodeIsKeptAndTouchesNothing) {
  const std::string packet = Post(12, "One", "Body one\r\n");
  const std::string image = std::string(190, 'h') + "Text\r\n" + std::string("\0", 1);
  const std::string record = Record(packet, 0, image);
  std::vector<std::string> damaged;
  for (size_t cut = 0; cut < record.size(); ++cut) damaged.push_back(record.substr(0, cut));
  for (size_t i = 0; i < record.size(); ++i) {
    for (int bit = 0; bit < 8; ++bit) {
      damaged.push_back(record);
      damaged.back()[i] = static_cast<char>(record[i] ^ (1 << bit));
    }
  }
  for (const char* tail : {"NAMING\n", "N", "\n", "END 1 0\n"}) damaged.push_back(record + tail);
  std::string earlier = record;
  earlier.replace(0, 22, "ZANTOR EXPORT INTENT 1");
  damaged.push_back(earlier);
  for (const std::string& bytes : damaged) {
    SCOPED_TRACE(bytes);
    MemoryPlatform sys;
    sys.AddDir("/data/echo");
    sys.AddFile(kPacket, packet);
    sys.AddFile(kName, image);
    sys.AddFile("/data/ZANTOR.OUT", bytes);
    RunState rs(sys);
    rs.data_path = "/data";
    RecoverExport(rs);
    EXPECT_EQ(sys.ListFiles(), (std::vector<std::string>{"/data/ZANTOR.OUT", kName, kPacket}));
    EXPECT_EQ(sys.FileBytes("/data/ZANTOR.OUT"), bytes);
    EXPECT_EQ(sys.FileBytes(kPacket), packet);
    EXPECT_EQ(sys.Console(),
              "/data/ZANTOR.OUT does not decode: kept, and the pass that needs it not run; "
              "zantor-dump /data/ZANTOR.OUT shows it\n");
    EXPECT_TRUE(rs.run_failed);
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
