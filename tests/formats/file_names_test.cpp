// The names of the data path's files, built and told back.
#include "formats/file_names.h"

#include <gtest/gtest.h>

namespace zantor {
namespace {

TEST(FileNamesTest, BuiltNames) {
  EXPECT_EQ(InDataPath("/bbs/data", kJournalFile), "/bbs/data/ZANTOR.JNL");
  EXPECT_EQ(InboundPacketPath("/bbs/data", 10), "/bbs/data/P10.NET");
  EXPECT_EQ(OutboundPacketPath("/bbs/data", 2), "/bbs/data/s2.NET");
  EXPECT_EQ(AsidePacketPath("/bbs/data", 2, 0), "/bbs/data/s2.BAD");
  EXPECT_EQ(AsidePacketPath("/bbs/data", 2, 7), "/bbs/data/s2.B07");
  const std::vector<std::string> all = InboundPacketPaths("d");
  ASSERT_EQ(all.size(), 10u);
  EXPECT_EQ(all.front(), "d/P1.NET");
  EXPECT_EQ(all.back(), "d/P10.NET");
}

TEST(FileNamesTest, KindOfAName) {
  const struct {
    const char* name;
    DataFileKind kind;
  } cases[] = {
      {"/bbs/data/FIDO.NET", DataFileKind::kConfig},
      {"bbsdata.net", DataFileKind::kNodeList},
      {"P1.NET", DataFileKind::kInboundPacket},
      {"p10.net", DataFileKind::kInboundPacket},
      {"PX.NET", DataFileKind::kUnknown},
      {"P.NET", DataFileKind::kUnknown},
      {"s2.NET", DataFileKind::kOutboundPacket},
      {"S12.net", DataFileKind::kOutboundPacket},
      {"s2.BAD", DataFileKind::kAsidePacket},
      {"s2.b07", DataFileKind::kAsidePacket},
      {"s2.B7", DataFileKind::kUnknown},
      {"dead.net", DataFileKind::kDeadLetters},
      {"ZANTOR.DAT", DataFileKind::kStats},
      {"ZANTOR.RP$", DataFileKind::kTempReport},
      {"zantor.pkt", DataFileKind::kTempPacket},
      {"ZANTOR.JNL", DataFileKind::kJournal},
      {"ZANTOR.OUT", DataFileKind::kIntent},
      {"ZANTOR.DNT", DataFileKind::kDeadRecord},
      {"zantor.dn$", DataFileKind::kTempDeadRecord},
      {"C:\\BBS\\ZANTOR.LCK", DataFileKind::kLock},
      {"/fido/echo/12.msg", DataFileKind::kMessage},
      {"/fido/echo/12.MSG.ZANTOR.EX$", DataFileKind::kExportTemp},
      {"/fido/echo/ZANTOR.EX$", DataFileKind::kExportTemp},
      {"/fido/echo/12.MSG.ZANTOR.ST$", DataFileKind::kStampTemp},
      {"README", DataFileKind::kUnknown},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(KindOfDataFile(c.name), c.kind);
  }
}

}  // namespace
}  // namespace zantor
