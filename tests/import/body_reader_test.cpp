// The body reader on byte-level inputs: line ends, dropped lines, control
// words and their effects on the addressing variables.
#include "import/body_reader.h"

#include <gtest/gtest.h>

#include "core/area.h"
#include "core/run_state.h"
#include "formats/msg_header.h"
#include "import/bytes_file.h"
#include "platform/byte_reader.h"
#include "tests/doubles/memory_platform.h"

namespace zantor {
namespace {

// The addresses the reader returns: the origin's zone, net, node and point,
// the destination's point, net and node, and the gate.
struct Vars {
  // The defaults are what a text without control lines must give for the header and area that
  // Convert sets up, so a case names just the variables its lines change.
  int16_t zone = 1, net = 100, node = 9, point = 0;
  int16_t dest_point = 0, dest_net = 100, dest_node = 5, gate = 0;
  // Comparing the whole struct makes a case fail also when a line changes a variable it should
  // leave alone.
  bool operator==(const Vars&) const = default;
};

// The values are matched to the fields of Vars by position alone. All are numbers, so two swapped
// here would still compile; keep this order and the declaration's the same.
Vars VarsOf(const BodyRead& r) {
  return {r.origin.zone, r.origin.net, r.origin.node, r.origin.point,
          r.dest_point,  r.dest_net,   r.dest_node,   r.gate};
}

// The text stays empty unless the length is above 0. The two set pointers are read after Convert
// has returned, so they must point to sets that outlive its area, header and reader.
struct Result {
  int32_t length = 0;
  std::string text;
  Vars vars;
  const Charset* chrs = nullptr;
  const Charset* codepage = nullptr;
};

// The gateway is 1:100/5, LocalNode 1234; the stored header says the
// message comes from 100/9 and goes to 100/5.
Result Convert(const std::string& input, uint16_t sub_type = 0, const std::string& to = "") {
  MemoryPlatform sys;
  MsgHeader stored;
  stored.toUserName = to;
  stored.origNet = 100;
  stored.origNode = 9;
  stored.destNet = 100;
  stored.destNode = 5;
  BytesFile file;
  file.Reset(reinterpret_cast<const uint8_t*>(input.data()), static_cast<int64_t>(input.size()));
  ByteReader in(file);
  Result r;
  std::string line;
  Area area;
  // Type 0 is converted as mail. The cases with type 7 are a sub's, whose text starts with a To:
  // line made from the stored header's name.
  area.sub_type = sub_type;
  area.fido_zone = 1;
  area.fido_net = 100;
  area.fido_node = 5;
  area.local_node = 1234;
  std::vector<uint8_t> text;
  const BodyRead read = ConvertStoredText(area, stored, in, line, text);
  r.length = read.length;
  // The length can be 0 or the kTextTooLong result instead of a count of bytes; a negative one
  // would turn into a huge size in assign.
  if (r.length > 0) r.text.assign(reinterpret_cast<const char*>(text.data()), r.length);
  r.vars = VarsOf(read);
  r.chrs = read.chrs;
  r.codepage = read.codepage;
  return r;
}

// The lines that name the text's set are read (and dropped like every
// control line); a name no set has names none.
TEST(ConvertStoredText, CharacterSetLines) {
  // The 0x01 stands in a literal of its own where the next letter is a hex digit: "\x01CHRS" would
  // read the C as part of the escape. A nullptr means that no set is named.
  const struct {
    std::string input;
    const char* chrs;
    const char* codepage;
  } cases[] = {
      {"\x01"
       "CHRS: UTF-8 4\rHi\r",
       "UTF-8", nullptr},
      {"\x01"
       "CHRS:LATIN-1 2\r",
       "LATIN-1", nullptr},
      {"\x01"
       "CHARSET: IBMPC 2\r",
       "CP437", nullptr},
      {"\x01"
       "CODEPAGE: 850\r\x01"
       "CHRS: CP866 2\r",
       "CP866", "CP850"},
      {"\x01"
       "CHRS: KLINGON 2\r",
       nullptr, nullptr},
      {"CHRS: UTF-8 4\r", nullptr, nullptr},  // text, not a control line
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    const Result r = Convert(c.input);
    // A null pointer cannot be made into a std::string, so "-" stands for no set on both sides.
    // The conversion also makes this a comparison of characters and not of pointers.
    EXPECT_EQ(r.chrs ? std::string(r.chrs->chrs) : "-", c.chrs ? c.chrs : "-");
    EXPECT_EQ(r.codepage ? std::string(r.codepage->chrs) : "-", c.codepage ? c.codepage : "-");
  }
  EXPECT_EQ(Convert("\x01"
                    "CHRS: UTF-8 4\rHi\r")
                .text,
            "Hi\r\n");
}

TEST(ConvertStoredText, ConvertsText) {
  // Longer than the 719 bytes ReadLine gives at a time, so the line comes in pieces of 719 and 281
  // that must be joined without a line end between them.
  const std::string long_line(1000, 'x');
  struct Case {
    const char* what;
    std::string input;
    uint16_t sub_type;
    std::string expected;
  };
  // The inputs with a NUL give their length, 13 or 4, since a string built from the bare literal
  // would stop at the NUL. In the first, the cut takes "lo" and the CR with it, so World joins
  // Hel. In a sub, the To: line is followed by one empty line of its own, before those of the
  // text.
  const Case cases[] = {
      {"stored LF dropped, CR kept as CR LF", "Hello\r\nWorld", 0, "Hello\r\nWorld"},
      {"soft line end joins", "Hel\x8Dlo\r", 0, "Hello\r\n"},
      {"long line copied whole", long_line, 0, long_line},
      {"mail: leading empty lines dropped", "\r\rHi\r", 0, "Hi\r\n"},
      {"sub: To: line, empty lines kept", "\r\rHi\r", 7, "To: JOHN\r\n\r\n\r\n\r\nHi\r\n"},
      {"empty lines after text kept", "Hi\r\rHo\r", 0, "Hi\r\n\r\nHo\r\n"},
      {"routing lines dropped, other case copied",
       "AREA:ECHO\rSEEN-BY: 1/2\rEID:x\rSeen-By: 1/2\rtext\r", 0, "Seen-By: 1/2\r\ntext\r\n"},
      {"TOPT and FMPT words dropped", "TOPTIC\rFMPTY\rok\r", 0, "ok\r\n"},
      {"control lines dropped", "\x01MSGID: 1:100/9 1\rok\r", 0, "ok\r\n"},
      {"NUL cuts its line and its CR", std::string("Hel\0lo\rWorld\r", 13), 0, "HelWorld\r\n"},
      {"terminating NUL adds nothing", std::string("Hi\r\0", 4), 0, "Hi\r\n"},
      {"mail: file ends after header", "", 0, ""},
      {"sub: file ends after header", "", 7, "To: JOHN\r\n\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // JOHN is passed for mail as well, which shows that mail gets no To: line.
    const Result r = Convert(c.input, c.sub_type, "JOHN");
    // Checked besides the text because Convert leaves the text empty for a refused body too; only
    // the length tells that from a body that is really empty.
    EXPECT_EQ(r.length, static_cast<int32_t>(c.expected.size()));
    EXPECT_EQ(r.text, c.expected);
  }
}

TEST(ConvertStoredText, ControlLinesSetTheAddresses) {
  struct Case {
    const char* what;
    std::string input;
    Vars expected;
  };
  // Builds the expected result from the defaults, with only the given fields changed.
  auto with = [](auto change) {
    Vars v;
    change(v);
    return v;
  };
  const Case cases[] = {
      {"TOPT and FMPT",
       "\x01TOPT 3\r\x01"
       "FMPT 7\r",
       with([](Vars& v) {
         v.dest_point = 3;
         v.point = 7;
       })},
      {"INTL", "\x01INTL 1:100/200 2:300/400\r", with([](Vars& v) {
         // INTL names the destination first and the origin second. The destination's net is 100
         // already and is set here just to show the whole address; its zone is not among the
         // variables.
         v.dest_net = 100;
         v.dest_node = 200;
         v.zone = 2;
         v.net = 300;
         v.node = 400;
       })},
      {"FMPT after INTL",
       "\x01INTL 1:100/200 2:300/400\r\x01"
       "FMPT 5\r",
       with([](Vars& v) {
         v.dest_net = 100;
         v.dest_node = 200;
         v.zone = 2;
         v.net = 300;
         v.node = 400;
         v.point = 5;
       })},
      {"FMPT before INTL: the point survives",
       "\x01"
       "FMPT 5\r\x01INTL 1:100/200 2:300/400\r",
       with([](Vars& v) {
         // An INTL origin without a point leaves the point alone, so the two lines give the same
         // result in either order.
         v.dest_net = 100;
         v.dest_node = 200;
         v.zone = 2;
         v.net = 300;
         v.node = 400;
         v.point = 5;
       })},
      {"INTL origin naming a point sets it",
       "\x01"
       "FMPT 5\r\x01INTL 1:100/200 2:300/400.9\r",
       with([](Vars& v) {
         v.dest_net = 100;
         v.dest_node = 200;
         v.zone = 2;
         v.net = 300;
         v.node = 400;
         // Here the origin's .9 replaces the 5 that FMPT set before it.
         v.point = 9;
       })},
      {"INTL without origin sets the destination only", "\x01INTL 3:250/7\r", with([](Vars& v) {
         // The zone 3 shows up nowhere: the origin keeps the area's zone 1 and the header's 100/9.
         v.dest_net = 250;
         v.dest_node = 7;
       })},
      {"later line replaces earlier", "\x01TOPT 3\r\x01TOPT 0\r", Vars()},
      {"numbers keep their low 16 bits",
       "\x01TOPT 70000\r\x01"
       "FMPT -2\r",
       with([](Vars& v) {
         // 70000 - 65536 = 4464, while -2 fits in 16 signed bits and stays as it is.
         v.dest_point = 4464;
         v.point = -2;
       })},
      {"WWIVGATE of another node", "\x01WWIVGATE: 99 NET N5 U1\r",
       with([](Vars& v) { v.gate = 99; })},
      {"words without 0x01 have no effect", "TOPT 3\rFMPT 4\r", Vars()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Convert(c.input).vars, c.expected);
  }
}

TEST(ConvertStoredText, WwivgateLines) {
  // Naming LocalNode ends the reading at once, even after copied text.
  Result own = Convert("Hi\r\x01WWIVGATE: 1234\r\x01TOPT 3\rmore\r");
  // The length is 0 although "Hi" had been copied, so a caller must go by the length. The gate is
  // still returned, and the TOPT after it is never reached.
  EXPECT_EQ(own.length, 0);
  EXPECT_EQ(own.vars.gate, 1234);
  EXPECT_EQ(own.vars.dest_point, 0);
  // Another node: reading goes on.
  Result other = Convert("\x01WWIVGATE: 99\rHi\r");
  EXPECT_EQ(other.text, "Hi\r\n");
  EXPECT_EQ(other.vars.gate, 99);
}

TEST(ConvertStoredText, TextOverTheLimitIsRefused) {
  // Each CR doubles: 1 + 2 * 16383 = 32767 fits, one more CR does not.
  EXPECT_EQ(Convert("a" + std::string(16383, '\r')).length, 32767);
  EXPECT_EQ(Convert("a" + std::string(16384, '\r')).length, kTextTooLong);
  // A sub area's To: line counts too.
  EXPECT_EQ(Convert(std::string(16380, '\r'), 7, "JOHN").length, kTextTooLong);
}

// ReadLine returns 0 for a line ended by its CR, 719 for a full piece without one, and -1 at the
// end of the input. Each call replaces what the string held.
TEST(ReadLine, PiecesAndResults) {
  const std::string input = "ab\ncd\r" + std::string(719, 'x') + "yz";
  BytesFile file;
  file.Reset(reinterpret_cast<const uint8_t*>(input.data()), static_cast<int64_t>(input.size()));
  ByteReader in(file);
  std::string line;
  EXPECT_EQ(ReadLine(line, in), 0);
  EXPECT_EQ(line, "abcd\r");
  EXPECT_EQ(ReadLine(line, in), 719);
  EXPECT_EQ(line, std::string(719, 'x'));
  // The end can come with text in the line, so a caller has to use the line before it stops on -1.
  EXPECT_EQ(ReadLine(line, in), -1);
  EXPECT_EQ(line, "yz");
  EXPECT_EQ(ReadLine(line, in), -1);
  EXPECT_EQ(line, "");
}

// The reader hands its buffer over in pieces: a line, a full piece or a
// dropped byte at a piece's edge reads as it does from one buffer.
TEST(ReadLine, SameForEveryBufferSize) {
  const std::string x(718, 'x'), y(718, 'y');
  // The first long line is 718 bytes and its CR, 719 in all, and counts as ended, not as a full
  // piece. In the second the LF and 0x8D are dropped without being counted, so z is its 719th byte
  // and "w" starts the next piece.
  const std::string input = "ab\ncd\r" + x + "\r" + y + "\n\x8Dzw\r\x8D\n";
  const std::pair<int16_t, std::string> expected[] = {
      {0, "abcd\r"}, {0, x + "\r"}, {719, y + "z"}, {0, "w\r"}, {-1, ""}};
  // A buffer of 1 puts every byte at an edge, 719 and 720 lie at and just past a full piece, and
  // 64 KiB holds all 1450 bytes at once.
  for (size_t buffer : {1, 2, 5, 719, 720, 64 * 1024}) {
    SCOPED_TRACE(buffer);
    BytesFile file;
    file.Reset(reinterpret_cast<const uint8_t*>(input.data()), static_cast<int64_t>(input.size()));
    ByteReader in(file, buffer);
    std::string line;
    for (const auto& [result, text] : expected) {
      EXPECT_EQ(ReadLine(line, in), result);
      EXPECT_EQ(line, text);
    }
  }
}

}  // namespace
}  // namespace zantor
