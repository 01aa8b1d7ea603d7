// Reading the mailer's inbound, on an in-memory file system: a packet cut at
// any byte, or broken by a field without its NUL or a text that runs past
// its end, gives exactly its whole messages before the break and is set
// aside once they are delivered; one that breaks in its header is set aside
// at once. Nothing is ever lost or deleted.
#include <gtest/gtest.h>

#include <algorithm>

#include "formats/fido_packet.h"
#include "import/packet_import.h"
#include "tests/doubles/memory_platform.h"
#include "tests/support/packet_fixtures.h"

namespace zantor {
namespace {

PackedMessage Post(const std::string& text) {
  return test::UplinkMessage("AREA:ECHO\r" + text);
}

std::string Header() {
  std::string out;
  AppendPacketHeader(out, Type2PlusHeader({1, 100, 1, 0}, {1, 100, 5, 0}, "PW", 0xFE, {}));
  return out;
}

InboundRules Rules() {
  InboundRules r;
  r.dir = "/in";
  r.uplink = {1, 100, 1, 0};
  r.password = "pw";
  r.gateway = {{1, 100, 5, 0}};
  r.now = 1000;
  return r;
}

TEST(Inbound, PacketCutAtAnyByteGivesItsWholeMessagesOnly) {
  std::string whole = Header();
  std::vector<size_t> ends;  // where each message ends
  for (const char* text : {"One\r", "Two\r", "Three\r"}) {
    AppendPackedMessage(whole, Post(text));
    ends.push_back(whole.size());
  }
  AppendPacketEnd(whole);
  for (size_t n = 0; n <= whole.size(); ++n) {
    SCOPED_TRACE(n);
    MemoryPlatform sys;
    sys.AddDir("/in");
    sys.AddFile("/in/1.pkt", whole.substr(0, n));
    const InboundRead read = ReadInbound(sys, Rules());
    if (n < static_cast<size_t>(kPacketHeaderSize)) {
      // Nothing taken: aside at once.
      EXPECT_TRUE(read.files.empty());
      EXPECT_EQ(sys.FileBytes("/in/1.pkt.bad"), whole.substr(0, n));
      EXPECT_FALSE(sys.Stat("/in/1.pkt").exists);
      continue;
    }
    ASSERT_EQ(read.files.size(), 1u);
    const size_t taken = static_cast<size_t>(
        std::count_if(ends.begin(), ends.end(), [&](size_t end) { return end <= n; }));
    ASSERT_EQ(read.messages.size(), taken);
    for (size_t i = 0; i < taken; ++i) EXPECT_EQ(read.messages[i].tag, "ECHO");
    // Whole: removed once delivered; cut: set aside instead, with a line.
    EXPECT_EQ(read.files[0].aside.empty(), n == whole.size());
    EXPECT_EQ(read.lines.size(), n == whole.size() ? 0u : 1u);
    EXPECT_EQ(sys.FileBytes("/in/1.pkt"), whole.substr(0, n));
    EXPECT_EQ(read.files[0].size, static_cast<int64_t>(n));
  }
}

TEST(Inbound, BrokenFieldsAndTextsStopAtTheMessageBefore) {
  const std::string good = [] {
    std::string out;
    AppendPackedMessage(out, Post("Good\r"));
    return out;
  }();
  std::string fixed(34, '\0');
  fixed[0] = 2;
  const std::string cases[] = {
      // A subject of 72 bytes without its NUL.
      fixed + std::string("19 Jan 90  00:00:00") + '\0' + "All" + '\0' + "Ken" + '\0' +
          std::string(80, 's'),
      // A text without the NUL that ends it: the packet ends first.
      fixed.substr(0, 14) + std::string(20, '\0') + "All" + '\0' + "Ken" + '\0' + "Subj" + '\0' +
          "text that runs on",
      // A message of another type.
      std::string("\x03\x00", 2) + fixed.substr(2),
  };
  for (const std::string& broken : cases) {
    MemoryPlatform sys;
    sys.AddDir("/in");
    std::string packet = Header() + good + broken;
    sys.AddFile("/in/1.pkt", packet);
    const InboundRead read = ReadInbound(sys, Rules());
    ASSERT_EQ(read.files.size(), 1u);
    EXPECT_EQ(read.messages.size(), 1u);
    EXPECT_EQ(read.files[0].aside, "/in/1.pkt.bad");
    ASSERT_EQ(read.lines.size(), 1u);
    EXPECT_NE(read.lines[0].find("its 1 messages before that are imported"), std::string::npos)
        << read.lines[0];
  }
}

}  // namespace
}  // namespace zantor
#include "tests/support/packet_fixtures.h"
