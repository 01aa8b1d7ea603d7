// The forms of a netmail addressee, each through ParseName.
#include "import/recipient.h"

#include <gtest/gtest.h>

#include "core/run_state.h"
#include "formats/net_header.h"
#include "tests/doubles/memory_platform.h"

namespace zantor {
namespace {

TEST(ParseName, Forms) {
  struct Case {
    std::string name;
    std::string rewritten;
    uint16_t main_type;
    int16_t to_system;
    int16_t to_user;
    int16_t result;
    // Bytes header.length grows by: the rewritten name plus one when the mail goes by name (JOHN
    // DOE gives 8 + 1 = 9), zero when a user number is found.
    int32_t added;
  };
  // Only positive numbers count: N5 U0 goes to system 5 with U0 as a name, while N0 U12 stays
  // whole as a name on the local node 1234.
  const Case cases[] = {
      {"john smith", "JOHN SMITH", 7, 1234, 0, 1, 11},
      {"NANCY SMITH", "NANCY SMITH", 7, 1234, 0, 1, 12},
      {"N5 U12", "N5 U12", 2, 5, 12, 2, 0},
      {"n5 u12", "N5 U12", 2, 5, 12, 2, 0},
      {"N5 JOHN DOE", "JOHN DOE", 7, 5, 0, 1, 9},
      {"N5 UNCLE BOB", "UNCLE BOB", 7, 5, 0, 1, 10},
      {"N5 U0", "U0", 7, 5, 0, 1, 3},
      {"N0 U12", "N0 U12", 7, 1234, 0, 1, 7},
      {"N-3 U12", "N-3 U12", 7, 1234, 0, 1, 8},
      {"N5", "N5", 7, 1234, 0, 1, 3},
      {"sysop", "N1 U1", 2, 1, 1, 2, 0},
      {"Bob", "BOBBY JONES", 7, 1234, 0, 1, 12},
      {"SysOp2", "SYSOP2", 7, 1234, 0, 1, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryPlatform sys;
    Area area;
    area.local_node = 1234;
    // An alias must match the whole name, in any letter case, and its replacement is parsed in
    // turn: sysop ends as user 1 on system 1, SysOp2 stays a name.
    area.aliases =
        std::make_shared<const AliasTable>(AliasTable{{"SYSOP", "n1 u1"}, {"BOB", "Bobby Jones"}});
    NetHeader header;
    // No case expects type 5 or list length 9, so a field ParseName leaves unset fails the test.
    header.main_type = 5;
    header.list_length = 9;
    header.length = 100;
    std::string name = c.name;
    EXPECT_EQ(ParseName(area, name, header), c.result);
    EXPECT_EQ(name, c.rewritten);
    EXPECT_EQ(header.main_type, c.main_type);
    EXPECT_EQ(header.to_system, c.to_system);
    EXPECT_EQ(header.to_user, c.to_user);
    EXPECT_EQ(header.list_length, 0);
    EXPECT_EQ(header.length, 100 + c.added);
  }
}

}  // namespace
}  // namespace zantor
