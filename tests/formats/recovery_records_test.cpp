// The recovery records' codecs: the bytes of a record written out here (as
// earlier runs left them on disk) decode to their fields and encode back to
// the same bytes; a record cut short at any byte, one with any bit flipped,
// one whose END count or checksum is wrong, and junk in any field are
// refused whole.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/checksum.h"
#include "formats/flow_record.h"
#include "formats/intent_record.h"
#include "formats/journal_record.h"
#include "formats/post_dates_record.h"
#include "formats/record_framing.h"
#include "formats/serials_record.h"
#include "tests/support/support.h"

namespace zantor {
namespace {

using namespace std::string_literals;

// 190 header bytes are not in the journal: an entry of size 195 holds 5
// bytes of text.
const std::string kJournal = test::WithEnd(
    "ZANTOR IMPORT JOURNAL 2\n"
    "STAMP 1 195 4026531840 13 /data/a/1.MSG\nab\ncd\n"
    "DUE -2 190 0 11 /d\nir/2.MSG\n\n"
    "PACKET 3\n",
    2);

const std::string kIntent = test::WithEnd(
    "ZANTOR EXPORT INTENT 2\n"
    "PACKET 9 /d/s1.NET\n"
    "FILE 24 4294967295 11 300 7\n"
    "19 /e/5.MSG.ZANTOR.EX$\n"
    "8 /e/5.MSG\n"
    "FILE 0 1 0 2 3\n"
    "3 a\nb\n"
    "1 \n\n",
    2);

// The counts, not line feeds, bound path and text: the second path holds a line feed and is still
// 11 bytes, and its size leaves 190 - 190 = 0 bytes of text. The first header CRC is above
// INT32_MAX, so the field must be unsigned.
TEST(JournalRecord, DecodesEveryFieldAndEncodesTheSameBytes) {
  Journal j;
  ASSERT_TRUE(DecodeJournal(kJournal, j));
  EXPECT_EQ(j.packet, 3);
  ASSERT_EQ(j.entries.size(), 2u);
  const JournalEntry& a = j.entries[0];
  EXPECT_FALSE(a.due);
  EXPECT_EQ(a.node, 1);
  EXPECT_EQ(a.size, 195);
  EXPECT_EQ(a.header_crc, 4026531840u);
  EXPECT_EQ(a.path, "/data/a/1.MSG");
  EXPECT_EQ(a.text, "ab\ncd");
  const JournalEntry& b = j.entries[1];
  EXPECT_TRUE(b.due);
  EXPECT_EQ(b.node, -2);
  EXPECT_EQ(b.path, "/d\nir/2.MSG");
  EXPECT_EQ(b.text, "");
  EXPECT_EQ(EncodeJournal(j), kJournal);
}

// Here the title has no number, PACKET comes before the entries, and a STAMP line gives just node,
// path length and path. The earlier flag tells a user of the journal that size, header CRC and
// text were not in the record.
TEST(JournalRecord, EarlierFormReadsWithPathAndNodeOnly) {
  Journal j;
  ASSERT_TRUE(DecodeJournal("ZANTOR IMPORT JOURNAL\nPACKET 10\nSTAMP -7 4 /a/b\nEND 1\n", j));
  EXPECT_EQ(j.packet, 10);
  ASSERT_EQ(j.entries.size(), 1u);
  EXPECT_TRUE(j.entries[0].earlier);
  EXPECT_EQ(j.entries[0].node, -7);
  EXPECT_EQ(j.entries[0].path, "/a/b");
}

TEST(JournalRecord, OnlyPendingStampsGoWithoutAPacket) {
  Journal j;
  EXPECT_TRUE(
      DecodeJournal(test::WithEnd("ZANTOR IMPORT JOURNAL 2\nDUE 1 190 0 1 x\n\nPACKET 0\n", 1), j));
  EXPECT_TRUE(DecodeJournal(test::WithEnd("ZANTOR IMPORT JOURNAL 2\nPACKET 0\n", 0), j));
  EXPECT_FALSE(DecodeJournal(
      test::WithEnd("ZANTOR IMPORT JOURNAL 2\nSTAMP 1 190 0 1 x\n\nPACKET 0\n", 1), j));
}

TEST(JournalRecord, EveryCutOfAWholeRecordIsRefused) {
  // The s suffix makes the second item a std::string; without it the braced list has no common
  // type to deduce.
  for (const std::string& whole :
       {kJournal, "ZANTOR IMPORT JOURNAL\nPACKET 1\nSTAMP 3 2 /a\nEND 1\n"s}) {
    for (size_t n = 0; n < whole.size(); ++n) {
      Journal j;
      EXPECT_FALSE(DecodeJournal(std::string_view(whole).substr(0, n), j)) << n;
    }
  }
}

TEST(JournalRecord, RefusesWrongCountsAndJunk) {
  const std::string title = "ZANTOR IMPORT JOURNAL 2\n";
  const std::string entry = "STAMP 1 191 0 1 x\nt\n";
  const std::string packet = title + entry + "PACKET 1\n";
  const std::string crc = test::WithEnd(packet, 1).substr(packet.size() + 6);  // "<crc>\n"
  const std::string trailers[] = {
      "PACKET 1\nEND 0 " + crc,   "PACKET 1\nEND 2 " + crc,  "PACKET 1\nEND 1 " + crc + "x",
      "PACKET 1\nEND 1\n",        "PACKET 1\nEND 1 0\n",     "PACKET 1\nEND\n",
      "PACKET 1\nEND 01x " + crc, "PACKET 1\nEND 1  " + crc, "PACKET 1\nEND -1 " + crc,
  };
  for (const std::string& t : trailers) {
    Journal j;
    EXPECT_FALSE(DecodeJournal(title + entry + t, j)) << t;
  }
  for (const std::string& body : {title + entry + "PACKET 11\n", title + entry + "PACKET -1\n",
                                  title + entry + "PACKET 1\r\n", title + entry}) {
    Journal j;
    EXPECT_FALSE(DecodeJournal(test::WithEnd(body, 1), j)) << body;
  }
  const char* const entries[] = {
      "STAMP 40000 191 0 1 x\nt\n",        // node beyond 16 bits
      "STAMP 1 189 0 1 x\nt\n",            // smaller than a header
      "STAMP 1 191 4294967296 1 x\nt\n",   // CRC beyond 32 bits
      "STAMP 1 191 -1 1 x\nt\n",           // signed CRC
      "STAMP 1 191 0 0 \nt\n",             // empty path
      "STAMP 1 191 0 2 x\nt\n",            // path longer than given
      "STAMP 1 192 0 1 x\nt\n",            // text shorter than the size says
      "STAMP 1 191 0 1 x\ntt\n",           // text longer
      "STAMP +1 191 0 1 x\nt\n",           // plus sign
      "STAMP 1  191 0 1 x\nt\n",           // two blanks
      "STAMP 12345678901 191 0 1 x\nt\n",  // too many digits
      "stamp 1 191 0 1 x\nt\n",            // lower case word
  };
  for (const char* e : entries) {
    Journal j;
    EXPECT_FALSE(DecodeJournal(test::WithEnd(title + e + "PACKET 1\n", 1), j)) << e;
  }
  Journal j;
  EXPECT_TRUE(DecodeJournal(test::WithEnd(packet, 1), j));
}

// The inbound part: the files of the mailer's inbound a delivery takes
// messages from, the kept packet, the dupe ring's append; with or without
// a packet of its own.
const std::string kInboundJournal = test::WithEnd(
    "ZANTOR IMPORT JOURNAL 2\n"
    "STAMP 1 191 7 2 /m\nt\n"
    "TAKEN 120 4294967295 9 /in/a.pkt\n"
    "ASIDE 0 0 9 /in/b.pkt\n13 /in/b.pkt.bad\n"
    "KEPT 60 5 14 /in/ZANTOR.KP$\n10 /in/a.kept\n"
    "RING 0 0 3\nx\ny\n"
    "PACKET 2\n",
    5);

TEST(JournalRecord, InboundPartDecodesAndEncodesTheSameBytes) {
  Journal j;
  ASSERT_TRUE(DecodeJournal(kInboundJournal, j));
  EXPECT_EQ(j.packet, 2);
  EXPECT_EQ(j.entries.size(), 1u);
  ASSERT_EQ(j.taken.size(), 2u);
  EXPECT_EQ(j.taken[0], (JournalTaken{"/in/a.pkt", 120, 4294967295u, ""}));
  EXPECT_EQ(j.taken[1], (JournalTaken{"/in/b.pkt", 0, 0, "/in/b.pkt.bad"}));
  EXPECT_EQ(j.kept, (JournalKept{"/in/ZANTOR.KP$", "/in/a.kept", 60, 5}));
  EXPECT_EQ(j.ring, (JournalRing{0, 0, "x\ny"}));
  EXPECT_TRUE(j.holds_inbound());
  EXPECT_EQ(EncodeJournal(j), kInboundJournal);
  for (size_t n = 0; n < kInboundJournal.size(); ++n) {
    EXPECT_FALSE(DecodeJournal(std::string_view(kInboundJournal).substr(0, n), j)) << n;
  }
  // Without a packet: the inbound's files alone.
  const std::string alone = test::WithEnd("ZANTOR IMPORT JOURNAL 2\nTAKEN 1 2 1 x\nPACKET 0\n", 1);
  ASSERT_TRUE(DecodeJournal(alone, j));
  EXPECT_EQ(j.packet, 0);
  EXPECT_EQ(EncodeJournal(j), alone);
  // Out of their order, twice, or without their second path.
  for (const char* body : {"KEPT 1 1 1 t\n1 p\nTAKEN 1 2 1 x\n", "RING 0 0 0\n\nRING 0 0 0\n\n",
                           "ASIDE 1 2 1 x\n", "TAKEN 1 2 0 \n", "TAKEN -1 2 1 x\n"}) {
    EXPECT_FALSE(DecodeJournal(
        test::WithEnd(std::string("ZANTOR IMPORT JOURNAL 2\n") + body + "PACKET 0\n", 2), j))
        << body;
    EXPECT_FALSE(DecodeJournal(
        test::WithEnd(std::string("ZANTOR IMPORT JOURNAL 2\n") + body + "PACKET 0\n", 1), j))
        << body;
  }
}

TEST(IntentRecord, DecodesEveryFieldAndEncodesTheSameBytes) {
  IntentRecord r;
  ASSERT_TRUE(DecodeIntent(kIntent, r));
  EXPECT_EQ(r.packet, "/d/s1.NET");
  ASSERT_EQ(r.entries.size(), 2u);
  EXPECT_EQ(r.entries[0].offset, 24);
  EXPECT_EQ(r.entries[0].header_crc, 4294967295u);
  EXPECT_EQ(r.entries[0].text_crc, 11u);
  EXPECT_EQ(r.entries[0].size, 300);
  EXPECT_EQ(r.entries[0].crc, 7u);
  EXPECT_EQ(r.entries[0].temp, "/e/5.MSG.ZANTOR.EX$");
  EXPECT_EQ(r.entries[0].name, "/e/5.MSG");
  EXPECT_EQ(r.entries[1].temp, "a\nb");
  EXPECT_EQ(r.entries[1].name, "\n");
  EXPECT_EQ(EncodeIntent(r), kIntent);
}

// The record takes its name only whole: anything after its END line, and
// every cut of it, is damage, and so is the record of the version before,
// whole as it may be.
TEST(IntentRecord, EveryCutAndEveryTailIsRefused) {
  for (size_t n = 0; n < kIntent.size(); ++n) {
    IntentRecord r;
    EXPECT_FALSE(DecodeIntent(std::string_view(kIntent).substr(0, n), r)) << n;
  }
  for (const char* tail : {"NAMING\n", "N", "\n", "FILE 1 2 3 4 5\n"}) {
    IntentRecord r;
    EXPECT_FALSE(DecodeIntent(kIntent + tail, r)) << tail;
  }
  const std::string earlier =
      test::WithEnd("ZANTOR EXPORT INTENT 1\nPACKET 1 p\nFILE 1 2 3 4\n1 t\n1 n\n", 1) + "NAMING\n";
  IntentRecord r;
  EXPECT_FALSE(DecodeIntent(earlier, r));
  EXPECT_TRUE(IsEarlierIntent(earlier));
  EXPECT_FALSE(IsEarlierIntent(kIntent));
}

// A file at an entry's name is the gateway's only when it is the very file
// written: a shorter one is no more the gateway's than a longer one.
TEST(IntentRecord, OnlyTheFileWrittenIsTheGatewaysOwn) {
  const std::string written = "hello";
  IntentEntry e;
  e.size = 5;
  e.crc = Crc32(written.data(), written.size());
  EXPECT_TRUE(IsFileWritten(e, written));
  for (const char* other : {"", "hell", "hellO", "hello!", "jello"}) {
    EXPECT_FALSE(IsFileWritten(e, other)) << other;
  }
}

TEST(IntentRecord, RefusesWrongCountsAndJunk) {
  const std::string head = "ZANTOR EXPORT INTENT 2\nPACKET 1 p\n";
  const std::string file = "FILE 1 2 5 3 4\n1 t\n1 n\n";
  const std::string end = test::WithEnd(head + file, 1).substr(head.size() + file.size());
  const std::string crc = end.substr(6);  // "<crc>\n"
  const std::string ends[] = {"END 0 " + crc, "END 2 " + crc, end + end,  end.substr(0, 7),
                              "END x " + crc, "END 1\n",      "END 1 1\n"};
  for (const std::string& e : ends) {
    IntentRecord r;
    EXPECT_FALSE(DecodeIntent(head + file + e, r)) << e;
  }
  const char* const files[] = {
      "FILE -1 2 5 3 4\n1 t\n1 n\n",                   // negative offset
      "FILE 1 4294967296 5 3 4\n1 t\n1 n\n",           // header CRC beyond 32 bits
      "FILE 1 2 4294967296 3 4\n1 t\n1 n\n",           // text CRC beyond 32 bits
      "FILE 1 2 5 3 4294967296\n1 t\n1 n\n",           // file CRC beyond 32 bits
      "FILE 1 2 3 4\n1 t\n1 n\n",                      // a number missing
      "FILE 1 2 5 3 4\n0 \n1 n\n",                     // empty temporary
      "FILE 1 2 5 3 4\n1 t\n",                         // no name
      "FILE 1234567890123456789 2 5 3 4\n1 t\n1 n\n",  // 19 digits, beyond int64_t
  };
  for (const char* f : files) {
    IntentRecord r;
    EXPECT_FALSE(DecodeIntent(test::WithEnd(head + f, 1), r)) << f;
  }
  IntentRecord r;
  EXPECT_FALSE(DecodeIntent(test::WithEnd("ZANTOR EXPORT INTENT 9\nPACKET 1 p\n", 0), r));
  EXPECT_FALSE(DecodeIntent(test::WithEnd("ZANTOR EXPORT INTENT 2\nPACKET 0 \n", 0), r));
  EXPECT_TRUE(DecodeIntent(test::WithEnd(head + file, 1), r));
}

TEST(RecordFraming, SizedFieldsHoldAnyByte) {
  const std::string any = "a\nb\0c\r\xff "s;
  std::string out;
  AppendSized(out, any.substr(0, 3), any.substr(3));
  AppendEnd(out, 1);
  EXPECT_EQ(out, test::WithEnd("8 " + any + "\n", 1));
  RecordReader in(out);
  std::string got;
  ASSERT_TRUE(in.TakeSized(got));
  EXPECT_EQ(got, any);
  EXPECT_FALSE(in.TakeEnd(2));
  EXPECT_EQ(in.Rest(), out.substr(any.size() + 3));  // a failed take moves nothing
  EXPECT_TRUE(in.TakeEnd(1));
  EXPECT_TRUE(in.AtEnd());
}

// The END line's checksum covers every byte before it, also of a record
// written out in pieces, and only the earlier form's reader takes an END
// line without it.
TEST(RecordFraming, EndLineChecksOnEveryByteBeforeIt) {
  const std::string body = "TITLE\n3 abc\n2 de\n";
  std::string whole = body;
  AppendEnd(whole, 2);
  EXPECT_EQ(whole, "TITLE\n3 abc\n2 de\nEND 2 3596470177\n");
  std::string tail = body.substr(10);
  AppendEnd(tail, 2, Crc32(body.data(), 10));
  EXPECT_EQ(body.substr(0, 10) + tail, whole);

  const auto takes = [](std::string_view bytes) {
    RecordReader in(bytes);
    std::string a, b;
    return in.TakeWord("TITLE\n") && in.TakeSized(a) && in.TakeSized(b) && in.TakeEnd(2) &&
           in.AtEnd();
  };
  EXPECT_TRUE(takes(whole));
  for (size_t i = 0; i < whole.size(); ++i) {
    for (int bit = 0; bit < 8; ++bit) {
      std::string flipped = whole;
      flipped[i] = static_cast<char>(flipped[i] ^ (1 << bit));
      EXPECT_FALSE(takes(flipped)) << i << " " << bit;
    }
  }
  RecordReader earlier("END 2\n");
  EXPECT_FALSE(earlier.TakeEnd(2));
  EXPECT_TRUE(earlier.TakeEndWithoutCrc(2));
}

TEST(RecordFraming, NumbersTheirSignsAndLimits) {
  struct Case {
    std::string_view text;
    Sign sign;
    size_t digits;
    bool ok;
    int64_t value;
  };
  // The digits argument can lower the limit but not raise it above 18, which keeps values within
  // int64_t: 18 nines fit, 19 nines exceed 9223372036854775807. The number must start at the
  // reader's place and be closed by the given end character.
  const Case cases[] = {
      {"0 ", Sign::kUnsigned, 18, true, 0},
      {"999999999999999999 ", Sign::kUnsigned, 18, true, 999999999999999999},
      {"9999999999999999999 ", Sign::kUnsigned, 19, false, 0},  // never past 18 digits
      {"-5 ", Sign::kSigned, 18, true, -5},
      {"-5 ", Sign::kUnsigned, 18, false, 0},
      {"- ", Sign::kSigned, 18, false, 0},
      {"123 ", Sign::kUnsigned, 2, false, 0},
      {"12", Sign::kUnsigned, 18, false, 0},  // no end character
      {"12\n", Sign::kUnsigned, 18, false, 0},
      {" 1 ", Sign::kUnsigned, 18, false, 0},
  };
  for (const Case& c : cases) {
    RecordReader in(c.text);
    int64_t v = 0;
    EXPECT_EQ(in.TakeNumber(' ', v, c.digits, c.sign), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.text;
      // Success takes the end character along with the number; failure leaves the reader in place,
      // so the same bytes can be tried as something else.
      EXPECT_TRUE(in.AtEnd());
    } else {
      EXPECT_EQ(in.Rest(), c.text);
    }
  }
}

uint32_t CrcOf(const std::string& bytes) {
  return Crc32(bytes.data(), bytes.size());
}

// Every cut short (at any byte) and every single flipped bit of `bytes`
// is refused by `decodes`.
template <class Decodes>
void EveryCutAndFlipRefused(const std::string& bytes, Decodes decodes) {
  for (size_t n = 0; n < bytes.size(); ++n) {
    EXPECT_FALSE(decodes(bytes.substr(0, n))) << "cut to " << n;
  }
  for (size_t bit = 0; bit < 8 * bytes.size(); ++bit) {
    std::string flipped = bytes;
    flipped[bit / 8] = static_cast<char>(flipped[bit / 8] ^ (1 << (bit % 8)));
    EXPECT_FALSE(decodes(flipped)) << "bit " << bit;
  }
}

TEST(PostDatesRecord, EntriesFieldByFieldUnderTheirChecksum) {
  const std::vector<PostDate> entries = {{"GENCHAT", INT32_MIN + 1, 0xDEADBEEF}, {"A", 5, 0}};
  const std::string body = test::Bytes()
                               .text("GENCHAT", 8)
                               .u32(0x80000001)
                               .u32(0xDEADBEEF)
                               .text("A", 8)
                               .u32(5)
                               .u32(0)
                               .str();
  const std::string head = test::Bytes().raw("ZPS2").u32(2).str();
  const std::string two = head + body + test::Bytes().u32(CrcOf(head + body)).str();
  EXPECT_EQ(EncodePostDates(entries), two);
  const std::optional<PostDatesRecord> r = DecodePostDates(two);
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->earlier_form);
  EXPECT_EQ(r->entries, entries);
  const std::string none = EncodePostDates({});
  ASSERT_TRUE(DecodePostDates(none));
  EXPECT_TRUE(DecodePostDates(none)->entries.empty());
  auto decodes = [](const std::string& b) { return DecodePostDates(b).has_value(); };
  EveryCutAndFlipRefused(two, decodes);
  EveryCutAndFlipRefused(none, decodes);
  EXPECT_FALSE(DecodePostDates(two + "x"));
}

// Files of earlier versions: "ZPST" and whole entries, written whole by a
// rename, are read; any part of an entry left over means a cut or change.
TEST(PostDatesRecord, EarlierFormReadWhenWhole) {
  const std::string entry = test::Bytes().text("GENCHAT", 8).u32(7).u32(9).str();
  struct Case {
    std::string bytes;
    size_t entries;  // SIZE_MAX: refused
  } cases[] = {
      {"ZPST", 0},
      {"ZPST" + entry, 1},
      {"ZPST" + entry + entry, 2},
      {"ZPST" + entry + "xyz", SIZE_MAX},
      {"ZPST" + entry.substr(0, 15), SIZE_MAX},
      {"ZPS", SIZE_MAX},
      {"zpst" + entry, SIZE_MAX},
  };
  for (const Case& c : cases) {
    const std::optional<PostDatesRecord> r = DecodePostDates(c.bytes);
    ASSERT_EQ(r.has_value(), c.entries != SIZE_MAX) << c.bytes.size();
    if (!r) continue;
    EXPECT_TRUE(r->earlier_form);
    EXPECT_EQ(r->entries.size(), c.entries);
  }
  EXPECT_EQ(DecodePostDates("ZPST" + entry)->entries[0], (PostDate{"GENCHAT", 7, 9}));
}

TEST(SerialsRecord, TheEndUnderItsChecksum) {
  const std::string head = test::Bytes().raw("ZMI2").u32(0x01020304).str();
  const std::string whole = head + test::Bytes().u32(CrcOf(head)).str();
  EXPECT_EQ(EncodeSerials(0x01020304), whole);
  EXPECT_EQ(DecodeSerials(whole), 0x01020304u);
  EXPECT_EQ(DecodeSerials(EncodeSerials(UINT32_MAX)), UINT32_MAX);
  // A cut to 4 bytes leaves the mark, which the earlier form refuses too.
  EveryCutAndFlipRefused(whole, [](const std::string& b) { return DecodeSerials(b).has_value(); });
  EXPECT_EQ(DecodeSerials(whole + "x"), std::nullopt);
  // The earlier form: the number alone, 4 bytes.
  EXPECT_EQ(DecodeSerials("\x04\x03\x02\x01"), 0x01020304u);
  for (const std::string_view bad : {"", "\x01\x02\x03", "\x01\x02\x03\x04\x05", "ZMI2"}) {
    EXPECT_EQ(DecodeSerials(bad), std::nullopt) << bad.size();
  }
}

TEST(OwedLinesRecord, EntriesFieldByFieldUnderTheirChecksum) {
  const std::string two = test::WithEnd(
      "ZANTOR FLOW LINES 1\n"
      "LINE 300 4294967295\n"
      "19 /out/5f000001.pkt\nx\n"
      "17 /out/00640001.flo\n"
      "LINE 58 0\n"
      "1 p\n"
      "1 f\n",
      2);
  std::vector<OwedLine> lines;
  ASSERT_TRUE(DecodeOwedLines(two, lines));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], (OwedLine{300, 4294967295u, "/out/5f000001.pkt\nx", "/out/00640001.flo"}));
  EXPECT_EQ(lines[1], (OwedLine{58, 0, "p", "f"}));
  EXPECT_EQ(EncodeOwedLines(lines), two);
  EXPECT_EQ(FlowLineText(lines[1].packet), "^p");
  const std::string none = EncodeOwedLines({});
  ASSERT_TRUE(DecodeOwedLines(none, lines));
  EXPECT_TRUE(lines.empty());
  const auto decodes = [](const std::string& b) {
    std::vector<OwedLine> out;
    return DecodeOwedLines(b, out);
  };
  EveryCutAndFlipRefused(two, decodes);
  EveryCutAndFlipRefused(none, decodes);
}

}  // namespace
}  // namespace zantor
