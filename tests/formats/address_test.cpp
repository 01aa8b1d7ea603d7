// The address parser on whole, partial and odd address texts.
#include "formats/address.h"

#include <gtest/gtest.h>

#include <string>

namespace zantor {
namespace {

// Gives Faddress texts with parts left out, out of range or not numeric, and checks which parts
// come from the text, which from the caller's own address and which become 0.
TEST(FaddressTest, PiecesAndDefaults) {
  const struct {
    std::string text;
    // Numbers keep their low 16 bits as signed values: 70000 - 65536 = 4464, 65536 becomes 0 and
    // 32768 becomes INT16_MIN.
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
  // Only zone and net are filled in from here. An omitted node is 0, not this 5, as the empty text
  // shows.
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

}  // namespace
}  // namespace zantor
