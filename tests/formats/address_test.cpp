// The address parser on whole, partial and odd address texts.
#include "formats/address.h"

#include <gtest/gtest.h>

#include <string>

namespace zantor {
namespace {

// Runs two address parsers over tables of texts, with 1:100/5 as the own address whose zone and
// net fill in for parts left out. Faddress gives an address for every text here, so its table also
// fixes what odd texts turn into; ParseFidoAddress gives an optional, so its texts are split into
// those that yield an address and those that yield none.
TEST(FaddressTest, PiecesAndDefaults) {
  // Numbers are cut to 16 bits: 70000 - 65536 leaves 4464, 65536 leaves 0 and 32768 becomes
  // INT16_MIN. Parts without digits count as 0.
  const struct {
    std::string text;
    int16_t zone, net, node, point;
  } cases[] = {
      {"2:250/101.5", 2, 250, 101, 5},
      {"101", 1, 100, 101, 0},
      {"250/101", 1, 250, 101, 0},
      {"", 1, 100, 0, 0},
      {"250/", 1, 250, 0, 0},
      {".5", 1, 100, 0, 5},
      {" 1:2/3", 1, 2, 3, 0},
      {"70000:65536/32768.-1", 4464, 0, INT16_MIN, -1},
      {"x:y/z", 0, 0, 0, 0},
      {std::string("101\0:7", 6), 1, 100, 101, 0},  // ends at its NUL
  };
  // The own node is 5, unlike the 0 a missing node must give, so a node wrongly filled in from
  // here would show.
  const FidoAddress own{1, 100, 5, 0};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const FidoAddress a = Faddress(c.text, own);
    EXPECT_EQ(a.zone, c.zone);
    EXPECT_EQ(a.net, c.net);
    EXPECT_EQ(a.node, c.node);
    EXPECT_EQ(a.point, c.point);
  }
}

// A WWIV user's address is taken only when every part is a number in its
// range; anything else is none, never a guess.
TEST(ParseFidoAddressTest, WholeAddressesOrNone) {
  const FidoAddress own{1, 100, 5, 0};
  const struct {
    std::string text;
    int16_t zone, net, node, point;
  } good[] = {
      {"2:250/101.5", 2, 250, 101, 5},
      {"101", 1, 100, 101, 0},
      {"250/0", 1, 250, 0, 0},
      {"3:7", 3, 100, 7, 0},
      {"9.1", 1, 100, 9, 1},
      {"  32767:32767/32767.32767 ", 32767, 32767, 32767, 32767},
      {"00002:0250/0101", 2, 250, 101, 0},
  };
  for (const auto& c : good) {
    SCOPED_TRACE(c.text);
    const std::optional<FidoAddress> a = ParseFidoAddress(c.text, own);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->zone, c.zone);
    EXPECT_EQ(a->net, c.net);
    EXPECT_EQ(a->node, c.node);
    EXPECT_EQ(a->point, c.point);
  }
  // Held as std::string so that the last text keeps its NUL as a sixth character and is refused;
  // Faddress stops at a NUL instead.
  const std::string bad[] = {
      "",
      " ",
      ":/",
      "99999:-5/abc.77777",
      "32768",
      "1:32768/1",
      "0:100/1",
      "1:0/1",
      "1:100/-1",
      "+1:100/1",
      "1:100/",
      "/5",
      ".5",
      "1:2/3.",
      "1:2/3.4.5",
      "1:2:3",
      "1/2/3",
      "1:2/3x",
      "1:2/3 4",
      "1: 2/3",
      "1:2/3@fido",
      "1;2/3",
      "1:2\t/3",
      "100000000000000000001",
      std::string("1:2/3\0", 6),
  };
  for (const std::string& text : bad) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(ParseFidoAddress(text, own));
  }
}

}  // namespace
}  // namespace zantor
