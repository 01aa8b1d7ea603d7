// Packets of a batch taking their names in the outbound: a name another
// program took meanwhile gives the packet another, the records saying so
// before the rename, and the other program's file is left as it is.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/run.h"
#include "formats/flow_file.h"
#include "platform/forwarding_platform.h"
#include "tests/doubles/memory_platform.h"
#include "tests/support/export_fixtures.h"

namespace zantor::test {
namespace {

// Makes a file at the name of the first packet right before its rename,
// and keeps the intent record as it stands at each packet's rename.
class TakesTheName : public ForwardingPlatform {
 public:
  TakesTheName(MemoryPlatform& mem) : ForwardingPlatform(mem), mem_(mem) {}
  RenameResult RenameNoReplace(const std::string& from, const std::string& to) override {
    if (from.size() > 11 && from.compare(from.size() - 11, 11, ".ZANTOR.PK$") == 0) {
      if (taken.empty()) {
        taken = to;
        mem_.AddFile(to, "someone's");
      }
      records.push_back(mem_.FileBytes("/data/ZANTOR.OUT") + mem_.FileBytes("/data/ZANTOR.FLW"));
    }
    return ForwardingPlatform::RenameNoReplace(from, to);
  }
  std::string taken;
  std::vector<std::string> records;

 private:
  MemoryPlatform& mem_;
};

TEST(PacketBatch, ANameTakenMeanwhileGivesThePacketAnother) {
  MemoryPlatform mem;
  mem.AddDir("/data/out");
  mem.AddFile("/data/FIDO.NET",
              ExportConfig({"OUTBOUND: /data/out", "UPLINK: 1:100/1", "SUB: 12 1 - WWIV_ECHO Y"}));
  mem.AddFile("/data/BBSDATA.NET", ExportNodeList());
  mem.AddFile("/data/s7.NET", Post(12, "Hello", "Hi all\r\n"));
  TakesTheName sys(mem);
  ASSERT_EQ(RunMain(sys, {"zantor", "/data", "/F"}), 0) << mem.Console();
  ASSERT_FALSE(sys.taken.empty());
  EXPECT_EQ(mem.FileBytes(sys.taken), "someone's");
  std::vector<std::string> packets;
  for (const std::string& f : mem.ListFiles()) {
    if (IsPacketFileName(f) && f != sys.taken) packets.push_back(f);
  }
  ASSERT_EQ(packets.size(), 1u);
  EXPECT_EQ(mem.FileBytes("/data/out/00640001.flo"), "^" + packets[0] + "\n");
  // Tried twice: first under the name taken, then, the records naming the
  // new one on disk, under that.
  ASSERT_EQ(sys.records.size(), 2u);
  // (The temporary keeps its name, which begins with the name taken.)
  const auto names = [](const std::string& record, const std::string& name) {
    return record.find(" " + name + "\n") != std::string::npos;
  };
  EXPECT_TRUE(names(sys.records[0], sys.taken));
  EXPECT_FALSE(names(sys.records[1], sys.taken));
  EXPECT_TRUE(names(sys.records[1], packets[0]));
  EXPECT_EQ(mem.FileBytes("/data/s7.NET"), "");
}

}  // namespace
}  // namespace zantor::test
