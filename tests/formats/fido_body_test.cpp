// The lines tossers read in a message text (AREA:, control lines, SEEN-BY
// and PATH), the writers of SEEN-BY and PATH lines, and BSO names and
// flow file lines.
#include "formats/fido_body.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "formats/flow_file.h"

namespace zantor {
namespace {

// Checks the readers and writers of message lines, then outbound file names and flow files, mostly
// by tables of input and expected result. The two Shown functions turn node lists and split lines
// into one string, so that a failed comparison prints the whole list. Written SEEN-BY lines are
// also read back through ParseNetNodes, which ties writer and reader together.
std::string Shown(const std::vector<NetNode>& nodes) {
  std::string out;
  for (const NetNode& n : nodes) {
    out += (out.empty() ? "" : " ") + std::to_string(n.net) + "/" + std::to_string(n.node);
  }
  return out;
}

// Each line as "begin:text:next", joined by blanks.
std::string Shown(const std::vector<TextLine>& lines) {
  std::string out;
  for (const TextLine& l : lines) {
    out += (out.empty() ? "" : " ") + std::to_string(l.begin) + ":" + std::string(l.text) + ":" +
           std::to_string(l.next);
  }
  return out;
}

// A line ends at CR, CR LF or a lone LF; LF CR is two ends.
TEST(FidoBodyTest, LinesAndTheirEnds) {
  // A line end at the very end of the body opens no further empty line. In the fourth case the
  // first CR stands alone because another CR follows it, and the second takes the LF after it,
  // giving 0::1 and then 1::3.
  const struct {
    std::string body;
    const char* lines;
  } cases[] = {
      {"", ""},
      {"a", "0:a:1"},
      {"ab\rc\r\nd\ne", "0:ab:3 3:c:6 6:d:8 8:e:9"},
      {"\r\r\n\n\n\r", "0::1 1::3 3::4 4::5 5::6"},
      {"x\n\ry\r", "0:x:2 2::3 3:y:5"},
      {"only lf\nlines\nhere", "0:only lf:8 8:lines:14 14:here:18"},
  };
  for (const auto& c : cases) EXPECT_EQ(Shown(TextLines(c.body)), c.lines) << c.body;
}

// Random texts of short and long lines split as a plain scan of each line
// splits them.
TEST(FidoBodyTest, LinesOfRandomTexts) {
  // The fixed seed gives the same texts in every run, so a failure can be repeated.
  std::mt19937 rng(4);
  const char alphabet[] = {'a', 'b', '\r', '\n', '\x01'};
  for (int i = 0; i < 300; ++i) {
    std::string body(rng() % 200, 'a');
    // One character in eight comes from the alphabet, and two of its five are line ends, so about
    // one character in twenty ends a line.
    for (char& c : body) c = rng() % 8 == 0 ? alphabet[rng() % 5] : 'x';
    std::vector<TextLine> expected;
    for (size_t at = 0; at < body.size();) {
      size_t end = at;
      while (end < body.size() && body[end] != '\r' && body[end] != '\n') ++end;
      size_t next = end;
      // A CR takes an LF right after it, but an LF leaves a following CR to end a line of its own.
      // The scan stops only at a line end or the end of the text, so each round moves forward.
      if (next < body.size() && body[next] == '\r') ++next;
      if (next < body.size() && body[next] == '\n') ++next;
      expected.push_back({std::string_view(body).substr(at, end - at), at, next});
      at = next;
    }
    ASSERT_EQ(Shown(TextLines(body)), Shown(expected)) << body;
  }
}

// The tag is taken from the first line alone and only in capitals. Without one, AfterAreaLine
// gives the whole body back unchanged.
TEST(FidoBodyTest, AreaLine) {
  const struct {
    std::string body;
    const char* tag;  // nullptr: none
    const char* after;
  } cases[] = {
      {"AREA:TEST\rText\r", "TEST", "Text\r"},
      {"AREA: Lower_Case \r\nText", "Lower_Case", "Text"},
      {"AREA:ONLY", "ONLY", ""},
      {"Text\rAREA:LATE\r", nullptr, "Text\rAREA:LATE\r"},
      {"\x01MSGID: 1:1/1 1\rAREA:X\r", nullptr, "\x01MSGID: 1:1/1 1\rAREA:X\r"},
      {"area:lower\r", nullptr, "area:lower\r"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    const auto tag = AreaTag(c.body);
    ASSERT_EQ(tag.has_value(), c.tag != nullptr);
    if (c.tag) {
      EXPECT_EQ(*tag, c.tag);
    }
    EXPECT_EQ(AfterAreaLine(c.body), c.after);
  }
}

TEST(FidoBodyTest, ControlLines) {
  // The literal is broken after some \x01 because a hex escape takes in every hex digit that
  // follows: the F of FMPT or the E of EMPTY would become part of the character. The \x01 inside
  // the Text line begins no control line, as it is not at the line's start.
  const std::string body =
      "AREA:T\r\x01INTL 1:100/5 2:280/4\r\n\x01"
      "FMPT 3\r\x01MSGID: 1:100/9.3 0000abcd \r\x01TZUTC: -0800\rText \x01not one\r"
      "\x01PATH: 1/2\r\x01"
      "EMPTY\r";
  const std::vector<Kludge> k = Kludges(body);
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"INTL", "1:100/5 2:280/4"}, {"FMPT", "3"},   {"MSGID", "1:100/9.3 0000abcd"},
      {"TZUTC", "-0800"},          {"PATH", "1/2"}, {"EMPTY", ""},
  };
  ASSERT_EQ(k.size(), expected.size());
  for (size_t i = 0; i < k.size(); ++i) {
    EXPECT_EQ(k[i].keyword, expected[i].first);
    EXPECT_EQ(k[i].value, expected[i].second);
  }
  EXPECT_EQ(KludgeValue(body, "FMPT"), "3");
  EXPECT_FALSE(KludgeValue(body, "TOPT"));
  EXPECT_FALSE(KludgeValue(body, "msgid"));
}

TEST(FidoBodyTest, TwoDimensionalLists) {
  // An unreadable word is counted and skipped without touching the net: in the fourth case 2.3, x,
  // 4/, /5 and 32768 make five, and the 6 after them still belongs to net 1.
  const struct {
    std::string text;
    const char* nodes;
    size_t unreadable;
  } cases[] = {
      {"1/1 2 3", "1/1 1/2 1/3", 0},
      {" 100/5  200/1 2\t 100/9 ", "100/5 200/1 200/2 100/9", 0},
      {"5 1/1", "1/1", 1},                        // a node before any net
      {"1/1 2.3 x 4/ /5 32768 6", "1/1 1/6", 5},  // a point, words, empty parts, too large
      {"0/5 6", "0/5 0/6", 0},                    // net 0 is a net like any other
      {"", "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<NetNode> out;
    // The parser updates net, so it is set anew for each case; otherwise the 5 before any net
    // would borrow one from the case before.
    int16_t net = kNoNet;
    EXPECT_EQ(ParseNetNodes(c.text, net, out), c.unreadable);
    EXPECT_EQ(Shown(out), c.nodes);
  }
  // The net carries over from one SEEN-BY line to the next.
  const SeenByPath r = ReadSeenByPath(
      "Text\rSEEN-BY: 1/1 2\r\nSEEN-BY: 3 5/1\rSEEN-BYE: 9/9\r\x01PATH: 1/2 5/1\r\x01PATH: 3\r");
  // The 3 that opens the second SEEN-BY line becomes 1/3, and the 3 on the second PATH line
  // becomes 5/3. SEEN-BYE adds nothing.
  EXPECT_EQ(Shown(r.seen_by), "1/1 1/2 1/3 5/1");
  EXPECT_EQ(Shown(r.path), "1/2 5/1 5/3");
  EXPECT_EQ(r.unreadable, 0u);
}

TEST(FidoBodyTest, SeenByAndPathWriters) {
  // SEEN-BY is sorted and drops the second 100/9, while PATH keeps the order given, since that
  // order is the route, and so names net 200 twice.
  EXPECT_EQ(SeenByLines({{200, 1}, {100, 9}, {100, 5}, {100, 9}, {200, 3}}),
            "SEEN-BY: 100/5 9 200/1 3\r");
  EXPECT_EQ(PathLines({{200, 1}, {100, 5}, {200, 3}}, "\r\n"), "\x01PATH: 200/1 100/5 200/3\r\n");
  EXPECT_EQ(SeenByLines({}), "");
  // Long lists wrap within 80 columns, each line beginning with its net.
  std::vector<NetNode> many;
  // The nodes are ascending and distinct, so sorting leaves them as they are and the list read
  // back can be compared directly.
  for (int16_t node = 1000; node < 1040; ++node) many.push_back({1, node});
  many.push_back({30000, 30000});
  const std::string lines = SeenByLines(many);
  std::vector<NetNode> back;
  int16_t net = kNoNet;
  size_t count = 0;
  for (size_t at = 0; at < lines.size();) {
    const size_t cr = lines.find('\r', at);
    ASSERT_NE(cr, std::string::npos);
    const std::string line = lines.substr(at, cr - at);
    EXPECT_LE(line.size(), kEchoLineWidth);
    ASSERT_EQ(line.substr(0, 9), "SEEN-BY: ");
    EXPECT_NE(line.find('/'), std::string::npos) << line;
    EXPECT_EQ(ParseNetNodes(line.substr(8), net, back), 0u);
    // Without this a line that began with a bare node would borrow the net of the line before and
    // pass unnoticed.
    net = kNoNet;  // each line names its own net
    at = cr + 1;
    ++count;
  }
  // In 80 columns the prefix and 1/1000 take 15 and each further node 5, so 14 nodes fit and 40
  // need at least three lines.
  EXPECT_GE(count, 3u);
  EXPECT_EQ(back, many);
}

TEST(FlowFileTest, BsoNames) {
  const struct {
    FidoAddress a;
    const char* ext;
    const char* name;
  } cases[] = {
      {{1, 100, 200, 0}, "flo", "006400c8.flo"},
      {{1, 100, 200, 3}, "flo", "006400c8.pnt/00000003.flo"},
      {{2, 32767, 0, 0}, "bsy", "7fff0000.bsy"},
  };
  // Net and node are four hex digits each, 100 giving 0064 and 200 giving 00c8; a point other than
  // 0 moves the file into a .pnt folder under its own eight digits.
  for (const auto& c : cases) EXPECT_EQ(BsoFileName(c.a, c.ext), c.name);
  // When both zones are equal the folder has no suffix and loses a closing slash; otherwise the
  // zone follows as three hex digits, 4095 as fff.
  EXPECT_EQ(BsoZoneOutbound("/var/out/", 1, 1), "/var/out");
  EXPECT_EQ(BsoZoneOutbound("/var/out", 2, 1), "/var/out.002");
  EXPECT_EQ(BsoZoneOutbound("out", 4095, 1), "out.fff");

  EXPECT_EQ(FlowFlavourOf("006400C8.HLO"), 'h');
  EXPECT_EQ(FlowFlavourOf("x/006400c8.pnt/00000003.flo"), 'f');
  for (const char* no : {"006400c8.xlo", "006400c8.fl", "06400c8g.flo", "006400c8.pkt"}) {
    EXPECT_FALSE(FlowFlavourOf(no)) << no;
  }
  // A folder before the name and capitals do not matter, but the name must be hex digits and .pkt
  // its very end.
  EXPECT_TRUE(IsPacketFileName("in/0D73F767.PKT"));
  EXPECT_FALSE(IsPacketFileName("0d73f767.pkt.part"));
  EXPECT_FALSE(IsPacketFileName("ZANTOR.PKT"));
}

TEST(FlowFileTest, LinesAndTheirPrefixes) {
  // The empty line yields no entry, so seven lines give six, and the CR before a line feed is not
  // part of the path. A line without a prefix has prefix 0 and keeps its first slash.
  const std::vector<FlowLine> lines =
      ParseFlowFile("^/out/0000abcd.pkt\r\n#/files/list.txt\n\n~/sent.zip\n/plain\n-/dash\n!/bang");
  const struct {
    char prefix;
    FlowAction action;
    const char* path;
  } expected[] = {
      {'^', FlowAction::kDelete, "/out/0000abcd.pkt"},
      {'#', FlowAction::kTruncate, "/files/list.txt"},
      {'~', FlowAction::kSkip, "/sent.zip"},
      {0, FlowAction::kSendOnly, "/plain"},
      {'-', FlowAction::kDelete, "/dash"},
      {'!', FlowAction::kSkip, "/bang"},
  };
  ASSERT_EQ(lines.size(), std::size(expected));
  for (size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i].prefix, expected[i].prefix);
    EXPECT_EQ(lines[i].action, expected[i].action);
    EXPECT_EQ(lines[i].path, expected[i].path);
  }
}

}  // namespace
}  // namespace zantor
