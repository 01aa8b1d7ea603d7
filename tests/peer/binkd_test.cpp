// binkd carrying packets between the gateway's node and its uplink on the
// loopback, the uplink's crashmail packing and unpacking them: the link
// the packet tests run over. Without binkd or crashmail the tests are
// skipped and say so.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "tests/peer/binkd_peer.h"
#include "tests/peer/crashmail_peer.h"
#include "tests/support/support.h"

namespace zantor {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;

constexpr uint16_t kLocal = 0x0100;

// The files of `dir` that end in `suffix`, by name, with their bytes.
std::map<std::string, std::string> FilesOf(const std::string& dir, const std::string& suffix) {
  std::map<std::string, std::string> files;
  for (const std::string& name : test::ListDir(dir)) {
    if (name.ends_with(suffix)) files[name] = ReadFile(dir + "/" + name);
  }
  return files;
}

// true: the gateway's binkd calls the uplink (the cron line's poll);
// false: the uplink calls the gateway's binkd running as a server.
class BinkdLinkTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    if (test::BinkdProgram().empty()) {
      GTEST_SKIP() << "binkd is not installed (Debian package binkd): the packets are not "
                      "carried by a real mailer";
    }
    if (test::FindProgram("crashmail").empty() || test::FindProgram("crashwrite").empty()) {
      GTEST_SKIP() << "crashmail is not on PATH (Debian package crashmail): the uplink has no "
                      "tosser";
    }
  }

  test::TempDir dir;
  // The uplink 1:100/1, its crashmail's inbound and outbound binkd's.
  test::CrashmailSystem uplink{dir.path() / "uplink", "1:100/1.0", "1:100/5.0",
                               "NOROUTE\n",           "",          test::kLinkPassword};
  test::BinkdLink link{dir.path(), {uplink.Dir("in"), uplink.Dir("out")}};
};

// One session, whichever side calls: the packet crashmail scanned for
// the gateway arrives in the gateway's inbound byte for byte, and the
// packet the gateway's outbound lists for the uplink (in a flow file, to
// be deleted once sent) is tossed there by crashmail with its password
// checked. Both outbounds are empty afterwards.
TEST_P(BinkdLinkTest, OneSessionCarriesPacketsBothWays) {
  test::StoredMsg local;
  local.from = "Ann Uplink";
  local.subject = "From the uplink";
  local.attribute = kLocal;
  local.text = std::string("Scanned for the gateway\r\0", 25);
  test::WriteFile(uplink.Dir("echo1/2.msg"), local.Build());
  uplink.Scan();
  const std::map<std::string, std::string> scanned = FilesOf(uplink.Dir("pkt"), ".pkt");
  ASSERT_EQ(scanned.size(), 1u) << uplink.Log();
  ASSERT_EQ(FilesOf(uplink.Dir("out"), ".flo").count("00640005.flo"), 1u);

  const std::string outbound = link.gateway().outbound;
  test::CrashWrite{"Joe Gateway",      "1:100/5",  "All", "1:100/1",
                   "From the gateway", "ECHO.TWO", "",    "Sent by the gateway\n"}
      .Into(outbound, test::kLinkPassword);
  const std::map<std::string, std::string> sent = FilesOf(outbound, ".pkt");
  ASSERT_EQ(sent.size(), 1u);
  test::WriteFile(outbound + "/00640001.flo", "^" + outbound + "/" + sent.begin()->first + "\n");

  ASSERT_TRUE(link.Start());
  ASSERT_TRUE(GetParam() ? link.GatewayPolls() : link.UplinkPolls());

  EXPECT_EQ(FilesOf(link.gateway().inbound, ""), scanned);
  EXPECT_EQ(FilesOf(uplink.Dir("in"), ""), sent);
  for (const std::string& d : {outbound, uplink.Dir("out"), uplink.Dir("pkt")})
    EXPECT_EQ(test::ListDir(d), std::vector<std::string>{}) << d;

  uplink.Toss();
  const std::vector<std::string> tossed = test::MsgFiles(uplink.Dir("echo2"));
  ASSERT_EQ(tossed.size(), 1u) << uplink.Log();
  const test::StoredFields f = test::ReadStored(uplink.Dir("echo2/" + tossed[0]));
  EXPECT_EQ(f.subject, "From the gateway");
  EXPECT_NE(f.text.find("Sent by the gateway\r"), std::string::npos) << f.text;
  EXPECT_EQ(test::MsgFiles(uplink.Dir("bad")), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Callers, BinkdLinkTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& caller) {
                           return caller.param ? "GatewayCalls" : "UplinkCalls";
                         });

// The gateway's binkd configuration the tests run is the README's, and the
// manual page gives the same.
TEST(BinkdManual, ReadmeAndManualGiveOneConfiguration) {
  const std::string readme = test::ManualBinkdConfig("README.md");
  EXPECT_NE(readme.find("\ninbound /home/bbs/fido/inbound\n"), std::string::npos) << readme;
  EXPECT_NE(readme.find("\nnode 1:100/1@fidonet uplink.example.org SECRET1\n"), std::string::npos)
      << readme;
  EXPECT_EQ(test::ManualBinkdConfig("man/zantor.1"), readme);
}

}  // namespace
}  // namespace zantor
