// The address parser on whole, partial and odd address texts.
#include "formats/address.h"

#include <gtest/gtest.h>

#include "driver/run_state.h"
#include "tests/doubles/memory_platform.h"

namespace zantor {
namespace {

TEST(FaddressTest, PiecesDefaultsAndTheTextLeftBehind) {
  const struct {
    std::string text;
    int16_t zone, net, node, point;
    std::string after;
  } cases[] = {
      {"2:250/101.5", 2, 250, 101, 5, "2"},
      {"101", 1, 100, 101, 0, "101"},
      {"250/101", 1, 250, 101, 0, "250"},
      {"", 1, 100, 0, 0, ""},
      {"250/", 1, 250, 0, 0, "250"},
      {".5", 1, 100, 0, 5, ""},
      {" 1:2/3", 1, 2, 3, 0, " 1"},
      {"70000:65536/32768.-1", 4464, 0, INT16_MIN, -1, "70000"},
      {"x:y/z", 0, 0, 0, 0, "x"},
      {std::string("101\0:7", 6), 1, 100, 101, 0, "101"},  // ends at its NUL
  };
  MemoryPlatform sys;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    RunState rs(sys);
    rs.FidoZone = 1;
    rs.FidoNet = 100;
    rs.FidoNode = 5;
    rs.Point = 9;
    std::string text = c.text;
    Faddress(rs, text);
    EXPECT_EQ(rs.Zone, c.zone);
    EXPECT_EQ(rs.FNet, c.net);
    EXPECT_EQ(rs.FNode, c.node);
    EXPECT_EQ(rs.Point, c.point);
    EXPECT_EQ(text, c.after);
  }
}

}  // namespace
}  // namespace zantor
