// zantor-dump FIDO.NET shows what the outbound holds for the uplink: its
// flow files with the packets they list, its busy file, and the lines the
// gateway still owes the flow file.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/dump/dump_helpers.h"
#include "tests/support/export_fixtures.h"
#include "tests/support/support.h"

namespace zantor::test {
namespace {

// Two runs build the outbound: the first lists its packet in the flow file, the second meets a
// busy file and leaves its line owed. The name 00640001 is 1:100/1 in hex: net 100 is 0064, node 1
// is 0001.
TEST(DumpOutbound, FlowFilesPacketsBusyFileAndOwedLines) {
  TempDir dir;
  std::filesystem::create_directories(dir / "out");
  WriteFile(dir / "BBSDATA.NET", ExportNodeList());
  WriteFile(dir / "FIDO.NET", ExportConfig({"OUTBOUND: " + (dir / "out"), "UPLINK: 1:100/1",
                                            "MAILER_WAIT: 0", "SUB: 12 1 - WWIV_ECHO Y"}));
  WriteFile(dir / "s7.NET", Post(12, "One", "one\r\n"));
  // The first packet listed, the second left owed by a mailer in session.
  ASSERT_EQ(RunZantor({dir.str(), "/F"}).status, 0);
  const std::string out = dir / "out";
  std::vector<std::string> first = ListDir(out);
  ASSERT_EQ(first.size(), 2u);
  // Index 1 is the packet only because 00640001.flo comes before it in what ListDir returns.
  const std::string listed = first[1];
  WriteFile(dir / "s7.NET", Post(12, "Two", "two\r\n"));
  // Must be in place before the second run: that run still writes its packet, but the flow file is
  // held, so the dump below shows it with 1 line.
  WriteFile(dir / "out/00640001.bsy", "binkd 77\n");
  ASSERT_EQ(RunZantor({dir.str(), "/F"}).status, 0);
  std::string owed;
  for (const std::string& name : ListDir(out)) {
    // The length test comes first because compare(8, 4) throws on a name shorter than 8
    // characters.
    if (name.size() == 12 && name.compare(8, 4, ".pkt") == 0 && name != listed) owed = name;
  }
  ASSERT_FALSE(owed.empty());
  WriteFile(dir / "out/00640001.hlo", "#" + out + "/gone.txt\n");

  const ProgramResult text = RunDump({"FIDO.NET"}, dir.str());
  const size_t at = text.out.find("\nThe outbound");
  ASSERT_NE(at, std::string::npos) << text.out;
  const std::string size = std::to_string(ReadFile(out + "/" + listed).size());
  // Cutting at the next heading keeps the rest of the dump out of the comparison. The packet's
  // name and size are read back from the folder, since the run chooses them.
  EXPECT_EQ(text.out.substr(at, text.out.find("\nRejected lines") - at),
            "\nThe outbound for the uplink 1:100/1:\n  " + out + "\n    " + out +
                "/00640001.flo: 1 lines\n      ^" + out + "/" + listed +
                "  delete after sending, " + size + " bytes, 1 messages\n    " + out +
                "/00640001.hlo: 1 lines\n      #" + out +
                "/gone.txt  truncate after sending, not there\n    " + out +
                "/00640001.bsy: held by another program (binkd 77)\n" +
                "  1 flow-file lines owed (" + (dir / "ZANTOR.FLW") + ")\n    " + out + "/" + owed +
                ": listed, unless the flow file lists it already\n");

  const nlohmann::ordered_json json =
      nlohmann::ordered_json::parse(RunDump({"--json", "FIDO.NET"}, dir.str()).out);
  const auto& folder = json["outbound"]["folders"][0];
  EXPECT_EQ(folder["busy_file"]["holder"], "another program");
  EXPECT_EQ(folder["flow_files"].size(), 2u);
  EXPECT_EQ(json["outbound"]["owed"]["lines"].size(), 1u);
}

// ZANTOR.FLW on its own: each line owed, or where a damaged one breaks.
TEST(DumpOutbound, RecordOfOwedLines) {
  TempDir dir;
  const std::string packet = dir / "00000001.pkt";
  WriteFile(packet, "ab");
  // Each entry gives the packet's size and CRC-32, then its path and the flow file's, each after
  // its length: "ab" is 2 bytes with CRC-32 0x9E83486D, and /x.flo is 6 characters. The second
  // entry's checksum 0 does not fit a packet at /p, so its line is dropped.
  const std::string record = "ZANTOR FLOW LINES 1\nLINE 2 " + std::to_string(0x9E83486D) + "\n" +
                             std::to_string(packet.size()) + " " + packet + "\n6 /x.flo\n" +
                             "LINE 2 0\n2 /p\n6 /x.flo\n";
  WriteFile(dir / "ZANTOR.FLW", WithEnd(record, 2));
  ProgramResult r = RunDump({dir / "ZANTOR.FLW"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, (dir / "ZANTOR.FLW") + ": Zantor flow-file lines owed, " +
                       std::to_string(WithEnd(record, 2).size()) + " bytes, 2 lines\n" +
                       "  flow file /x.flo\n    " + packet +
                       ": listed, unless the flow file lists it already\n" +
                       "  flow file /x.flo\n    /p: dropped: the packet at that name is not the " +
                       "one written\n");
  // Without the closing line the entries still read, and the break is where that line should
  // begin, at the record's full length.
  WriteFile(dir / "ZANTOR.FLW", record);
  r = RunDump({dir / "ZANTOR.FLW"});
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(r.out.find("*** breaks at offset " + std::to_string(record.size())), std::string::npos)
      << r.out;
}

}  // namespace
}  // namespace zantor::test
