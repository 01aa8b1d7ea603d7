// The cases where a run once did nothing and said nothing: each now gives
// one warning in the run (console) and the same one in zantor-dump's check
// of FIDO.NET, both binaries run on a small data path in a temporary
// directory.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/dump/dump_helpers.h"
#include "tests/support/support.h"

namespace zantor::test {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

// Runs zantor-dump and the gateway over the same small data path and looks for one expected
// sentence in both outputs. Each row of a table gives the text of FIDO.NET and the files to lay
// beside it; the test builds a fresh temporary directory from the row, runs the dump first, while
// the directory is still as laid out, and then the gateway. A second table runs the dump alone and
// checks when the upper-case warning appears and when it stays away. Expected texts carry line
// numbers, so they depend on how many settings lines stand above the area line.
struct SilentCase {
  const char* name;
  std::string settings;  // FIDO.NET lines before the areas
  std::string areas;
  std::string packet;  // the name of an outbound packet left in the data path, or ""
  std::string warning;
  std::vector<std::string> echo_files = {};  // stored messages left in echo/
};

const std::string kHome = "NODE: 2\nLOCAL: 1\nFZONE: 1\nFNET: 100\nFNODE: 5\nCOORDINATOR: 1\n";
const std::string kEcho = "SUB: 12 1 echo ECHO Y\n";

// The warning of a row is the run's full text after "Warning: ", with its "FIDO.NET: " or
// "FIDO.NET line N: " in front. Coordinator 77 and host 88 count as not listed because the test
// writes a BBSDATA.NET that holds node 1 alone.
std::vector<SilentCase> SilentCases() {
  return {
      {"missing directory", kHome, "SUB: 12 1 echo/gone GONE Y\n", "",
       "FIDO.NET line 7: the directory echo/gone does not exist: the area is passed over"},
      {"packet under another node",
       "NODE: 3\nLOCAL: 1\nFZONE: 1\nFNET: 100\nFNODE: 5\n"
       "COORDINATOR: 1\n",
       kEcho, "s2.net",
       "FIDO.NET: there is no s3.NET for NODE: 3, but s2.net is there: nothing is exported"},
      {"NODE: equal to LOCAL:",
       "NODE: 1\nLOCAL: 1\nFZONE: 1\nFNET: 100\nFNODE: 5\n"
       "COORDINATOR: 1\n",
       kEcho, "",
       "FIDO.NET line 7: NODE: and LOCAL: are both 1 here: the gateway's own node must differ "
       "from the local WWIV system's"},
      {"no FNODE:", "NODE: 2\nLOCAL: 1\nFZONE: 1\nFNET: 100\nCOORDINATOR: 1\n", kEcho, "",
       "FIDO.NET: there is no FNODE: line"},
      {"zero FNODE:", "NODE: 2\nLOCAL: 1\nFZONE: 1\nFNET: 100\nFNODE: 0\nCOORDINATOR: 1\n", kEcho,
       "",
       "FIDO.NET: the gateway's FidoNet address is 1:100/0: FZONE:, FNET: and FNODE: should name "
       "the address the tosser uses"},
      {"coordinator not listed",
       "NODE: 2\nLOCAL: 1\nFZONE: 1\nFNET: 100\nFNODE: 5\n"
       "COORDINATOR: 77\n",
       kEcho, "",
       "FIDO.NET: the coordinator 77 is not in BBSDATA.NET: the weekly report cannot reach it"},
      {"host not listed", kHome, "SUB: 12 88 echo ECHO Y\n", "",
       "FIDO.NET line 7: the sub's host 88 is not in BBSDATA.NET"},
      {"upper-case names in an exported area",
       kHome,
       kEcho,
       "",
       "FIDO.NET line 7: the messages in echo are named in upper case (2.MSG), so the files "
       "exported there are too: a tosser that opens only lower-case <n>.msg names (hpt, "
       "crashmail) does not see them",
       {"1.MSG", "2.MSG"}},
  };
}

TEST(CheckAgreement, EachSilentCaseWarnsOnceInTheRunAndInZantorDump) {
  for (const SilentCase& c : SilentCases()) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    fs::create_directory(dir / "echo");
    WriteFile(dir / "FIDO.NET", c.settings + c.areas);
    WriteFile(dir / "BBSDATA.NET", NodeRecord(1, "555-0001", "Home BBS"));
    if (!c.packet.empty()) WriteFile(dir / c.packet, "");
    for (const std::string& name : c.echo_files)
      WriteFile(dir / ("echo/" + name), StoredMsg().Build());

    const ProgramResult dump = RunDump({"--json", "FIDO.NET"}, dir.str());
    const Json doc = Json::parse(dump.out);
    bool listed = false;
    for (const Json& w : doc["warnings"]) {
      const std::string where =
          w["line"].is_null() ? "FIDO.NET: " : "FIDO.NET line " + w["line"].dump() + ": ";
      if (where + w["warning"].get<std::string>() == c.warning) {
        listed = true;
        EXPECT_TRUE(w["run_warns"].get<bool>());
      }
    }
    EXPECT_TRUE(listed) << dump.out;

    const RunResult run = RunZantor({dir.str()}, dir.str());
    const std::string line = "Warning: " + c.warning + "\n";
    const size_t at = run.out.find(line);
    EXPECT_NE(at, std::string::npos) << run.out;
    // The first and the last place found are the same when the line is printed once. They are also
    // the same when it is missing, so the check above is needed too.
    EXPECT_EQ(at, run.out.rfind(line)) << run.out;
  }
}

// The export follows the case of an area's highest numbered file; only
// where that makes upper-case names in an area it exports to is there a
// warning.
TEST(CheckAgreement, UpperCaseWarningOnlyWhereTheExportWritesUpperCase) {
  struct Case {
    const char* name;
    std::string area;
    std::vector<std::string> files;
    bool warns;
  };
  // The pairs with mixed names turn on the highest number: 1.msg with 3.MSG warns, 1.MSG with
  // 3.msg does not. README.MSG has no number and does not count.
  const Case cases[] = {
      {"all upper case", kEcho, {"1.MSG", "2.MSG"}, true},
      {"highest upper case", kEcho, {"1.msg", "3.MSG"}, true},
      {"mail area", "MAIL: echo\n", {"4.MSG"}, true},
      {"all lower case", kEcho, {"1.msg", "2.msg"}, false},
      {"highest lower case", kEcho, {"1.MSG", "3.msg"}, false},
      {"empty", kEcho, {}, false},
      {"unnumbered only", kEcho, {"README.MSG"}, false},
      {"not exported", "SUB: 12 1 echo ECHO N\n", {"1.MSG"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    fs::create_directory(dir / "echo");
    WriteFile(dir / "FIDO.NET", kHome + c.area);
    WriteFile(dir / "BBSDATA.NET", NodeRecord(1, "555-0001", "Home BBS"));
    for (const std::string& name : c.files) WriteFile(dir / ("echo/" + name), StoredMsg().Build());
    const ProgramResult dump = RunDump({"--json", "FIDO.NET"}, dir.str());
    const Json doc = Json::parse(dump.out);
    bool warned = false;
    for (const Json& w : doc["warnings"]) {
      // A hit is kept through the rest of the loop, whatever warnings follow it.
      warned = warned || w["warning"].get<std::string>().find("upper case") != std::string::npos;
    }
    EXPECT_EQ(warned, c.warns) << dump.out;
  }
}

}  // namespace
}  // namespace zantor::test
