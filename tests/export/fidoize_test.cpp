// Message conversion on an in-memory packet: the body byte table, the
// "RE:" and "To:" lines, titles at their limit and the " OF " address rule.
#include "export/fidoize.h"

#include <gtest/gtest.h>

#include "core/area.h"
#include "core/error.h"
#include "core/run_state.h"
#include "formats/msg_header.h"
#include "formats/net_header.h"
#include "platform/byte_reader.h"
#include "tests/doubles/memory_platform.h"

namespace zantor {
namespace {

constexpr int32_t k4Mar1990 = 636545167;  // 04 Mar 90  05:06:07 EST

struct Converted {
  MsgHeader msg;
  FidoAddress destination;
  bool addressed = false;
  std::string sender;
  std::string body;
  int32_t n = 0;
  std::string console;
  int64_t consumed = 0;  // bytes the reader moved over
};

class FidoizeTest : public ::testing::Test {
 protected:
  FidoizeTest() : rs_(sys_) {
    area_.gateway_node = 7;
    area_.fido_zone = 1;
    area_.fido_net = 100;
    area_.fido_node = 5;
  }

  // The message text as the WWIV side writes it; a post in sub area 12
  // unless an addressee makes it a mail.
  static std::string Text(const std::string& title, const std::string& body,
                          const std::string* to = nullptr, const std::string& sender = "SYSOP #1") {
    std::string t;
    if (to) t += *to + std::string(1, '\0');
    return t + title + std::string(1, '\0') + sender + "\r\n" + "Date line\r\n" + body;
  }

  // Converts `text` (followed in the file by bytes of a next message, which
  // must stay unread, unless `next` is empty) with `length` bytes of text,
  // read through a buffer of `buffer` bytes.
  Converted Convert(const std::string& text, bool mail, int64_t length = -1,
                    size_t buffer = size_t{64} * 1024, const std::string& next = "NEXTMESSAGE") {
    sys_.AddFile("/s7.NET", text + next);
    std::unique_ptr<File> file = sys_.Open("/s7.NET", OpenMode::kReadWrite);
    ByteReader in(*file, buffer);
    area_.sub_type = mail ? 0 : 12;
    NetHeader header;
    header.from_system = 1234;
    header.from_user = 5;
    header.date_sent = k4Mar1990;
    header.length = static_cast<int32_t>(length < 0 ? text.size() : length);
    sys_.ClearConsole();
    const ConvertedMessage m = Fidoize(rs_, area_, header, in, buffer_);
    Converted c;
    c.msg = m.stored;
    c.destination = m.destination;
    c.addressed = m.addressed;
    c.sender = m.sender;
    c.body.assign(m.body.begin(), m.body.end());
    c.n = static_cast<int32_t>(m.body.size());
    // The body is a C string in the buffer.
    EXPECT_EQ(buffer_.at(m.body.size()), 0);
    c.console = sys_.Console();
    c.consumed = in.Tell();
    return c;
  }

  MemoryPlatform sys_;
  RunState rs_;
  Area area_;
  std::vector<uint8_t> buffer_;
};

constexpr const char* kNameLine = "Name: SYSOP \r\n\r\n";

TEST_F(FidoizeTest, PostHeaderAndConsoleLine) {
  const std::string text = Text("Plans", "Hi\r\n");
  Converted c = Convert(text, false);
  EXPECT_EQ(c.msg.fromUserName, "N1234 U5");
  EXPECT_EQ(c.msg.toUserName, "All");
  EXPECT_EQ(c.msg.subject, "Plans");
  EXPECT_EQ(c.msg.DateTime, "04 Mar 90  05:06:07");
  EXPECT_EQ(c.msg.origNode, 5);
  EXPECT_EQ(c.msg.origNet, 100);
  EXPECT_EQ(c.msg.destNode, 0);
  EXPECT_EQ(c.msg.destNet, 0);
  EXPECT_EQ(c.msg.Attribute, 0x0100);
  EXPECT_EQ(c.body, std::string(kNameLine) + "Hi\r");
  EXPECT_EQ(c.n, 19);
  EXPECT_EQ(c.console, "04 Mar 90  05:06:07    19 N1234 U5      All\n");
  EXPECT_EQ(c.consumed, static_cast<int64_t>(text.size()));
}

TEST_F(FidoizeTest, BodyByteTable) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"Hello\r\nWorld\r\n", "Hello\rWorld\r"},
      {"a\tb\nc", "abc"},
      {std::string("a\0b", 3), "ab"},
      // Bytes 128 to 255 are text in WWIV's character set, kept as they are.
      {"caf\x82 \xDA\xC4\xBF\x80\xFF", "caf\x82 \xDA\xC4\xBF\x80\xFF"},
      {"\x7F~ ", "\x7F~ "},
      {"x\x03"
       "5y",
       "xy"},
      {"x\x01\r\ny", "x\ny"},
      {"\x01PID: x\r", "\nD: x\r"},  // the two bytes after 1 go unseen
      {"end\x03", "end"},            // a colour code cut by the end of the text
      {"end\x01\r", "end\n"},        // a group cut by the end of the text
      {"", ""},
      // WWIV's control lines: byte 4 and a digit at the start of a line.
      // Level 0 is dropped whole, with its line end.
      {"\x04"
       "0R 53 - 12/26/26 FidoGate ->1\r\nBody\r\n",
       "Body\r"},
      {"\x04"
       "0PID: WWIV 5.7\r\n\x04"
       "0R x\r\nText\r\n",
       "Text\r"},
      {"Hi\r\n\x04"
       "0hidden\r\nBye",
       "Hi\rBye"},
      {"\x04"
       "0to the end",
       ""},
      {"\x04"
       "0lf only\nNext",
       "Next"},
      // Levels 1 to 9 keep their text without the two bytes.
      {"Hi\r\n\x04"
       "1Optional\r\nBye\r\n",
       "Hi\rOptional\rBye\r"},
      {"\x04"
       "9Nine \x82",
       "Nine \x82"},
      // Byte 4 anywhere else, or without a digit, is dropped alone.
      {"mid\x04"
       "0x\r\n",
       "mid0x\r"},
      {"\x04"
       "Xy",
       "Xy"},
      {"\x03"
       "1\x04"
       "0colour first",
       "0colour first"},
      // Runs of text longer than a word, control bytes at every place of one.
      {"0123456789abcdef\x03"
       "5ghijklmnopqrstuvwxyz\r\n",
       "0123456789abcdefghijklmnopqrstuvwxyz\r"},
      {"seven\x7F\x80\x1F"
       "eight and more text\x01\r\nafter",
       "seven\x7F\x80"
       "eight and more text\nafter"},
      {"\xE9\xE9\xE9\xE9\xE9\xE9\xE9\xE9 \x9F\xA0\x1F!"
       "abcdefgh\tijklmnop\x02",
       "\xE9\xE9\xE9\xE9\xE9\xE9\xE9\xE9 \x9F\xA0!"
       "abcdefghijklmnop"},
      {"a\x01\x1F\x1F"
       "bcdefghijklmnopq",
       "a\nbcdefghijklmnopq"},
  };
  // Small buffers put the bytes of a group on both sides of a refill.
  for (size_t buffer : {size_t{64} * 1024, size_t{1}, size_t{2}, size_t{3}}) {
    for (const Case& k : cases) {
      SCOPED_TRACE(testing::Message() << k.in << ", buffer " << buffer);
      const std::string text = Text("T", k.in);
      Converted c = Convert(text, false, -1, buffer);
      EXPECT_EQ(c.body, kNameLine + k.out);
      EXPECT_EQ(c.consumed, static_cast<int64_t>(text.size()));
    }
  }
}

// A byte to drop at each place of a run of text longer than two words.
TEST_F(FidoizeTest, DroppedByteAtEveryPlaceOfALongRun) {
  const std::string run = "abcdefghijklmnopqrstuvwx";
  for (size_t k = 0; k <= run.size(); ++k) {
    SCOPED_TRACE(k);
    std::string in = run;
    in.insert(k, 1, '\x1F');
    EXPECT_EQ(Convert(Text("T", in), false).body, kNameLine + run);
  }
}

// The file ends where the text still has the bytes of a group to come:
// they pass unseen as ever; a byte of text beyond them is an early end.
TEST_F(FidoizeTest, FileEndingInsideAGroup) {
  const std::string text = Text("T", "ab\x01x");
  for (size_t buffer : {size_t{64} * 1024, size_t{1}}) {
    SCOPED_TRACE(buffer);
    Converted c = Convert(text, false, static_cast<int64_t>(text.size()) + 1, buffer, "");
    EXPECT_EQ(c.body, std::string(kNameLine) + "ab\n");
    try {
      Convert(text, false, static_cast<int64_t>(text.size()) + 2, buffer, "");
      ADD_FAILURE() << "no error";
    } catch (const FatalError& e) {
      EXPECT_EQ(e.message(), "Error in file\n");
    }
  }
}

TEST_F(FidoizeTest, ReAndToLines) {
  const std::string t50(50, 't');
  struct Case {
    bool mail;
    std::string title, body;
    std::string subject, to, out;  // out: body after the "Name:" line
  } cases[] = {
      {false, "Plans", "RE: Lunch\r\n\r\nThird\r\n", "Plans (RE: Lunch)", "All", "Third\r"},
      // Text right after the line keeps its first character.
      {false, "Plans", "RE: Lunch\r\nText\r\n", "Plans (RE: Lunch)", "All", "Text\r"},
      {false, "Plans", "RE: Lunch", "Plans (RE: Lunch)", "All", ""},
      // 50 + 17 + 3 = 70 fits; one more character does not, yet the line goes.
      {false, t50, "RE: 1234567890123\r\nx", t50 + " (RE: 1234567890123)", "All", "x"},
      {false, t50, "RE: 12345678901234\r\nx", t50, "All", "x"},
      {false, "T", "Re: no\r\n", "T", "All", "Re: no\r"},
      {false, "T", "To: Bob\r\nHi\r\n", "T", "Bob", "Hi\r"},
      {false, "T", "To: Bob\r\n\r\nHi\r\n", "T", "Bob", "\rHi\r"},
      {false, "T", "To: 123456789012345678901234567\r\nx", "T", "123456789012345678901234567", "x"},
      {false, "T", "To: 1234567890123456789012345678\r\nx", "T", "All", "x"},
      {false, "T", "To: \r\nx", "T", "All", "x"},
      {false, "T", "to: Bob\r\n", "T", "All", "to: Bob\r"},
      {false, "T", "RE: x\r\nTo: Bob\r\nHi", "T (RE: x)", "Bob", "Hi"},
      {true, "T", "To: Bob\r\nHi", "T", "JOE", "To: Bob\rHi"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.body);
    const std::string joe = "joe";
    Converted c = Convert(Text(k.title, k.body, k.mail ? &joe : nullptr), k.mail);
    EXPECT_EQ(c.msg.subject, k.subject);
    EXPECT_EQ(c.msg.toUserName, k.to);
    EXPECT_EQ(c.body, kNameLine + k.out);
    EXPECT_EQ(c.n, static_cast<int32_t>(c.body.size()));
  }
}

TEST_F(FidoizeTest, TitleAtAndBeyondItsLimit) {
  for (size_t len : {69u, 70u, 71u, 200u}) {
    SCOPED_TRACE(len);
    Converted c = Convert(Text(std::string(len, 'x'), "b"), false);
    EXPECT_EQ(c.msg.subject, std::string(len < 70 ? len : 70, 'x'));
    // The sender line is still found where it is.
    EXPECT_EQ(c.body, std::string(kNameLine) + "b");
    uint8_t raw[kMsgHeaderSize];
    EncodeMsgHeader(c.msg, raw);
    if (len == 69) {
      EXPECT_EQ(std::string(reinterpret_cast<char*>(raw) + 141, 3), std::string(3, '\0'));
    }
  }
}

TEST_F(FidoizeTest, MailAddressees) {
  struct Case {
    std::string to, body;
    std::string name;
    int16_t dest_net, dest_node, zone, point;
    std::string body_out;  // after the "Name:" line, if there is one
  } cases[] = {
      {"john smith of 1:2/3", "", "JOHN SMITH", 2, 3, 1, 0, ""},
      {"JOE OF 2:250/101", "", "JOE", 250, 101, 2, 0, ""},
      {"joe of 250/101.5", "", "JOE", 250, 101, 1, 5, ""},
      {"JOE OF 1:2/3 OSLO", "", "JOE OF 1:2/3 OSLO", 0, 0, 1, 0, ""},
      {"JOE", "", "JOE", 0, 0, 1, 0, ""},
      {"OF 1:2/3", "", "OF 1:2/3", 0, 0, 1, 0, ""},
      {"JOE OF", "", "JOE OF", 0, 0, 1, 0, ""},
      {std::string(40, 'a'), "", std::string(35, 'A'), 0, 0, 1, 0, ""},
      {"FIDONET", "To: JOE SMITH OF 2:250/1\r\nHi", "JOE SMITH", 250, 1, 2, 0, "Hi"},
      {"fidonet", "To: Joe of 1:2/3\r\nHi", "Joe of 1:2/3", 0, 0, 1, 0, "Hi"},
      {"FIDONET", "Hi", "FIDONET", 0, 0, 1, 0, "Hi"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.to);
    Converted c = Convert(Text("T", k.body, &k.to), true);
    EXPECT_EQ(c.msg.toUserName, k.name);
    EXPECT_EQ(c.msg.destNet, k.dest_net);
    EXPECT_EQ(c.msg.destNode, k.dest_node);
    EXPECT_EQ(c.destination.zone, k.zone);
    EXPECT_EQ(c.destination.net, k.dest_net);
    EXPECT_EQ(c.destination.node, k.dest_node);
    EXPECT_EQ(c.destination.point, k.point);
    EXPECT_EQ(c.addressed, k.dest_net != 0);
    EXPECT_EQ(c.msg.Attribute, 0x0181);
    EXPECT_EQ(c.body, kNameLine + k.body_out);
    EXPECT_EQ(c.console, "04 Mar 90  05:06:07 " + std::string(5 - std::to_string(c.n).size(), ' ') +
                             std::to_string(c.n) + " N1234 U5      " + k.name + " of " +
                             std::to_string(k.dest_net) + "/" + std::to_string(k.dest_node) + "\n");
  }
}

TEST_F(FidoizeTest, UucpMailHasNoNameLine) {
  const std::string to = "uucp";
  Converted c = Convert(Text("T", "Hi", &to), true);
  EXPECT_EQ(c.msg.toUserName, "UUCP");
  EXPECT_EQ(c.body, "Hi");
}

TEST_F(FidoizeTest, SenderLines) {
  struct Case {
    std::string sender, name;
  } cases[] = {
      {"SYSOP #1", "SYSOP "},
      {"A#B #7", "A#B "},
      {"NO NUMBER", "NO NUMBER"},
      {std::string(100, 's') + " #1", std::string(79, 's')},
      {std::string(78, 's') + "#1", std::string(78, 's')},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.sender);
    Converted c = Convert(Text("T", "b", nullptr, k.sender), false);
    EXPECT_EQ(c.sender, k.name);
    EXPECT_EQ(c.body, "Name: " + k.name + "\r\n\r\nb");
  }
}

TEST_F(FidoizeTest, TextEndingEarly) {
  const std::string to = "JOE";
  const std::string whole = Text("Title", "Body", &to);
  struct Case {
    size_t cut;      // bytes of text left
    int64_t length;  // the header's length
    const char* message;
  } cases[] = {
      {2, 2, "Error in s7 file\n"},               // inside the addressee
      {6, 6, "Error in s7 file\n"},               // inside the title
      {14, 14, "Error in s7 file\n"},             // inside the sender line
      {25, 25, "Error in s7 file\n"},             // inside the date line
      {whole.size() - 2, -2, "Error in file\n"},  // the file ends inside the body
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.cut);
    const std::string text = whole.substr(0, k.cut);
    sys_.AddFile("/s7.NET", text);
    std::unique_ptr<File> file = sys_.Open("/s7.NET", OpenMode::kReadWrite);
    ByteReader in(*file);
    area_.sub_type = 0;
    NetHeader header;
    header.length = static_cast<int32_t>(k.length < 0 ? whole.size() : k.length);
    try {
      Fidoize(rs_, area_, header, in, buffer_);
      ADD_FAILURE() << "no error";
    } catch (const FatalError& e) {
      EXPECT_EQ(e.message(), k.message);
      EXPECT_EQ(e.status(), 255);
    }
  }
}

TEST_F(FidoizeTest, TextEndingAfterTheDateLine) {
  Converted c = Convert(Text("T", ""), false);
  EXPECT_EQ(c.body, kNameLine);
  const std::string to = "uucp";
  c = Convert(Text("T", "", &to), true);
  EXPECT_EQ(c.n, 0);
}

}  // namespace
}  // namespace zantor
