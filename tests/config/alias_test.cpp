// The alias table as alias lines of FIDO.NET build it during a walk, and
// FindAlias on it.
#include "config/alias.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "config/config.h"
#include "core/error.h"
#include "core/run_state.h"
#include "tests/config/step_walk.h"
#include "tests/doubles/memory_platform.h"

namespace zantor {
namespace {

using Table = std::vector<std::pair<std::string, std::string>>;

// Runs alias lines through a real walk over an in-memory FIDO.NET instead of calling a parser
// directly, so the tests see the table just as the walk leaves it in now_. The int passes used
// here index kPasses: 0 takes IN_ALIAS: lines, 1 takes OUT_ALIAS: lines.
class AliasTest : public ::testing::Test {
 protected:
  // Walks a FIDO.NET of `text` in `pass` to its end; the table it leaves.
  Table WalkTable(const std::string& text, int pass) {
    sys_.AddFile("/d/FIDO.NET", text);
    rs_.data_path = "/d";
    test::StepWalk walk(rs_, now_, kPasses[pass]);
    // The aliases are complete only when Next returns false; stopping sooner would miss lines
    // after the last area reached.
    while (walk.Next()) {
    }
    Table table;
    // Copied in table order, so comparing two Tables checks the order of entries as well as their
    // contents.
    for (const AliasEntry& e : *now_.aliases) table.emplace_back(e.name, e.replacement);
    return table;
  }

  // Declared before rs_, which is built from it and so must be constructed after it and destroyed
  // first.
  MemoryPlatform sys_;
  RunState rs_{sys_};
  Settings now_;  // as the last walk taken stands
};

TEST_F(AliasTest, AddChangeDeleteKeepOrder) {
  struct Case {
    const char* name;
    std::string text;
    int pass;
    Table want;
  };
  // Names are upper-cased before they are matched, so "b=Two" changes B in its place. An empty
  // replacement deletes only a name already there: A=1, B=2, "A=", "A=3" leaves B, A, while
  // "GHOST=" alone adds an entry. The split is at the first "=", which gives "D " and " x=y ".
  const Case cases[] = {
      {"added in file order, replacement as written",
       "IN_ALIAS: John Doe=N1 U5\nin_alias: sysop=Sysop Smith\nIN_ALIAS: C=c\n",
       0,
       {{"JOHN DOE", "N1 U5"}, {"SYSOP", "Sysop Smith"}, {"C", "c"}}},
      {"change keeps the place",
       "IN_ALIAS: A=1\nIN_ALIAS: B=2\nIN_ALIAS: C=3\nIN_ALIAS: b=Two\n",
       0,
       {{"A", "1"}, {"B", "Two"}, {"C", "3"}}},
      {"delete in the middle keeps the others' order",
       "IN_ALIAS: A=1\nIN_ALIAS: B=2\nIN_ALIAS: C=3\nIN_ALIAS: b=\n",
       0,
       {{"A", "1"}, {"C", "3"}}},
      {"lower-case name with nothing after = deletes",
       "IN_ALIAS: JOHN=x\nIN_ALIAS: john=\n",
       0,
       {}},
      {"deleted name added again goes last",
       "IN_ALIAS: A=1\nIN_ALIAS: B=2\nIN_ALIAS: A=\nIN_ALIAS: A=3\n",
       0,
       {{"B", "2"}, {"A", "3"}}},
      {"empty replacement for a new name adds it", "IN_ALIAS: GHOST=\n", 0, {{"GHOST", ""}}},
      {"blanks around = belong to name and replacement; later = in replacement",
       "IN_ALIAS: D = x=y \r\n",
       0,
       {{"D ", " x=y "}}},
      {"last line without newline keeps every character",
       "OUT_ALIAS: N1 U1=Sysop",
       1,
       {{"N1 U1", "Sysop"}}},
      {"export pass takes OUT_ALIAS: only, even without =",
       "OUT_ALIAS: N2 U3=Jane\nIN_ALIAS: no equals sign\nIN_ALIAS: X=Y\n",
       1,
       {{"N2 U3", "Jane"}}},
      {"import pass takes IN_ALIAS: only, even without =",
       "OUT_ALIAS: N1 U1\nOUT_ALIAS: N1 U1=Z\nIN_ALIAS: X=Y\n",
       0,
       {{"X", "Y"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // All cases share one fixture, so this also needs each walk to start from an empty table.
    EXPECT_EQ(WalkTable(c.text, c.pass), c.want);
    EXPECT_EQ(sys_.Console(), "");
  }
}

TEST_F(AliasTest, AliasLineGovernsTheAreasAfterIt) {
  sys_.AddFile("/d/FIDO.NET", "SUB: 1 1 a A Y\nIN_ALIAS: X=Y\nSUB: 2 1 b B Y\n");
  rs_.data_path = "/d";
  test::StepWalk walk(rs_, now_, Pass::kImport);
  // Next stops at each SUB: line, here before the alias line has been read; the second call reads
  // it on the way to area B.
  ASSERT_TRUE(walk.Next());
  EXPECT_EQ(FindAlias(*now_.aliases, "X"), nullptr);
  ASSERT_TRUE(walk.Next());
  ASSERT_NE(FindAlias(*now_.aliases, "X"), nullptr);
  EXPECT_EQ(FindAlias(*now_.aliases, "X")->replacement, "Y");
}

TEST_F(AliasTest, FindAliasComparesBytes) {
  // The returned copy is not needed: the table stays in now_ after the walk is gone.
  WalkTable("IN_ALIAS: SYSOP=N1 U1\nIN_ALIAS: JOE =N2 U2\nIN_ALIAS: N1 U1=x\n", 0);
  struct Case {
    const char* text;
    const char* want;  // nullptr: no entry
  };
  // The text looked up is not folded, so "sysop" misses SYSOP, and the blank before "=" is part of
  // "JOE ".
  const Case cases[] = {
      {"SYSOP", "N1 U1"}, {"sysop", nullptr}, {"SYSOP ", nullptr}, {"JOE", nullptr},
      {"JOE ", "N2 U2"},  {"N1 U1", "x"},     {"N1  U1", nullptr}, {"", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const AliasEntry* e = FindAlias(*now_.aliases, c.text);
    if (c.want == nullptr) {
      EXPECT_EQ(e, nullptr);
    } else {
      // ASSERT ends the test here, so a missing entry is not dereferenced below.
      ASSERT_NE(e, nullptr);
      EXPECT_EQ(e->replacement, c.want);
    }
  }
}

TEST_F(AliasTest, LineWithoutEqualsIsFatal) {
  struct Case {
    std::string text;
    int pass;
    std::string message;
  };
  // The message holds the line number, counting comment lines, then the upper-cased line and one
  // more newline; a line with its own newline thus ends in two. In "IN_ALIAS=x" the "=" is at
  // index 8, before the search begins at 9.
  const Case cases[] = {
      {"; c\nIN_ALIAS: sysop\n", 0, "Error in ALIAS Command Line2\nIN_ALIAS: SYSOP\n\n"},
      {"out_alias: n1 u1", 1, "Error in ALIAS Command Line1\nOUT_ALIAS: N1 U1\n"},
      // "=" is looked for from the blank after the colon on.
      {"IN_ALIAS=x\n", 0, "Error in ALIAS Command Line1\nIN_ALIAS=X\n\n"},
      // Lines ending within the keyword as written.
      {"IN_ALIA", 0, "Error in ALIAS Command Line1\nIN_ALIA\n"},
      {"OUT_ALIA\r", 1, "Error in ALIAS Command Line1\nOUT_ALIA\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    sys_.AddFile("/d/FIDO.NET", c.text);
    rs_.data_path = "/d";
    test::StepWalk walk(rs_, now_, kPasses[c.pass]);
    try {
      walk.Next();
      // Reached only when Next returns normally.
      ADD_FAILURE() << "no FatalError";
    } catch (const FatalError& e) {
      EXPECT_EQ(e.message(), c.message);
      EXPECT_EQ(e.status(), 255);
    }
  }
}

}  // namespace
}  // namespace zantor
