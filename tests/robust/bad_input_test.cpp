// The catalogue of bad input: each row feeds the real binary one kind of
// broken, hostile or out-of-range input on a data path that also holds one
// good stored message and one good outbound post, and names what the
// gateway must do. Every row then shows that nothing is lost: the files it
// must not touch are as they were, and a clean run afterwards (with
// FIDO.NET mended where the row broke it) delivers both good messages
// exactly once.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/export_fixtures.h"
#include "tests/support/import_fixtures.h"
#include "tests/support/support.h"

namespace zantor::test {
namespace {

namespace fs = std::filesystem;

// Drives the gateway binary over a table of broken inputs. For each BadInput row the test builds a
// fresh Gate, holding one good stored message in echo/1.MSG and one good post in s7.NET, lets the
// row's setup damage or add something, runs the binary with the row's switches, and compares exit
// status, output lines and the files left behind. With `rerun` set, a second run without switches
// must leave both good messages delivered exactly once. A row's check runs between the two, so it
// can also remove what would block the second run.
const std::string kGoodOutLine = "04 Mar 90  05:06:07    25 N1234 U5      All";
const std::string kGoodInLine = "01 Jan 90  00:00:00    18 All           Fido User";

std::string Stored(const std::string& subject, const std::string& text,
                   const std::string& from = "Fido User") {
  StoredMsg m;
  m.from = from;
  m.subject = subject;
  m.text = text;
  return m.Build();
}

// A netmail to the gateway (1:100/5) from 100/<orig_node>.
std::string Netmail(const std::string& subject, const std::string& text, uint16_t dest_net = 100,
                    uint16_t dest_node = 5) {
  StoredMsg m;
  m.from = "Fido User";
  m.to = "Sysop";
  m.subject = subject;
  m.dest_net = dest_net;
  m.dest_node = dest_node;
  // Read as signed numbers this origin is -1/-32768, so a sender shown as 100/7 can only have come
  // from the mail's INTL line.
  m.orig_net = 0xFFFF;
  m.orig_node = 0x8000;
  m.text = text;
  return m.Build();
}

const std::string kGoodIn = Stored("Good in", "Hello\r");
// The 12 is the sub type on the SUB line of BaseConfig, which is what sends this post to echo.
const std::string kGoodOut = Post(12, "Good out", "Hi there\r\n");

// Deterministic bytes of every value.
std::string Garbage(size_t n, uint32_t seed) {
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    // Unsigned arithmetic wraps by definition, so a seed gives the same bytes everywhere and a
    // check can rebuild what its setup wrote. The byte comes from bits 23 to 30, because the low
    // bits of such a generator repeat after short periods.
    seed = seed * 1103515245u + 12345u;
    out.push_back(static_cast<char>(seed >> 23));
  }
  return out;
}

// One row's data path: the gateway of tests/support/export_fixtures.h
// (WWIV node 7, local system 1, FidoNet 1:100/5), a sub area ECHO with sub
// type 12, the mail area, the node list, the good messages.
class Gate {
 public:
  // netmail starts without a file, so its directory has to be created on its own.
  Gate() {
    WriteFile(Path("FIDO.NET"), BaseConfig());
    WriteFile(Path("BBSDATA.NET"), ExportNodeList());
    WriteFile(Path("echo/1.MSG"), kGoodIn);
    fs::create_directories(Path("netmail"));
    WriteFile(Path("s7.NET"), kGoodOut);
  }
  std::string BaseConfig() const {
    return ExportConfig({"SUB: 12 1 " + Path("echo") + " ECHO Y", "MAIL: " + Path("netmail")});
  }
  std::string Path(const std::string& rel) const { return dir_ / rel; }
  std::string Read(const std::string& rel) const { return ReadFile(Path(rel)); }
  void Write(const std::string& rel, const std::string& bytes) { WriteFile(Path(rel), bytes); }
  // On s7.NET this puts the added message right behind the good post, at offset kGoodOut.size(),
  // so the gateway meets the good one first.
  void Append(const std::string& rel, const std::string& bytes) {
    WriteFile(Path(rel), Read(rel) + bytes);
  }
  const TempDir& dir() const { return dir_; }

  // The messages of every delivered packet, in name order.
  std::vector<PacketPiece> Delivered() const {
    std::vector<PacketPiece> all;
    for (const std::string& name : ListDir(dir_.str())) {
      // The length test comes first because substr throws when asked to start beyond the end; six
      // characters is the shortest name wanted, as in P1.NET.
      if (name.size() < 6 || name[0] != 'P' || name.substr(name.size() - 4) != ".NET") continue;
      std::vector<PacketPiece> pieces;
      EXPECT_TRUE(SplitPacket(Read(name), pieces)) << name;
      all.insert(all.end(), pieces.begin(), pieces.end());
    }
    return all;
  }
  // Delivered messages whose text holds `title` followed by its NUL.
  int DeliveredTitled(const std::string& title) const {
    int n = 0;
    for (const PacketPiece& p : Delivered()) {
      // The NUL keeps a title from matching a longer one that begins with it.
      n += p.text.find(title + std::string(1, '\0')) != std::string::npos;
    }
    return n;
  }
  // Stored messages the export pass wrote into `area` with this subject.
  int WrittenTitled(const std::string& area, const std::string& subject) const {
    int n = 0;
    for (const std::string& name : ListDir(Path(area))) {
      const std::string b = Read(area + "/" + name);
      // A stored header is 190 bytes, and 193 leaves room for the closing CR LF NUL read below.
      // The subject sits at 72, after two 36-byte names, and is compared with its NUL. The PID
      // line tells messages the gateway wrote from those a row planted.
      if (b.size() >= 193 && b.find("\x01PID: Zantor ") != std::string::npos &&
          b.compare(72, subject.size() + 1, subject + std::string(1, '\0')) == 0) {
        EXPECT_EQ(b.substr(b.size() - 3), std::string("\r\n\0", 3)) << name;
        ++n;
      }
    }
    return n;
  }

 private:
  TempDir dir_;
};

// The byte at `at` of a packet message's header is main type 0xFFFF.
bool MarkedAt(const std::string& packet, size_t at) {
  // The size is tested first because compare throws when its start lies beyond the end.
  return packet.size() >= at + 10 && packet.compare(at + 8, 2, "\xFF\xFF") == 0;
}

// The packet kept under s7.BAD, its one good message marked, what follows
// it never taken.
void ExpectKeptAside(Gate& g) {
  // The copy in s7.BAD and the emptied s7.NET are checked together: the packet has to be moved
  // aside without its name disappearing.
  EXPECT_TRUE(Exists(g.Path("s7.NET")));
  EXPECT_EQ(g.Read("s7.NET"), "");  // emptied in place, never unlinked
  const std::string kept = g.Read("s7.BAD");
  EXPECT_TRUE(MarkedAt(kept, 0));
  EXPECT_GT(kept.size(), kGoodOut.size());
  // The broken message starts where the good one ends. For the packet cut after 10 header bytes,
  // those 10 are just enough for MarkedAt to see the main type at 8 and 9, so this is a real test
  // there too.
  EXPECT_FALSE(MarkedAt(kept, kGoodOut.size()));
}

// A file only another user may read, shaped as statistics whose period
// began in 1970: followed from ZANTOR.DAT, its area name would go out in
// the weekly report.
const std::string kSecret =
    Bytes().u32(1).text("ROOTONLY", 40).u16(12).u16(1).u32(1).u32(0).u32(18).u32(0).str();

// No file of the data path or its areas holds the secret's area name.
void ExpectSecretNowhere(const std::string& dir) {
  for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator();
       ++it) {
    // The secret itself lives in outside, where finding it proves nothing.
    if (it->path().filename() == "outside") it.disable_recursion_pending();
    // is_regular_file follows links, so links are ruled out first; otherwise the planted link
    // would be read and the secret found through it.
    if (it->is_symlink() || !it->is_regular_file()) continue;
    EXPECT_EQ(ReadFile(it->path()).find("ROOTONLY"), std::string::npos) << it->path();
  }
}

// Rows are brace-initialized by position, so a new field belongs at the end and needs a default. A
// row that stops at `check` gets a second run and no mending; one that breaks FIDO.NET must set
// both trailing flags, as in "true, true". `input` and `expected` serve only to label a failure.
struct BadInput {
  const char* input;     // what the gateway is fed
  const char* expected;  // what it must do with it
  std::function<void(Gate&)> setup;
  std::vector<std::string> switches;
  int status;
  std::vector<std::string> lines;  // whole lines of the output, in this order; <DIR> the data path
  std::function<void(Gate&)> check = [](Gate&) {};
  // A clean run afterwards delivers the good messages exactly once (the
  // base FIDO.NET written back first when `mend`).
  bool rerun = true;
  bool mend = false;
};

// One of the gateway's own files of the data path planted as a symbolic
// link to the secret: one error line names it, the run stops with 255, the
// link stays and nothing is read or written through it. Once it is gone a
// run delivers the good messages. ZANTOR.PST is read only for posts by sub
// name (`by_name`).
BadInput PlantedLink(const char* name, bool by_name = false) {
  // The lambdas keep `name` as a bare pointer, so it must outlive the static table; string
  // literals do. `by_name` is also returned as `mend`, because that variant replaces FIDO.NET with
  // a posts-by-name setup which the second run must not inherit.
  return {name,
          "a symbolic link to a file outside: not followed, one error line, status 255",
          [name, by_name](Gate& g) {
            if (by_name) {
              g.Write("FIDO.NET",
                      ExportConfig({"POSTS: NAME", "SUB: ECHO 1 " + g.Path("echo") + " ECHO N"}));
            }
            g.Write("outside/secret", kSecret);
            // The owner keeps read permission, so a link that was followed would yield the
            // contents and the check could notice.
            fs::permissions(g.Path("outside/secret"), fs::perms::owner_read);
            fs::create_symlink(g.Path("outside/secret"), g.Path(name));
          },
          {},
          255,
          {std::string("<DIR>/") + name + " is a symbolic link: not followed"},
          [name](Gate& g) {
            const bool link = fs::is_symlink(g.Path(name));
            EXPECT_TRUE(link);
            // read_symlink throws on anything but a link, so a link that was replaced is reported
            // above and the remaining checks still run.
            if (link) {
              EXPECT_EQ(fs::read_symlink(g.Path(name)), g.Path("outside/secret"));
            }
            EXPECT_EQ(g.Read("outside/secret"), kSecret);
            ExpectSecretNowhere(g.dir().str());
            // This comes last: the link must be seen to have survived the run, and has to be gone
            // before the second run can succeed.
            fs::remove(g.Path(name));
          },
          true,
          by_name};
}

// Built on the first call from the test, when the namespace-scope strings that the rows copy
// already exist. In the rows, /F runs just the export of s7.NET and /W just the import of stored
// messages; an empty switch list runs both. A row using one switch therefore leaves the other good
// message to the second run.
const std::vector<BadInput>& Catalogue() {
  static const std::vector<BadInput> kRows = {
      // Packets.
      {"s7.NET cut inside a header",
       "a partial header is not a message: the packet is kept as s7.BAD",
       [](Gate& g) { g.Append("s7.NET", Post(12, "Half", "x\r\n").substr(0, 10)); },
       {"/F"},
       255,
       {kGoodOutLine},
       [](Gate& g) { ExpectKeptAside(g); }},
      {"s7.NET cut inside a title",
       "its length runs past the end: the packet is kept as s7.BAD",
       [](Gate& g) { g.Append("s7.NET", Post(12, "Title cut short", "x\r\n").substr(0, 29)); },
       {"/F"},
       255,
       {kGoodOutLine},
       [](Gate& g) { ExpectKeptAside(g); }},
      {"s7.NET cut inside a body",
       "its length runs past the end: the packet is kept as s7.BAD",
       [](Gate& g) {
         const std::string m = Post(12, "Body cut", "a long body line\r\n");
         // Header and length stay intact and only the last 5 bytes go, so the length promises 5
         // bytes more than the file holds.
         g.Append("s7.NET", m.substr(0, m.size() - 5));
       },
       {"/F"},
       255,
       {kGoodOutLine},
       [](Gate& g) { ExpectKeptAside(g); }},
      {"length 0xFFFFFFFF",
       "a negative length frames nothing: the packet is kept as s7.BAD",
       [](Gate& g) {
         PacketMsg m;
         m.to_system = 7;
         m.minor_type = 12;
         // As a signed 32-bit number this is -1. The text behind it is complete, so the length
         // alone is what is wrong.
         m.length = 0xFFFFFFFF;
         m.text = WwivText("Never", "SYSOP #1", "Date line", "x\r\n");
         g.Append("s7.NET", m.Build());
       },
       {"/F"},
       255,
       {kGoodOutLine},
       [](Gate& g) { ExpectKeptAside(g); }},
      {"length 0x7FFFFFFF, far past the end of the file",
       "its length runs past the end: the packet is kept as s7.BAD",
       [](Gate& g) {
         PacketMsg m;
         m.to_system = 7;
         m.minor_type = 12;
         // 2147483647 is the largest signed 32-bit value, so adding it to a file position beyond
         // zero no longer fits in 32 bits.
         m.length = 0x7FFFFFFF;
         m.text = WwivText("Far", "SYSOP #1", "Date line", "x\r\n");
         g.Append("s7.NET", m.Build());
       },
       {"/F"},
       255,
       {kGoodOutLine},
       [](Gate& g) { ExpectKeptAside(g); }},
      {"packet text without NULs or CRs",
       "the title's NUL never comes within the text: \"Error in s7 file\", marked, kept",
       [](Gate& g) {
         PacketMsg m;
         m.to_system = 7;
         m.minor_type = 12;
         // Unlike the rows above, the length here is right and the message can be stepped over. It
         // is therefore marked inside s7.NET, and the packet is not set aside as s7.BAD.
         m.text = std::string(300, 'x');
         g.Append("s7.NET", m.Build());
       },
       {"/F"},
       255,
       {kGoodOutLine, "Error in s7 file"},
       [](Gate& g) { EXPECT_TRUE(MarkedAt(g.Read("s7.NET"), kGoodOut.size())); }},
      {"list_length 0xFFFF with no node list after the header",
       "the node list runs past the end: the packet is kept as s7.BAD",
       [](Gate& g) {
         PacketMsg m;
         m.to_system = 7;
         m.minor_type = 12;
         m.list_length = 0xFFFF;
         m.text = WwivText("Listed", "SYSOP #1", "Date line", "x\r\n");
         g.Append("s7.NET", m.Build());
       },
       {"/F"},
       255,
       {kGoodOutLine},
       [](Gate& g) { ExpectKeptAside(g); }},
      {"out-of-range numbers in every field of a packet header",
       "node and user numbers signed 16-bit, a date before 1970 in local time; a taken, "
       "unknown, compressed or unconfigured message is passed over",
       [](Gate& g) {
         // Node 0xFFFF is -1 once signed, the same as the sender below, so the node list lookup
         // must succeed and supply "Minus BBS" for the origin line.
         g.Append("BBSDATA.NET", NodeRecord(0xFFFF, "555-9999", "Minus BBS"));
         PacketMsg odd;
         odd.to_system = 0xFFFF;
         odd.to_user = 0xFFFF;
         odd.from_system = 0xFFFF;
         odd.from_user = 0x8000;
         odd.minor_type = 12;
         // As a signed time this is -1, one second before 1970 in UTC. The expected 18:59:59 is
         // that moment in a local time five hours behind.
         odd.date_sent = 0xFFFFFFFF;
         odd.text = WwivText("Odd", "SYSOP #1", "Date line", "odd\r\n");
         std::string packet = odd.Build();
         // 0xFFFF is the mark of a message already taken and 9 is a type the gateway passes over.
         // Apart from the main type both equal the message that is exported.
         for (uint16_t main_type : {uint16_t{0xFFFF}, uint16_t{9}}) {
           PacketMsg m = odd;
           m.main_type = main_type;
           packet += m.Build();
         }
         PacketMsg nowhere = odd;
         nowhere.minor_type = 0xFFFF;
         PacketMsg compressed = odd;
         compressed.compression = 0xFFFF;
         g.Append("s7.NET", packet + nowhere.Build() + compressed.Build());
       },
       {"/F"},
       0,
       {kGoodOutLine, "31 Dec 69  18:59:59    20 N-1 U-32768   All"},
       [](Gate& g) {
         StoredMsg m;
         m.from = "N-1 U-32768";
         m.subject = "Odd";
         m.date = "31 Dec 69  18:59:59";
         m.orig_node = 5;
         m.orig_net = 100;
         // Sent before 1980: no date written.
         m.attribute = kPostAttribute;
         m.text = kExportKludges + "\x01WWIVGATE: 1  N-1 U-32768\r\n" + kSysopNameLine + "odd\r" +
                  PostEnd("Minus BBS [555-9999] - Node -1") + std::string("\r\n\0", 3);
         EXPECT_EQ(ReadExported(g.Path("echo/3.MSG")), m.Build());
         // The good post takes 2.MSG and the odd one 3.MSG; a 4.MSG would mean that one of the
         // four messages to be passed over was written.
         EXPECT_EQ(ListDir(g.Path("echo")), (std::vector<std::string>{"1.MSG", "2.MSG", "3.MSG"}));
       }},
      {"out-of-range numbers in mail addressees' addresses",
       "no address: each mail is returned to its sender, never written with numbers made up "
       "from it",
       [](Gate& g) {
         g.Append("s7.NET", Mail("JOE OF -1:-2/-3.-4", "Minus", "a\r\n") +
                                Mail("ANN OF 99999:70000/65536.131071", "Wide", "b\r\n"));
       },
       {"/F"},
       0,
       {"04 Mar 90  05:06:07    18 N1234 U5      JOE of 0/0",
        "  FidoNet address \"-1:-2/-3.-4\" is none: not sent, returned to N1234 U5",
        "04 Mar 90  05:06:07    18 N1234 U5      ANN of 0/0",
        "  FidoNet address \"99999:70000/65536.131071\" is none: not sent, returned to N1234 "
        "U5"},
       [](Gate& g) {
         // Cut to 16 bits, 70000 would become 4464 and 65536 would become 0, giving mail to an
         // address nobody wrote. An empty mail area shows that no such cut was used.
         EXPECT_TRUE(ListDir(g.Path("netmail")).empty());
         EXPECT_EQ(g.DeliveredTitled("Not sent: Minus"), 1);
         EXPECT_EQ(g.DeliveredTitled("Not sent: Wide"), 1);
       }},

      // Stored messages.
      {"*.MSG of 0 bytes",
       "not a stored message: passed over, left as it is",
       [](Gate& g) { g.Write("echo/2.MSG", ""); },
       {"/W"},
       0,
       {kGoodInLine},
       [](Gate& g) { EXPECT_EQ(g.Read("echo/2.MSG"), ""); }},
      {"*.MSG of 189 bytes",
       "shorter than a stored header: passed over, left as it is",
       [](Gate& g) { g.Write("echo/2.MSG", kGoodIn.substr(0, 189)); },
       {"/W"},
       0,
       {kGoodInLine},
       [](Gate& g) { EXPECT_EQ(g.Read("echo/2.MSG"), kGoodIn.substr(0, 189)); }},
      {"names of 36 bytes, a title of 72 and a date of 20, none with its NUL",
       "each field is read to its width and never beyond",
       [](Gate& g) {
         // The four fields fill 36 + 36 + 72 + 20 = 164 bytes and the 26 zeros complete the
         // 190-byte header. Each field touches the next, so reading for a NUL instead of by width
         // would run into its neighbour.
         g.Write("echo/2.MSG", Bytes()
                                   .raw(std::string(36, 'F') + std::string(36, 'T') +
                                        std::string(72, 'S') + "02 Feb 91  01:02:03!")
                                   .raw(std::string(26, '\0'))
                                   .raw("Hi\r"));
       },
       {"/W"},
       0,
       {kGoodInLine, "02 Feb 91  01:02:03!    48 TTTTTTTTTTTTT " + std::string(36, 'F')},
       [](Gate& g) {
         const std::vector<PacketPiece> p = g.Delivered();
         ASSERT_EQ(p.size(), 2u);
         // The 48 in the output line is the part after the date: 4 for "To: ", 36 for the name, 2
         // for its line end, 2 for the blank line and 4 for "Hi" with CR LF. The output line shows
         // only 13 characters of the addressee, the packet all 36.
         EXPECT_EQ(p[1].text, std::string(72, 'S') + std::string(1, '\0') + std::string(36, 'F') +
                                  "\r\n02 Feb 91  01:02:03!\r\nTo: " + std::string(36, 'T') +
                                  "\r\n\r\nHi\r\n");
       }},
      {"a directory named 1.MSG",
       "only regular files are messages: passed over, untouched",
       [](Gate& g) {
         // The good message moves to 5.MSG to free its name for the directory. The final check
         // searches echo by content, so it still finds the message there.
         fs::rename(g.Path("echo/1.MSG"), g.Path("echo/5.MSG"));
         g.Write("echo/1.MSG/inside", "kept");
       },
       {"/W"},
       0,
       {kGoodInLine},
       [](Gate& g) { EXPECT_EQ(g.Read("echo/1.MSG/inside"), "kept"); }},
      PlantedLink("ZANTOR.DAT"),
      PlantedLink("ZANTOR.JNL"),
      PlantedLink("ZANTOR.OUT"),
      PlantedLink("ZANTOR.DNT"),
      PlantedLink("ZANTOR.MID"),
      PlantedLink("ZANTOR.PST", true),
      PlantedLink("ZANTOR.LCK"),
      PlantedLink("ZANTOR.RP$"),
      {"a symbolic link named 2.MSG to a message outside the area",
       "not a regular file: never imported or stamped, never written through; the export "
       "pass numbers past it",
       [](Gate& g) {
         // The target is a well-formed message, so only its being a link can keep it out.
         g.Write("outside/9.MSG", Stored("Outside", "Out\r"));
         fs::create_symlink(g.Path("outside/9.MSG"), g.Path("echo/2.MSG"));
       },
       {},
       0,
       {kGoodInLine, kGoodOutLine},
       [](Gate& g) {
         EXPECT_EQ(g.Read("outside/9.MSG"), Stored("Outside", "Out\r"));
         EXPECT_EQ(fs::read_symlink(g.Path("echo/2.MSG")), g.Path("outside/9.MSG"));
         EXPECT_EQ(g.WrittenTitled("echo", "Good out"), 1);
         // 2.MSG is taken by the link, so the export has to use 3.MSG. The 9 characters at offset
         // 72 are the subject and its NUL.
         EXPECT_EQ(g.Read("echo/3.MSG").compare(72, 9, std::string("Good out\0", 9)), 0);
         EXPECT_EQ(g.DeliveredTitled("Outside"), 0);
       }},
      {"stored text without NULs or CRs",
       "taken whole as one line, pieces joined",
       [](Gate& g) {
         g.Write("echo/2.MSG", Stored("Long", std::string(1000, 'x'), "Fido Two"));
         // Written a minute ago: a fresh file that stops mid-line without
         // its NUL may still be being written, and waits.
         fs::last_write_time(g.Path("echo/2.MSG"),
                             fs::file_time_type::clock::now() - std::chrono::minutes(1));
       },
       {"/W"},
       0,
       {kGoodInLine, "01 Jan 90  00:00:00  1011 All           Fido Two"},
       [](Gate& g) {
         const std::vector<PacketPiece> p = g.Delivered();
         ASSERT_EQ(p.size(), 2u);
         // The body has no CR, so no line end is added to it; 9 for the To line, 2 for the blank
         // line and 1000 for the body make the 1011 printed.
         EXPECT_EQ(p[1].text, "Long" + std::string(1, '\0') +
                                  "Fido Two\r\n01 Jan 90  00:00:00\r\nTo: All\r\n\r\n" +
                                  std::string(1000, 'x'));
       }},
      {"out-of-range numbers in a stored header and its control lines",
       "read to their low 16 bits and printed signed; TOPT 99999 names a point (-31073), "
       "so that mail is not for the gateway and stays as it is",
       [](Gate& g) {
         // 70000 keeps its low 16 bits, 4464. TOPT 65536 becomes 0, which names no point, so this
         // mail still belongs to the gateway.
         g.Write("netmail/1.MSG", Netmail("Wide",
                                          "\x01INTL 1:100/5 -1:70000/-5\r\x01"
                                          "FMPT -3\r\x01TOPT 65536\r"
                                          "\x01WWIVGATE: -1\rHi\r"));
         g.Write("netmail/2.MSG", Netmail("Point", "\x01TOPT 99999\rHi\r"));
         // The header's destination is out of range; the mail is taken because its INTL line names
         // 1:100/5.
         g.Write("netmail/3.MSG",
                 Netmail("Routed", "\x01INTL 1:100/5 1:100/7\rHi\r", 0xFFFF, 0xFFFF));
       },
       {"/W"},
       0,
       {"Mail:", "01 Jan 90  00:00:00     4 Sysop         Fido User OF -1:4464/-5.-3",
        "01 Jan 90  00:00:00     4 Sysop         Fido User OF 100/7"},
       [](Gate& g) {
         EXPECT_EQ(g.Read("netmail/2.MSG"), Netmail("Point", "\x01TOPT 99999\rHi\r"));
         EXPECT_EQ(g.DeliveredTitled("Wide"), 1);
         EXPECT_EQ(g.DeliveredTitled("Routed"), 1);
         EXPECT_EQ(g.DeliveredTitled("Point"), 0);
       }},

      // FIDO.NET.
      {"a FIDO.NET line of 158 characters",
       "one line",
       [](Gate& g) {
         std::string sub = "SUB: 12 1 " + g.Path("echo") + " ECHO Y";
         // The scratch path varies in length, so blanks pad the line to exactly 158 characters,
         // the longest accepted.
         sub.resize(158, ' ');
         g.Write("FIDO.NET", ExportConfig({sub, "MAIL: " + g.Path("netmail")}));
       },
       {},
       0,
       {kGoodInLine, kGoodOutLine}},
      {"a FIDO.NET line of 159 characters",
       "longer than a keyword line may be: one error line, under its own number, ends both walks",
       [](Gate& g) {
         std::string sub = "SUB: 12 1 " + g.Path("echo") + " ECHO Y";
         sub.resize(159, ' ');
         g.Write("FIDO.NET", ExportConfig({sub, "MAIL: " + g.Path("netmail")}));
       },
       {},
       255,
       {"Error in FIDO.NET file Line 6", "  the line is 159 characters long, more than 158"},
       [](Gate& g) {
         // Both passes must stop before touching their input. The trailing flags then restore a
         // good FIDO.NET, without which the second run would fail the same way.
         EXPECT_EQ(g.Read("echo/1.MSG"), kGoodIn);
         EXPECT_EQ(g.Read("s7.NET"), kGoodOut);
       },
       true,
       true},
      {"a FIDO.NET comment of 1000 characters",
       "read whole: a comment, passed over",
       [](Gate& g) { g.Write("FIDO.NET", ";" + std::string(999, 'c') + "\n" + g.BaseConfig()); },
       {},
       0,
       {kGoodInLine, kGoodOutLine}},

      {"out-of-range numbers in every numeric FIDO.NET value",
       "no number is cut into another: NODE: -1 is an error line, both walks stop there and "
       "nothing is touched",
       [](Gate& g) {
         g.Write("FIDO.NET",
                 "NODE: -1\nLOCAL: 70000\nFZONE: -1\nFNET: 65536\nFNODE: -5\n"
                 "COORDINATOR: -2\nSUB: -12 -7 " +
                     g.Path("echo") + " ECHO Y\nMAIL: " + g.Path("netmail") + "\n");
         // 0xFFFB is -5 as a signed 16-bit number, and FNET 65536 cut to 16 bits is 0. If the
         // configuration's numbers were cut, this mail to 0/-5 would match the gateway's own
         // address and be taken.
         g.Write("netmail/1.MSG", Netmail("To minus", "Hi\r", 0, 0xFFFB));
       },
       {},
       255,
       {"Error in FIDO.NET file Line 1",
        "  the NODE: value \"-1\" is not a whole number from 0 to 32767"},
       [](Gate& g) {
         EXPECT_EQ(g.Read("echo/1.MSG"), kGoodIn);
         EXPECT_EQ(g.Read("netmail/1.MSG"), Netmail("To minus", "Hi\r", 0, 0xFFFB));
         EXPECT_EQ(g.Read("s7.NET"), kGoodOut);
       },
       true,
       true},

      // Binary garbage.
      {"FIDO.NET of binary garbage",
       "an error line at line 1 ends both walks; nothing is touched",
       [](Gate& g) { g.Write("FIDO.NET", "\x8F" + Garbage(400, 1)); },
       {},
       255,
       {"Error in FIDO.NET file Line 1", "  zantor-dump FIDO.NET shows the whole file"},
       [](Gate& g) {
         EXPECT_EQ(g.Read("echo/1.MSG"), kGoodIn);
         EXPECT_EQ(g.Read("s7.NET"), kGoodOut);
       },
       true,
       true},
      {"BBSDATA.NET of binary garbage",
       "read as whole records (the tail dropped); a sender not in it gets no origin line",
       [](Gate& g) { g.Write("BBSDATA.NET", Garbage(150, 2)); },
       {"/F"},
       0,
       {"Loading bbsdata - 2 Entrys", kGoodOutLine},
       [](Gate& g) {
         // The good post's sender, node 1234, is not among the two garbage records, so the closing
         // line falls back to "Node 1234" and the WWIVGATE line carries no name.
         EXPECT_EQ(ReadExported(g.Path("echo/2.MSG")),
                   ExportedMsg("N1234 U5", "All", "Good out", 0, 0, kPostAttribute,
                               Wwivgate("", 1234, 5) + kSysopNameLine + "Hi there\r" +
                                   PostEnd("Node 1234")));
       }},
      {"stored messages of binary garbage",
       "a post is any bytes: imported and stamped; garbage mail is not for the gateway",
       [](Gate& g) {
         g.Write("echo/2.MSG", Garbage(600, 3));
         g.Write("netmail/1.MSG", Garbage(600, 4));
       },
       {"/W"},
       0,
       {kGoodInLine},
       [](Gate& g) {
         // Calling Garbage again with seed 3 gives the bytes that setup wrote, so the whole file
         // is compared apart from the stamp.
         EXPECT_EQ(g.Read("echo/2.MSG"), Stamped(Garbage(600, 3), 1));
         EXPECT_EQ(g.Read("netmail/1.MSG"), Garbage(600, 4));
         // The two are the good message and the garbage post; a third would mean the garbage mail
         // was taken.
         EXPECT_EQ(g.Delivered().size(), 2u);
       }},
      {"s7.NET of binary garbage",
       "each broken message stops a run and is marked, so runs get through the packet",
       [](Gate& g) {
         g.Write("s7.NET", Garbage(500, 5));
         // A run that meets a broken message ends with 255 after marking it, so the next run gets
         // beyond it. The limit of 20 keeps a packet that never progresses from looping forever.
         for (int run = 0; run < 20 && Exists(g.Path("s7.NET")); ++run) {
           const RunResult r = RunZantor({g.dir().str(), "/F"});
           // Inside a lambda ASSERT_TRUE only leaves the lambda; the test looks for the fatal
           // failure after setup and stops there.
           ASSERT_TRUE(r.status == 0 || r.status == 255) << r.out;
         }
         EXPECT_TRUE(Exists(g.Path("s7.NET")));
         EXPECT_EQ(g.Read("s7.NET"), "");  // emptied in place, never unlinked
         // The garbage replaced the good post, so it is put back for the row's own run and the
         // closing checks.
         g.Write("s7.NET", kGoodOut);
       },
       {"/F"},
       0,
       {kGoodOutLine}},
      {"ZANTOR.DAT of binary garbage",
       "its period start and whole entries are kept, the tail dropped, the area appended",
       [](Gate& g) { g.Write("ZANTOR.DAT", Garbage(130, 6)); },
       {"/W"},
       0,
       {kGoodInLine},
       [](Gate& g) {
         const std::string dat = g.Read("ZANTOR.DAT");
         // An entry is 60 bytes: a 40-byte name, two 16-bit and four 32-bit numbers. The 130 bytes
         // are 4 for the period start, two entries and 6 left over; those 6 go and ECHO is added
         // as the third entry, at offset 124.
         EXPECT_EQ(dat.size(), 4u + 3 * 60);
         EXPECT_EQ(dat.substr(0, 4), Garbage(130, 6).substr(0, 4));
         EXPECT_EQ(dat.substr(124),
                   Bytes().text("ECHO", 40).u16(12).u16(1).u32(1).u32(0).u32(18).u32(0).str());
       }},
      {"ZANTOR.DAT with numbers at their limits",
       "a period starting in 2038 is never due; the counters wrap as 32-bit values",
       [](Gate& g) {
         // With a coordinator named a report could be sent, so its absence from P1.NET below comes
         // from the period not being due.
         g.Write("FIDO.NET", "COORDINATOR: 9\n" + g.BaseConfig());
         g.Write("ZANTOR.DAT", Bytes()
                                   .u32(0x7FFFFFFF)
                                   .text("ECHO", 40)
                                   .u16(0xFFFF)
                                   .u16(0x8000)
                                   .u32(0x7FFFFFFF)
                                   .u32(0xFFFFFFFF)
                                   .u32(0x7FFFFFFF)
                                   .u32(0)
                                   .str());
       },
       {"/W"},
       0,
       {kGoodInLine},
       [](Gate& g) {
         // One message of 18 bytes was imported: 0x7FFFFFFF + 1 is 0x80000000, and 0x7FFFFFFF + 18
         // is 0x80000000 + 17. The entry is found by its area name, and its two 16-bit numbers
         // stay as they were although they differ from the configuration.
         EXPECT_EQ(g.Read("ZANTOR.DAT"), Bytes()
                                             .u32(0x7FFFFFFF)
                                             .text("ECHO", 40)
                                             .u16(0xFFFF)
                                             .u16(0x8000)
                                             .u32(0x80000000)
                                             .u32(0xFFFFFFFF)
                                             .u32(0x80000000 + 17)
                                             .u32(0)
                                             .str());
         // 24 is the packet header; the 58 are 8 for the title and its NUL, 11 for the sender
         // line, 21 for the date line and the 18 counted above.
         EXPECT_EQ(g.Read("P1.NET").size(), 24u + 58);  // the import only, no report
       }},
      {"ZANTOR.DAT of 3 bytes",
       "no whole period start: a new period, as with no file",
       [](Gate& g) { g.Write("ZANTOR.DAT", "abc"); },
       {"/W"},
       0,
       {kGoodInLine},
       [](Gate& g) {
         const std::string dat = g.Read("ZANTOR.DAT");
         EXPECT_EQ(dat.size(), 64u);
         // The first 4 bytes hold the new period's start, which depends on the clock, so only the
         // single 60-byte entry is compared.
         EXPECT_EQ(dat.substr(4),
                   Bytes().text("ECHO", 40).u16(12).u16(1).u32(1).u32(0).u32(18).u32(0).str());
       }},
  };
  return kRows;
}

// The lines of `out`, each whole, in order (others may come between).
bool HasLinesInOrder(const std::string& out, const std::vector<std::string>& lines) {
  size_t at = 0;
  for (const std::string& line : lines) {
    const std::string whole = line + "\n";
    for (;;) {
      at = out.find(whole, at);
      if (at == std::string::npos) return false;
      // A match counts only at the start of a line; one found inside a longer line is skipped by
      // moving on a single character.
      if (at == 0 || out[at - 1] == '\n') break;
      ++at;
    }
    // Searching resumes behind the matched line, so a line listed twice must also appear twice in
    // the output.
    at += whole.size();
  }
  return true;
}

TEST(BadInput, Catalogue) {
  for (const BadInput& row : Catalogue()) {
    SCOPED_TRACE(testing::Message() << row.input << ": " << row.expected);
    Gate g;
    row.setup(g);
    // A fatal failure inside setup does not end this function by itself, and running the gateway
    // on a half-built directory would only add misleading failures.
    if (testing::Test::HasFatalFailure()) return;
    std::vector<std::string> args{g.dir().str()};
    args.insert(args.end(), row.switches.begin(), row.switches.end());
    const RunResult r = RunZantor(args);
    EXPECT_EQ(r.status, row.status) << r.out;
    std::vector<std::string> lines = row.lines;
    for (std::string& line : lines) {
      // The table is shared and constant while every Gate has its own directory, so the
      // placeholder is filled in on a copy.
      if (line.compare(0, 5, "<DIR>") == 0) line.replace(0, 5, g.dir().str());
    }
    EXPECT_TRUE(HasLinesInOrder(r.out, lines)) << r.out;
    row.check(g);
    if (!row.rerun) continue;
    if (row.mend) g.Write("FIDO.NET", g.BaseConfig());
    // No switches, so both passes run. A good message already handled by the first run must not be
    // delivered again, which is why the counts below are exactly one.
    const RunResult again = RunZantor({g.dir().str()});
    EXPECT_EQ(again.status, 0) << again.out;
    EXPECT_EQ(g.DeliveredTitled("Good in"), 1) << again.out;
    int stamped = 0;
    for (const std::string& name : ListDir(g.Path("echo"))) {
      // Compares whole contents, so the good message must differ from what was planted by its
      // stamp alone, whatever its file name is now.
      stamped += g.Read("echo/" + name) == Stamped(kGoodIn, 1);
    }
    EXPECT_EQ(stamped, 1);
    EXPECT_EQ(g.WrittenTitled("echo", "Good out"), 1) << again.out;
    EXPECT_TRUE(Exists(g.Path("s7.NET")));
    EXPECT_EQ(g.Read("s7.NET"), "");  // emptied in place, never unlinked
  }
}

}  // namespace
}  // namespace zantor::test
