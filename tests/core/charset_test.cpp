// Character sets: names as CHRS and CODEPAGE lines and FIDO.NET give them,
// and text converted between sets with the replacement for what a set
// cannot show.
#include "core/charset.h"

#include <gtest/gtest.h>

#include <string>

#include "core/error.h"

namespace zantor {
namespace {

const Charset& Set(const char* name) {
  const Charset* set = FindCharset(name);
  if (set == nullptr) throw std::runtime_error(std::string("no set ") + name);
  return *set;
}

TEST(CharsetNames, FoundByIdentifierOlderNameAndIconvNameInAnyCase) {
  struct Case {
    const char* name;
    const char* chrs;  // nullptr: not found
    int level;
    const char* iconv;
  };
  const Case cases[] = {
      {"CP437", "CP437", 2, "CP437"},
      {"cp437", "CP437", 2, "CP437"},
      {"IBMPC", "CP437", 2, "CP437"},
      {"UTF-8", "UTF-8", 4, "UTF-8"},
      {"utf-8", "UTF-8", 4, "UTF-8"},
      {"LATIN-1", "LATIN-1", 2, "ISO-8859-1"},
      {"iso-8859-1", "LATIN-1", 2, "ISO-8859-1"},
      {"LATIN-9", "LATIN-9", 2, "ISO-8859-15"},
      {"+7_FIDO", "CP866", 2, "CP866"},
      {"MAC", "CP10000", 2, "MACINTOSH"},
      {"CP1251", "CP1251", 2, "CP1251"},
      {"GERMAN", "GERMAN", 1, "ISO646-DE"},
      {"ASCII", "ASCII", 1, "ASCII"},
      {"UTF8", nullptr, 0, nullptr},
      {"CP437 2", nullptr, 0, nullptr},
      {"", nullptr, 0, nullptr},
      {"EBCDIC", nullptr, 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Charset* set = FindCharset(c.name);
    if (c.chrs == nullptr) {
      EXPECT_EQ(set, nullptr);
      continue;
    }
    ASSERT_NE(set, nullptr);
    EXPECT_STREQ(set->chrs, c.chrs);
    EXPECT_EQ(set->level, c.level);
    EXPECT_STREQ(set->iconv, c.iconv);
  }
  EXPECT_STREQ(DefaultCharset().chrs, "CP437");
}

TEST(CharsetNames, ControlLineValues) {
  struct Case {
    const char* value;
    bool codepage;     // a CODEPAGE line's value, else a CHRS line's
    const char* chrs;  // nullptr: no set
  };
  const Case cases[] = {
      {"CP437 2", false, "CP437"},
      {"UTF-8 4", false, "UTF-8"},
      {"LATIN-1 2", false, "LATIN-1"},
      {"  IBMPC 2\r", false, "CP437"},
      {"CP866", false, "CP866"},
      {"cp850 2", false, "CP850"},
      {"", false, nullptr},
      {"   ", false, nullptr},
      {"KLINGON 2", false, nullptr},
      {"437", true, "CP437"},
      {" 866\r", true, "CP866"},
      {"850 ", true, "CP850"},
      {"999", true, nullptr},
      {"CP437", true, nullptr},
      {"", true, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    const Charset* set = c.codepage ? CharsetOfCodepage(c.value) : CharsetOfChrs(c.value);
    if (c.chrs == nullptr) {
      EXPECT_EQ(set, nullptr);
    } else {
      ASSERT_NE(set, nullptr);
      EXPECT_STREQ(set->chrs, c.chrs);
    }
  }
}

TEST(CharsetNames, ChrsLine) {
  EXPECT_EQ(ChrsLine(Set("CP437")),
            "\x01"
            "CHRS: CP437 2\r\n");
  EXPECT_EQ(ChrsLine(Set("utf-8")),
            "\x01"
            "CHRS: UTF-8 4\r\n");
  EXPECT_EQ(ChrsLine(Set("iso-8859-1")),
            "\x01"
            "CHRS: LATIN-1 2\r\n");
}

TEST(CharsetConvert, BetweenSets) {
  using namespace std::string_literals;  // a NUL inside a case is part of it
  struct Case {
    const char* from;
    const char* to;
    std::string in;
    std::string want;
  };
  const Case cases[] = {
      // Accented letters and box drawing.
      {"UTF-8", "CP437", "caf\xC3\xA9 \xC3\xBC\xC3\x9F", "caf\x82 \x81\xE1"},
      {"UTF-8", "CP437", "\xE2\x94\x8C\xE2\x94\x80\xE2\x94\x90\xE2\x95\x91", "\xDA\xC4\xBF\xBA"},
      {"CP437", "UTF-8", "caf\x82 \xDA\xC4\xBF",
       "caf\xC3\xA9 \xE2\x94\x8C\xE2\x94\x80\xE2\x94\x90"},
      {"LATIN-1", "CP437", "caf\xE9 \xFC", "caf\x82 \x81"},
      {"CP437", "LATIN-1", "\x82\x81", "\xE9\xFC"},
      {"CP866", "UTF-8", "\x8F\xE0\xA8", "\xD0\x9F\xD1\x80\xD0\xB8"},
      // One question mark for each character the target cannot show, however
      // many bytes it took.
      {"UTF-8", "CP437", "\xE2\x82\xAC 5", "? 5"},
      {"UTF-8", "CP437", "\xE6\x97\xA5\xE6\x9C\xAC!",
       "?"
       "?!"},
      {"CP437", "LATIN-1", "\xC4\xC4x", "??x"},
      {"CP437", "ASCII", "caf\x82", "caf?"},
      // A byte that starts no character of the source set.
      {"UTF-8", "CP437",
       "a\xFF"
       "b",
       "a?b"},
      {"UTF-8", "CP437", "a\xC3", "a?"},
      {"UTF-8", "CP437", "\xC3(x", "?(x"},
      {"ASCII", "UTF-8", "a\x82", "a?"},
      // 7-bit national sets put letters where ASCII has brackets.
      {"UTF-8", "GERMAN", "\xC3\xA4[", "{?"},
      {"GERMAN", "CP437", "{|}", "\x84\x94\x81"},
      // Control bytes (colour codes, WWIV control lines, CR LF, 0x01) stay.
      {"CP437", "UTF-8",
       "\x03"
       "5red\x04"
       "0PID\r\n\x01X\x00\x82"s,
       "\x03"
       "5red\x04"
       "0PID\r\n\x01X\x00\xC3\xA9"s},
      {"UTF-8", "CP437",
       "\x03"
       "1\x01"
       "CHRS\r\n\xC3\xA9",
       "\x03"
       "1\x01"
       "CHRS\r\n\x82"},
      // The same set on both sides: the bytes as they are, even invalid ones.
      {"UTF-8", "UTF-8", "\xFF\xC3", "\xFF\xC3"},
      {"CP437", "CP437", "\x82\xFF", "\x82\xFF"},
      {"UTF-8", "CP437", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.from) + " to " + c.to + ": " + c.in);
    EXPECT_EQ(ConvertText(c.in, Set(c.from), Set(c.to)), c.want);
  }
}

TEST(CharsetConvert, EveryCp437ByteRoundTripsThroughUtf8) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  CharsetConverter out(Set("CP437"), Set("UTF-8"));
  CharsetConverter back(Set("UTF-8"), Set("CP437"));
  const std::string utf8 = out.Convert(all);
  EXPECT_EQ(back.Convert(utf8), all);
  // Bytes 128 to 255 are two or three bytes each in UTF-8.
  EXPECT_GT(utf8.size(), all.size() + 128);
}

TEST(CharsetConvert, ConverterKeepsNoStateFromOneTextToTheNext) {
  CharsetConverter c(Set("UTF-8"), Set("CP437"));
  EXPECT_EQ(c.Convert("x\xC3"), "x?");  // cut off at the end
  EXPECT_EQ(c.Convert("\xA9"), "?");    // not the rest of that character
  std::string out = "kept ";
  c.Convert("\xC3\xA9", out);
  EXPECT_EQ(out, "kept \x82");
}

TEST(CharsetConvert, LongTextsWhole) {
  std::string utf8;
  std::string cp437;
  for (int i = 0; i < 20000; ++i) {
    utf8 +=
        "\xE2\x94\x80\xE2\x82\xAC\xC3\xA9"
        "a";  // box line, euro sign, e acute, a
    cp437 +=
        "\xC4?\x82"
        "a";
  }
  EXPECT_EQ(ConvertText(utf8, Set("UTF-8"), Set("CP437")), cp437);
  std::string back;
  for (int i = 0; i < 20000; ++i)
    back +=
        "\xE2\x94\x80?\xC3\xA9"
        "a";
  EXPECT_EQ(ConvertText(cp437, Set("CP437"), Set("UTF-8")), back);
}

}  // namespace
}  // namespace zantor
