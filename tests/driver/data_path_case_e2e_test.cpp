// A data path kept in lower case, as WWIV 5 keeps it (bbsdata.net,
// s7.net): a full run of the built gateway makes every file of its own
// there in lower case too, and finds the files already there in any case.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "formats/post_dates_record.h"
#include "tests/support/export_fixtures.h"
#include "tests/support/import_fixtures.h"
#include "tests/support/support.h"

namespace zantor::test {
namespace {

constexpr const char* kFidoDate = "01 Jan 90  00:00:00";
constexpr uint32_t kFidoDateSent = 631170000;  // kFidoDate in New York

uint32_t U32At(const std::string& s, size_t at) {
  uint32_t v = 0;
  for (size_t i = 4; i-- > 0;) v = v << 8 | static_cast<uint8_t>(s.at(at + i));
  return v;
}

StoredMsg FidoPost(const std::string& text) {
  StoredMsg m;
  m.from = "Ken Wood";
  m.subject = "Modems";
  m.date = kFidoDate;
  m.text = text;
  return m;
}

class DataPathCase : public ::testing::Test {
 protected:
  std::string Area(const std::string& name) {
    std::filesystem::create_directories(dir_ / name);
    return dir_ / name;
  }
  std::string Data(const std::string& name) const { return data_ + "/" + name; }

  TempDir dir_;
  std::string data_ = dir_ / "bbs";
};

TEST_F(DataPathCase, LowerCaseDataPathGetsLowerCaseNames) {
  std::filesystem::create_directories(data_);
  WriteFile(Data("fido.net"), ExportConfig({"SUB: 12 1 " + Area("echo") + " ECHO Y", "POSTS: NAME",
                                            "SUB: WWIVCHT 1 " + Area("chat") + " WWIVCHT N",
                                            "MAIL: " + Area("netmail")}));
  WriteFile(Data("bbsdata.net"), ExportNodeList());
  const std::string echo_post = FidoPost("Hi there\r").Build();
  const std::string chat_post = FidoPost("Chat\r").Build();
  WriteFile(dir_ / "echo/1.msg", echo_post);
  WriteFile(dir_ / "chat/1.msg", chat_post);
  // A post, a mail, a mail with no address (answered), a post of no area
  // (kept in dead.net) and a rest that is no whole message (kept aside).
  std::vector<std::string> outbound = {Post(12, "Hello", "Hi all\r\n"),
                                       Mail("john smith of 1:2/3", "Lunch", "See you\r\n"),
                                       Mail("JOE", "Plain", "x\r\n"), Post(99, "Lost", "l\r\n")};
  const std::string cut = Post(12, "B", "bbbbbbbbbb\r\n").substr(0, 10);
  std::string packet;
  for (const std::string& m : outbound) packet += m;
  WriteFile(Data("s7.net"), packet + cut);

  const uint32_t t0 = static_cast<uint32_t>(std::time(nullptr));
  const RunResult r = RunZantor({data_});
  const uint32_t t1 = static_cast<uint32_t>(std::time(nullptr));
  EXPECT_EQ(r.status, 255);
  const std::string import_head = "Date       Time     Size  To            From\n" + kTildeLine;
  const size_t from = r.out.find("Running");
  ASSERT_NE(from, std::string::npos) << r.out;
  EXPECT_EQ(r.out.substr(from, r.out.find("Total time") - from),
            "Running Import then Export\n\n\nImporting...\nSub 12:\n" + import_head +
                "01 Jan 90  00:00:00    21 All           Ken Wood\n" + kTildeLine +
                "1 Messages, 21 Bytes\n\nSub WWIVCHT:\n" + import_head +
                "01 Jan 90  00:00:00    17 All           Ken Wood\n" + kTildeLine +
                "1 Messages, 17 Bytes\n\n"
                "Exporting...\nLoading bbsdata - 2 Entrys\nSub 12:\n" +
                kListingHead + "04 Mar 90  05:06:07    23 N1234 U5      All\n" + kTildeLine +
                "1 Messages, 23 Bytes\n\nMail:\n" + kListingHead +
                "04 Mar 90  05:06:07    24 N1234 U5      JOHN SMITH of 2/3\n"
                "04 Mar 90  05:06:07    18 N1234 U5      JOE of 0/0\n"
                "  no FidoNet address: not sent, returned to N1234 U5\n" +
                kTildeLine + "1 Messages, 24 Bytes\n\n1 Messages kept in " + Data("dead.net") +
                ", 0 dropped\n" + Data("s7.net") + ": the bytes from offset " +
                std::to_string(packet.size()) + " on are not whole messages; kept as " +
                Data("s7.bad") + "\n");

  // Every file the run made is named in lower case; the temporaries are gone.
  EXPECT_EQ(ListDir(data_), (std::vector<std::string>{
                                "bbsdata.net", "dead.net", "fido.net", "p1.net", "p2.net", "s7.bad",
                                "s7.net", "zantor.dat", "zantor.lck", "zantor.mid", "zantor.pst"}));
  // The import's packet: the post by number at the run's time, the post by
  // name at its FidoNet date.
  PacketMsg by_number;
  by_number.to_system = 1;
  by_number.from_system = 7;
  by_number.main_type = 5;
  by_number.minor_type = 12;
  by_number.text = WwivText("Modems", "Ken Wood", kFidoDate, "To: All\r\n\r\nHi there\r\n");
  PacketMsg by_name = by_number;
  by_name.main_type = 26;
  by_name.minor_type = 0;
  by_name.date_sent = kFidoDateSent;
  by_name.text = std::string("WWIVCHT\0", 8) +
                 WwivText("Modems", "Ken Wood", kFidoDate, "To: All\r\n\r\nChat\r\n");
  const std::string p1 = ReadFile(Data("p1.net"));
  ASSERT_GT(p1.size(), 24u);
  EXPECT_EQ(ZeroDates(p1.substr(0, by_number.Build().size()), t0, t1), by_number.Build());
  EXPECT_EQ(p1.substr(by_number.Build().size()), by_name.Build());
  // The answer to the mail without an address: the date line is the run's.
  const std::string p2 = ZeroDates(ReadFile(Data("p2.net")), t0, t1);
  const std::string head = std::string("Not sent: Plain\0Zantor 1.00\r\n", 29);
  ASSERT_GT(p2.size(), 24 + head.size() + 21);
  PacketMsg answer;
  answer.to_system = 1234;
  answer.to_user = 5;
  answer.from_system = 7;
  answer.main_type = 2;
  answer.text = head + p2.substr(24 + head.size(), 21) +
                "Your e-mail to JOE, \"Plain\", was not sent into FidoNet.\r\n\r\n"
                "It names no FidoNet address, and FidoNet cannot deliver mail without\r\n"
                "one. Address FidoNet mail as NAME OF zone:net/node, for instance\r\n"
                "SYSOP OF 1:100/5, and send it again.\r\n";
  EXPECT_EQ(p2, answer.Build());
  EXPECT_EQ(ReadFile(Data("dead.net")), outbound[3]);
  // The packet aside holds what the packet held, every message marked.
  std::string marked;
  for (std::string m : outbound) marked += m.replace(8, 2, "\xFF\xFF");
  EXPECT_EQ(ReadFile(Data("s7.bad")), marked + cut);
  EXPECT_TRUE(Exists(Data("s7.net")));
  EXPECT_EQ(ReadFile(Data("s7.net")), "");
  // The records: statistics of the three areas, the end of the MSGID
  // serials reserved, the send time of the post by name, and the lock.
  const std::string stats = ReadFile(Data("zantor.dat"));
  ASSERT_EQ(stats.size(), 4u + 3 * 60);
  EXPECT_GE(U32At(stats, 0), t0);  // a new counting period
  EXPECT_LE(U32At(stats, 0), t1);
  EXPECT_EQ(stats.substr(4), Bytes()
                                 .text("ECHO", 40)
                                 .u16(12)
                                 .u16(1)
                                 .u32(1)
                                 .u32(1)
                                 .u32(21)
                                 .u32(23)
                                 .text("WWIVCHT", 40)
                                 .u16(0)
                                 .u16(1)
                                 .u32(1)
                                 .u32(0)
                                 .u32(17)
                                 .u32(0)
                                 .text("Mail", 40)
                                 .u16(0)
                                 .u16(1)
                                 .u32(0)
                                 .u32(1)
                                 .u32(0)
                                 .u32(24)
                                 .str());
  // One block of 256 serials from the run's clock on.
  const std::string serials = ReadFile(Data("zantor.mid"));
  ASSERT_EQ(serials.size(), 12u);
  EXPECT_GE(U32At(serials, 4), t0 + 256);
  EXPECT_LE(U32At(serials, 4), t1 + 256);
  EXPECT_EQ(ReadFile(Data("zantor.pst")),
            EncodePostDates({{"WWIVCHT", static_cast<int32_t>(kFidoDateSent), 0xFA61047E}}));
  EXPECT_EQ(ReadFile(Data("zantor.lck")), "");

  // The areas: the imported files stamped, the exported ones beside them.
  EXPECT_EQ(ReadFile(dir_ / "echo/1.msg"), Stamped(echo_post, 1));
  EXPECT_EQ(ReadFile(dir_ / "chat/1.msg"), Stamped(chat_post, 1));
  EXPECT_EQ(ListDir(dir_ / "echo"), (std::vector<std::string>{"1.msg", "2.msg"}));
  EXPECT_EQ(ListDir(dir_ / "netmail"), (std::vector<std::string>{"2.msg"}));
  EXPECT_EQ(ReadExported(dir_ / "echo/2.msg"),
            ExportedMsg("N1234 U5", "All", "Hello", 0, 0, kPostAttribute,
                        Wwivgate("", 1234, 5) + kSysopNameLine + "Hi all\r" + PostEnd()));
  EXPECT_EQ(ReadExported(dir_ / "netmail/2.msg"),
            ExportedMsg("N1234 U5", "JOHN SMITH", "Lunch", 2, 3, kMailAttribute,
                        "\x01INTL 1:2/3 1:100/5\r\n" + Wwivgate("", 1234, 5) + kTestBbsOrigin +
                            kSysopNameLine + "See you\r"));
}

// The gateway's files of an earlier version, in upper case, are found and
// used in a data path that is lower case now: none is doubled in lower case.
TEST_F(DataPathCase, UpperCaseFilesOfALowerCaseDataPathAreUsed) {
  std::filesystem::create_directories(data_);
  WriteFile(Data("FIDO.NET"), ExportConfig({"SUB: 12 1 " + Area("echo") + " ECHO Y"}));
  WriteFile(Data("bbsdata.net"), ExportNodeList());
  WriteFile(dir_ / "echo/1.msg", FidoPost("Hi there\r").Build());
  WriteFile(Data("s7.net"), Post(12, "Hello", "Hi all\r\n"));
  WriteFile(Data("P1.NET"), "WWIV has not taken this one yet");
  WriteFile(Data("ZANTOR.LCK"), "");
  const int32_t earlier = 600000000;
  WriteFile(Data("ZANTOR.DAT"),
            Bytes().u32(earlier).text("ECHO", 40).u16(12).u16(1).u32(5).u32(6).u32(7).u32(8).str());
  const RunResult r = RunZantor({data_});
  EXPECT_EQ(r.status, 0) << r.out;

  EXPECT_EQ(ListDir(data_),
            (std::vector<std::string>{"FIDO.NET", "P1.NET", "ZANTOR.DAT", "ZANTOR.LCK",
                                      "bbsdata.net", "p2.net", "s7.net", "zantor.mid"}));
  EXPECT_EQ(ReadFile(Data("P1.NET")), "WWIV has not taken this one yet");
  EXPECT_GT(ReadFile(Data("p2.net")).size(), 24u);
  // The counters went on from the old file's, in the old file.
  EXPECT_EQ(ReadFile(Data("ZANTOR.DAT")), Bytes()
                                              .u32(static_cast<uint32_t>(earlier))
                                              .text("ECHO", 40)
                                              .u16(12)
                                              .u16(1)
                                              .u32(6)
                                              .u32(7)
                                              .u32(7 + 21)
                                              .u32(8 + 23)
                                              .str());
}

}  // namespace
}  // namespace zantor::test
