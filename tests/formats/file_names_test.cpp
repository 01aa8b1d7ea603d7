// The names of the data path's files, built and told back.
#include "formats/file_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/doubles/memory_platform.h"

namespace zantor {
namespace {

// Builds the paths of the data files, works out which case new names should have and tells a
// file's kind from its name. CaseOfDataPath looks at a directory and yields the NameCase that the
// path builders take, and KindOfDataFile recognizes names in either case. Only the directory check
// needs a platform; the builders and the classifier work on text alone.
TEST(FileNamesTest, BuiltNamesInEitherCase) {
  const struct {
    NameCase names;
    const char *journal, *inbound, *outbound, *bad, *aside;
  } cases[] = {
      {NameCase::kUpper, "/bbs/data/ZANTOR.JNL", "/bbs/data/P10.NET", "/bbs/data/s2.NET",
       "/bbs/data/s2.BAD", "/bbs/data/s2.B07"},
      {NameCase::kLower, "/bbs/data/zantor.jnl", "/bbs/data/p10.net", "/bbs/data/s2.net",
       "/bbs/data/s2.bad", "/bbs/data/s2.b07"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.journal);
    // The data path itself is never changed, whatever its case.
    EXPECT_EQ(InDataPath("/bbs/data", kJournalFile, c.names), c.journal);
    EXPECT_EQ(InboundPacketPath("/bbs/data", 10, c.names), c.inbound);
    // The leading s stays lower case even under kUpper, where only the extension changes. The
    // inbound name changes as a whole, from P10.NET to p10.net.
    EXPECT_EQ(OutboundPacketPath("/bbs/data", 2, c.names), c.outbound);
    // Number 0 stands for the plain BAD extension. Other numbers are written with two digits, so 7
    // gives B07.
    EXPECT_EQ(AsidePacketPath("/bbs/data", 2, 0, c.names), c.bad);
    EXPECT_EQ(AsidePacketPath("/bbs/data", 2, 7, c.names), c.aside);
  }
  EXPECT_EQ(InDataPath("/BBS/Data", kAsideTemp, NameCase::kLower), "/BBS/Data/zantor.ba$");
  const std::vector<std::string> all = InboundPacketPaths("d", NameCase::kUpper);
  ASSERT_EQ(all.size(), 10u);
  EXPECT_EQ(all.front(), "d/P1.NET");
  // The list runs in numeric order. Sorted as text, P10.NET would come right after P1.NET and
  // P9.NET would be last.
  EXPECT_EQ(all.back(), "d/P10.NET");
  EXPECT_EQ(InboundPacketPaths("d", NameCase::kLower).back(), "d/p10.net");
}

// What the WWIV files of a data path make of the case of its new names.
TEST(FileNamesTest, CaseOfTheDataPath) {
  const struct {
    std::vector<std::string> files;
    NameCase names;
  } cases[] = {
      {{"BBSDATA.NET", "s2.NET"}, NameCase::kUpper},
      {{"bbsdata.net", "s2.net"}, NameCase::kLower},
      {{"bbsdata.net"}, NameCase::kLower},
      // The node list decides over the packets.
      {{"bbsdata.net", "S2.NET"}, NameCase::kLower},
      {{"BBSDATA.NET", "s2.net"}, NameCase::kUpper},
      {{"BbsData.Net"}, NameCase::kUpper},
      // Both spellings: the node list the platform opens, BBSDATA.NET.
      {{"BBSDATA.NET", "bbsdata.net"}, NameCase::kUpper},
      // No node list: the outbound packets of any node, all lower case.
      {{"s2.net", "s17.net"}, NameCase::kLower},
      {{"s2.net", "s17.NET"}, NameCase::kUpper},
      {{"s2.NET"}, NameCase::kUpper},
      // The gateway's own files and the inbound packets say nothing.
      {{"p1.net", "zantor.dat", "fido.net", "dead.net"}, NameCase::kUpper},
      // With neither node list nor packet, WWIV's other network files.
      {{"callout.net", "connect.net", "FIDO.NET", "ZANTOR.DAT"}, NameCase::kLower},
      {{"callout.net", "CONNECT.NET"}, NameCase::kUpper},
      {{"CALLOUT.NET"}, NameCase::kUpper},
      {{"s2.NET", "callout.net"}, NameCase::kUpper},
      {{}, NameCase::kUpper},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.files));
    MemoryPlatform sys;
    sys.AddDir("/bbs");
    for (const std::string& name : c.files) sys.AddFile("/bbs/" + name, "x");
    EXPECT_EQ(CaseOfDataPath(sys, "/bbs"), c.names);
  }
  MemoryPlatform none;
  EXPECT_EQ(CaseOfDataPath(none, "/missing"), NameCase::kUpper);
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
      {"zantor.dup", DataFileKind::kDupeRing},
      {"ZANTOR.DU$", DataFileKind::kTempDupeRing},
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
