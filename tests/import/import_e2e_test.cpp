// The import pass end to end: the built gateway on data paths in a
// temporary directory, checked by its console listing, the bytes of the
// packet it delivers and the stamps it leaves in the message files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <ctime>
#include <filesystem>

#include "formats/post_dates_record.h"
#include "tests/support/import_fixtures.h"
#include "tests/support/support.h"

namespace zantor {
namespace {

using test::ReadFile;
using test::Stamped;
using test::StoredMsg;
using test::WwivText;

constexpr const char* kDate = "01 Jan 90  00:00:00";
const std::string kTildes = std::string(78, '~') + "\n";
const std::string kColumns = "Date       Time     Size  To            From\n";
// The gateway: WWIV node 1 for the local system 1234, FidoNet 1:100/5.
const std::string kSettings = "NODE: 1\nLOCAL: 1234\nFZONE: 1\nFNET: 100\nFNODE: 5\n";

std::string Heading(const std::string& area) {
  return area + kColumns + kTildes;
}
std::string Totals(const std::string& line) {
  return kTildes + line;
}

// A stored message from Tom Hart at 100/9 to the gateway's node.
StoredMsg Netmail(const std::string& to, const std::string& text = "Hello\r") {
  StoredMsg m;
  m.from = "Tom Hart";
  m.to = to;
  m.subject = "Subj";
  m.date = kDate;
  m.orig_net = 100;
  m.orig_node = 9;
  m.dest_net = 100;
  m.dest_node = 5;
  m.text = text;
  return m;
}

// A packet message as the gateway (node 1) sends it, date_sent 0.
std::string Wwiv(uint16_t main_type, uint16_t minor, uint16_t to_system, uint16_t to_user,
                 const std::string& text) {
  test::PacketMsg m;
  m.to_system = to_system;
  m.to_user = to_user;
  m.from_system = 1;
  m.main_type = main_type;
  m.minor_type = minor;
  m.text = text;
  return m.Build();
}

class ImportRun : public ::testing::Test {
 protected:
  std::string Dir(const std::string& name) {
    std::filesystem::create_directories(dir / name);
    return dir / name;
  }
  void Config(const std::string& lines) { test::WriteFile(dir / "FIDO.NET", kSettings + lines); }
  void Put(const std::string& file, const std::string& bytes) {
    test::WriteFile(dir / file, bytes);
  }
  std::string Get(const std::string& file) { return ReadFile(dir / file); }
  // The file changed last `seconds` ago (Put leaves it a minute old).
  void Age(const std::string& file, int seconds) {
    std::filesystem::last_write_time(
        dir / file, std::filesystem::file_time_type::clock::now() - std::chrono::seconds(seconds));
  }
  // Runs the import pass only; returns what it printed.
  std::string Run(int expected_status = 0) {
    t0 = static_cast<uint32_t>(std::time(nullptr));
    const test::RunResult r = test::RunZantor({dir.str(), "/W"});
    t1 = static_cast<uint32_t>(std::time(nullptr));
    EXPECT_EQ(r.status, expected_status) << r.out;
    return test::ImportListing(r.out);
  }
  // A packet with its send times checked against the run and zeroed.
  std::string Packet(int n) {
    const std::string name = dir / ("P" + std::to_string(n) + ".NET");
    EXPECT_TRUE(test::Exists(name)) << name;
    return test::ZeroDates(ReadFile(name), t0, t1);
  }
  void ExpectNoTemporaries() {
    for (const char* name : {"ZANTOR.PKT", "ZANTOR.JNL", "ZANTOR.JN$"}) {
      EXPECT_FALSE(test::Exists(dir / name)) << name;
    }
  }

  test::TempDir dir;
  uint32_t t0 = 0, t1 = 0;
};

TEST_F(ImportRun, SubPostAndEveryMailForm) {
  Config("IN_ALIAS: SYSOP=N1 U1\nBANNER: -- via Zantor\nSUB: 12 7 " + Dir("echo") +
         " ECHO N\nMAIL: " + Dir("netmail") + "\n");
  StoredMsg post;
  post.from = "Ken Wood";
  post.to = "All";
  post.subject = "Modems";
  post.date = kDate;
  post.text = "Hi there\r\x01MSGID: 1:100/9 1\rSEEN-BY: 100/5\r";
  const std::string files[][2] = {
      {"echo/1.MSG", post.Build()},
      {"netmail/1.MSG", Netmail("John Smith").Build()},
      {"netmail/2.MSG", Netmail("N5 U12").Build()},
      {"netmail/3.MSG", Netmail("N5 John Doe").Build()},
      {"netmail/4.MSG", Netmail("Sysop").Build()},
  };
  for (const auto& f : files) Put(f[0], f[1]);

  EXPECT_EQ(Run(), "\n\nImporting...\n" + Heading("Sub 12:\n") +
                       "01 Jan 90  00:00:00    21 All           Ken Wood\n" +
                       Totals("1 Messages, 21 Bytes\n\n") + Heading("Mail:\n") +
                       "01 Jan 90  00:00:00     7 John Smith    Tom Hart OF 100/9\n"
                       "01 Jan 90  00:00:00     7 N5 U12        Tom Hart OF 100/9\n"
                       "01 Jan 90  00:00:00     7 N5 John Doe   Tom Hart OF 100/9\n"
                       "01 Jan 90  00:00:00     7 Sysop         Tom Hart OF 100/9\n" +
                       Totals("4 Messages, 28 Bytes\n\n"));
  const std::string banner = "-- via Zantor\r\n";
  const std::string sender = "Tom Hart OF 100/9";
  const std::string body = "Hello\r\n" + banner;
  const std::string smith = "JOHN SMITH", doe = "JOHN DOE";
  EXPECT_EQ(Packet(1),
            Wwiv(5, 12, 7, 0,
                 WwivText("Modems", "Ken Wood", kDate, "To: All\r\n\r\nHi there\r\n" + banner)) +
                Wwiv(7, 0, 1234, 0, WwivText("Subj", sender, kDate, body, &smith)) +
                Wwiv(2, 0, 5, 12, WwivText("Subj", sender, kDate, body)) +
                Wwiv(7, 0, 5, 0, WwivText("Subj", sender, kDate, body, &doe)) +
                Wwiv(2, 0, 1, 1, WwivText("Subj", sender, kDate, body)));
  for (const auto& f : files) EXPECT_EQ(Get(f[0]), Stamped(f[1], 1234)) << f[0];
  EXPECT_FALSE(test::Exists(dir / "P2.NET"));
  ExpectNoTemporaries();
  // Each area's totals in the statistics (the mail area keeps the host
  // of the SUB line before it).
  const std::string stats = Get("ZANTOR.DAT");
  ASSERT_EQ(stats.size(), 4u + 2 * 60);
  const std::string echo =
      test::Bytes().text("ECHO", 40).u16(12).u16(7).u32(1).u32(0).u32(21).u32(0);
  const std::string mail =
      test::Bytes().text("Mail", 40).u16(0).u16(7).u32(4).u32(0).u32(28).u32(0);
  EXPECT_EQ(stats.substr(4), echo + mail);
}

// The two post forms side by side: posts of a sub named under POSTS: NAME
// travel as main type 26 with the name first and their FidoNet date as
// date_sent, made unique (two replies with one title and one date must not
// look alike to WWIV 5); posts of a numbered sub and mail carry the run's
// time, as they always did.
TEST_F(ImportRun, PostsByNumberAndByNameSideBySide) {
  Config("BANNER: --\nSUB: 12 7 " + Dir("echo") + " ECHO N\nPOSTS: NAME\nSUB: GenChat 7 " +
         Dir("chat") + " CHAT N\nMAIL: " + Dir("netmail") + "\n");
  StoredMsg post;
  post.from = "Ken Wood";
  post.subject = "Re: Hi";
  post.date = kDate;
  post.text = "One\r";
  Put("echo/1.MSG", post.Build());
  Put("chat/1.MSG", post.Build());
  post.text = "Two\r";
  Put("chat/2.MSG", post.Build());
  Put("netmail/1.MSG", Netmail("John Smith").Build());

  EXPECT_EQ(Run(), "\n\nImporting...\n" + Heading("Sub 12:\n") +
                       "01 Jan 90  00:00:00    16 All           Ken Wood\n" +
                       Totals("1 Messages, 16 Bytes\n\n") + Heading("Sub GenChat:\n") +
                       "01 Jan 90  00:00:00    16 All           Ken Wood\n"
                       "01 Jan 90  00:00:00    16 All           Ken Wood\n" +
                       Totals("2 Messages, 32 Bytes\n\n") + Heading("Mail:\n") +
                       "01 Jan 90  00:00:00     7 John Smith    Tom Hart OF 100/9\n" +
                       Totals("1 Messages, 7 Bytes\n\n"));
  const std::string packet = Get("P1.NET");
  std::vector<test::PacketPiece> pieces;
  ASSERT_TRUE(test::SplitPacket(packet, pieces));
  ASSERT_EQ(pieces.size(), 4u);
  // 01 Jan 90 00:00:00 in New York, and one second later for the second.
  EXPECT_EQ(pieces[1].header.substr(14, 4), test::Bytes().u32(631170000).str());
  EXPECT_EQ(pieces[2].header.substr(14, 4), test::Bytes().u32(631170001).str());
  std::string zeroed;
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (i == 1 || i == 2) pieces[i].header.replace(14, 4, test::Bytes().u32(t0));
    zeroed += pieces[i].header + pieces[i].text;
  }

  const std::string to = "To: All\r\n\r\n";
  const std::string smith = "JOHN SMITH";
  const std::string by_name = std::string("GenChat\0", 8);
  EXPECT_EQ(
      test::ZeroDates(zeroed, t0, t1),
      Wwiv(5, 12, 7, 0, WwivText("Re: Hi", "Ken Wood", kDate, to + "One\r\n--\r\n")) +
          Wwiv(26, 0, 7, 0, by_name + WwivText("Re: Hi", "Ken Wood", kDate, to + "One\r\n--\r\n")) +
          Wwiv(26, 0, 7, 0, by_name + WwivText("Re: Hi", "Ken Wood", kDate, to + "Two\r\n--\r\n")) +
          Wwiv(7, 0, 1234, 0,
               WwivText("Subj", "Tom Hart OF 100/9", kDate, "Hello\r\n--\r\n", &smith)));
}

// The byte length of a name-addressed mail: name 8 + 1, title 2 + 1, the
// sender line and the date line with their CR LF, an empty body.
TEST_F(ImportRun, LengthOfANameAddressedMail) {
  Config("MAIL: " + Dir("netmail") + "\n");
  StoredMsg m = Netmail("John Doe", "");
  m.subject = "Hi";
  Put("netmail/2.MSG", m.Build());
  Run();
  const std::string packet = Get("P1.NET");
  ASSERT_EQ(packet.size(), 24u + 52u);
  EXPECT_EQ(packet.substr(18, 4), std::string("\x34\0\0\0", 4));  // 9 + 3 + 17 + 2 + 19 + 2
}

TEST_F(ImportRun, QMailAndSizeBoundaries) {
  Config("SUB: 12 7 " + Dir("echo") + " ECHO N\n");
  auto post = [](const std::string& from, const std::string& text) {
    StoredMsg m;
    m.from = from;
    m.subject = "S";
    m.date = kDate;
    m.text = text;
    return m.Build();
  };
  const std::string qmail = post("QMail Agent", "a\r");
  const std::string upper = post("QMAIL Agent", "b\r");
  const std::string four = post("QMai", "c\r");
  const std::string max = post("Big", std::string(27808, 'x') + "\r");   // 27999 bytes
  const std::string over = post("Big", std::string(27809, 'x') + "\r");  // 28000 bytes
  const std::string cut = post("Short", "").substr(0, 189);
  ASSERT_EQ(max.size(), 27999u);
  ASSERT_EQ(over.size(), 28000u);
  Put("echo/1.MSG", qmail);
  Put("echo/2.MSG", upper);
  Put("echo/3.MSG", four);
  Put("echo/4.MSG", max);
  Put("echo/5.MSG", over);
  Put("echo/6.MSG", cut);

  // From 28000 bytes on a message travels in parts of at most 27500 text
  // bytes; its one line is cut.
  EXPECT_EQ(Run(), "\n\nImporting...\n" + Heading("Sub 12:\n") +
                       "01 Jan 90  00:00:00    14 All           QMAIL Agent\n"
                       "01 Jan 90  00:00:00    14 All           QMai\n"
                       "01 Jan 90  00:00:00 27821 All           Big\n"
                       "01 Jan 90  00:00:00 27500 All           Big\n"
                       "01 Jan 90  00:00:00   322 All           Big\n" +
                       Totals("5 Messages, 55671 Bytes\n\n"));
  const std::string to = "To: All\r\n\r\n";
  EXPECT_EQ(
      Packet(1),
      Wwiv(5, 12, 7, 0, WwivText("S", "QMAIL Agent", kDate, to + "b\r\n")) +
          Wwiv(5, 12, 7, 0, WwivText("S", "QMai", kDate, to + "c\r\n")) +
          Wwiv(5, 12, 7, 0, WwivText("S", "Big", kDate, to + std::string(27808, 'x') + "\r\n")) +
          Wwiv(5, 12, 7, 0, WwivText("S (1/2)", "Big", kDate, to + std::string(27489, 'x'))) +
          Wwiv(5, 12, 7, 0, WwivText("S (2/2)", "Big", kDate, std::string(320, 'x') + "\r\n")));
  EXPECT_EQ(Get("echo/1.MSG"), qmail);
  EXPECT_EQ(Get("echo/2.MSG"), Stamped(upper, 1234));
  EXPECT_EQ(Get("echo/3.MSG"), Stamped(four, 1234));
  EXPECT_EQ(Get("echo/4.MSG"), Stamped(max, 1234));
  EXPECT_EQ(Get("echo/5.MSG"), Stamped(over, 1234));
  EXPECT_EQ(Get("echo/6.MSG"), cut);
}

// A tosser's highwater mark in 1.MSG (crashmail's, titled "HighWater mark"
// in any case or with no text; smapi's, from "-=|smapi internal|=-" titled
// "High wadda' mark") is neither imported, stamped nor counted; another
// title there, or crashmail's title in another file, is a message. smapi's
// mark is known by its sender and title in any file (hpt writes it into
// the lowest file of an area: the gateway's 2.msg, or a 0.msg); its title
// alone, in another file, is a message.
TEST_F(ImportRun, HighwaterMarkIsNotAMessage) {
  auto msg = [](const std::string& from, const std::string& subject, const std::string& text) {
    StoredMsg m;
    m.from = from;
    m.subject = subject;
    m.date = kDate;
    m.attribute = 0x0009;
    m.text = text;
    return m.Build();
  };
  const std::string mark = msg("CrashMail II", "HighWater mark", std::string(1, '\0'));
  ASSERT_EQ(mark.size(), 191u);
  const std::string skipped[][2] = {
      {"a/1.msg", mark},
      {"b/1.MSG", msg("Sender", "HIGHWATER MARK", "x\r")},
      {"c/1.Msg", msg("Sender", "Hello", "")},
      {"d/1.MSG", msg("Sender", "Hello", std::string("\0y\r", 3))},
      {"g/1.msg", ReadFile(ZANTOR_SAMPLES_DIR "/smapi-areas/1.msg")},
      {"h/1.MSG", msg("Sender", "HIGH WADDA' MARK", "w\r")},
      {"i/1.MSG", msg("-=|smapi internal|=-", "Other", "v\r")},
      {"j/2.msg", ReadFile(ZANTOR_SAMPLES_DIR "/smapi-areas/1.msg")},
      {"j/0.msg", msg("-=|smapi internal|=-", "High Wadda' Mark", "NOECHO\r")},
  };
  const std::string taken[][2] = {
      {"e/1.MSG", msg("Sender", "Hello", "Hi\r")},
      {"e/2.msg", mark},
      {"f/1.msg", msg("Sender", "HighWater marks", "z\r")},
      {"f/2.msg", msg("Sender", "High wadda' mark", "q\r")},
  };
  std::string areas;
  int sub = 1;
  for (const char* area : {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"}) {
    areas += "SUB: " + std::to_string(sub++) + " 7 " + Dir(area) + " " + area + " N\n";
  }
  Config(areas);
  for (const auto& f : skipped) Put(f[0], f[1]);
  for (const auto& f : taken) Put(f[0], f[1]);

  EXPECT_EQ(Run(), "\n\nImporting...\n" + Heading("Sub 5:\n") +
                       "01 Jan 90  00:00:00    15 All           Sender\n"
                       "01 Jan 90  00:00:00    11 All           CrashMail II\n" +
                       Totals("2 Messages, 26 Bytes\n\n") + Heading("Sub 6:\n") +
                       "01 Jan 90  00:00:00    14 All           Sender\n"
                       "01 Jan 90  00:00:00    14 All           Sender\n" +
                       Totals("2 Messages, 28 Bytes\n\n"));
  const std::string to = "To: All\r\n\r\n";
  EXPECT_EQ(Packet(1),
            Wwiv(5, 5, 7, 0, WwivText("Hello", "Sender", kDate, to + "Hi\r\n")) +
                Wwiv(5, 5, 7, 0, WwivText("HighWater mark", "CrashMail II", kDate, to)) +
                Wwiv(5, 6, 7, 0, WwivText("HighWater marks", "Sender", kDate, to + "z\r\n")) +
                Wwiv(5, 6, 7, 0, WwivText("High wadda' mark", "Sender", kDate, to + "q\r\n")));
  for (const auto& f : skipped) EXPECT_EQ(Get(f[0]), f[1]) << f[0];
  for (const auto& f : taken) EXPECT_EQ(Get(f[0]), Stamped(f[1], 1234)) << f[0];
  EXPECT_EQ(Get("ZANTOR.DAT").size(), 4u + 2 * 60);  // entries for e and f only
}

// A 60,000-byte netmail reaches WWIV whole, as three mails of at most 27500
// text bytes split at line ends, titled "(1/3)" to "(3/3)", each with its
// addressee and the banner as a line of its own (after a last line without
// a line end too); the file is stamped once.
TEST_F(ImportRun, LongMessageTravelsInParts) {
  Config("BANNER: -- Gated\nMAIL: " + Dir("netmail") + "\n");
  // 604 lines of 98 characters and a CR, then 13 characters without one,
  // and the terminating NUL.
  std::string text, converted;
  for (int i = 0; i < 604; ++i) {
    const std::string line = test::Bytes().raw(std::to_string(100000 + i)).str() +
                             std::string(92, static_cast<char>('a' + i % 26));
    text += line + "\r";
    converted += line + "\r\n";
  }
  text += std::string("The end, trul\0", 14);
  converted += "The end, trul";
  const std::string built = Netmail("Sysop", text).Build();
  ASSERT_EQ(built.size(), 60000u);
  Put("netmail/7.MSG", built);

  EXPECT_EQ(Run(), "\n\nImporting...\n" + Heading("Mail:\n") +
                       "01 Jan 90  00:00:00 27500 Sysop         Tom Hart OF 100/9\n"
                       "01 Jan 90  00:00:00 27500 Sysop         Tom Hart OF 100/9\n"
                       "01 Jan 90  00:00:00  5413 Sysop         Tom Hart OF 100/9\n" +
                       Totals("3 Messages, 60413 Bytes\n\n"));
  const std::string name = "SYSOP", sender = "Tom Hart OF 100/9", banner = "-- Gated\r\n";
  auto part = [&](const char* title, size_t from, size_t n, const std::string& tail) {
    return Wwiv(7, 0, 1234, 0,
                WwivText(title, sender, kDate, converted.substr(from, n) + tail, &name));
  };
  const std::string packet = Packet(1);
  EXPECT_EQ(packet, part("Subj (1/3)", 0, 27500, banner) +
                        part("Subj (2/3)", 27500, 27500, banner) +
                        part("Subj (3/3)", 55000, 5413, "\r\n" + banner));
  std::vector<test::PacketPiece> pieces;
  ASSERT_TRUE(test::SplitPacket(packet, pieces));
  for (const test::PacketPiece& p : pieces) EXPECT_LT(p.text.size(), 28000u);
  EXPECT_EQ(Get("netmail/7.MSG"), Stamped(built, 1234));
  // Counted as the three messages WWIV receives.
  EXPECT_EQ(Get("ZANTOR.DAT").substr(4 + 44, 4), test::Bytes().u32(3).str());
}

// Larger than any message a tosser passes on: left alone, with a line.
TEST_F(ImportRun, FileOverOneMegabyteIsNamedAndLeft) {
  Config("SUB: 12 7 " + Dir("echo") + " ECHO N\n");
  StoredMsg m;
  m.text = std::string(1024 * 1024 - 190 + 1, 'x');
  Put("echo/2.MSG", m.Build());
  EXPECT_EQ(Run(), "\n\nImporting...\n" + dir / "echo/2.MSG" +
                       " is too long to import (1048577 bytes, at most 1048576)\n");
  EXPECT_EQ(Get("echo/2.MSG"), m.Build());
}

// Posts by sub name carry their FidoNet date; a post whose title and date
// an earlier post of the same sub has, in this run or an earlier one, is
// moved on by as few seconds as it takes. ZANTOR.PST keeps what was sent.
TEST_F(ImportRun, PostDatesStayUniqueAcrossRuns) {
  Config("POSTS: NAME\nSUB: GenChat 7 " + Dir("chat") + " CHAT N\nSUB: Other 7 " + Dir("other") +
         " OTHER N\n");
  auto post = [](const std::string& subject, const std::string& date) {
    StoredMsg m;
    m.subject = subject;
    m.date = date;
    m.text = "x\r";
    return m.Build();
  };
  const std::string later = "01 Jan 90  00:00:01";
  Put("chat/1.MSG", post("Hello", kDate));
  Put("chat/2.MSG", post("Hello", kDate));
  Put("chat/3.MSG", post("Other", kDate));
  Put("other/1.MSG", post("Hello", kDate));
  Run();
  Put("chat/4.MSG", post("Hello", kDate));
  Put("chat/5.MSG", post("Hello", later));
  Put("chat/6.MSG", post("Hello", "Mon 01 Jan 90 00:10"));  // SEAdog's form
  Run();

  // 01 Jan 90 00:00:00 in New York.
  const uint32_t d = 631170000;
  auto dates = [&](int packet) {
    std::vector<test::PacketPiece> pieces;
    EXPECT_TRUE(test::SplitPacket(Get("P" + std::to_string(packet) + ".NET"), pieces));
    std::vector<std::string> out;
    out.reserve(pieces.size());
    for (const test::PacketPiece& p : pieces) out.push_back(p.header.substr(14, 4));
    return out;
  };
  auto u32 = [](uint32_t v) { return test::Bytes().u32(v).str(); };
  EXPECT_EQ(dates(1), (std::vector<std::string>{u32(d), u32(d + 1), u32(d), u32(d)}));
  EXPECT_EQ(dates(2), (std::vector<std::string>{u32(d + 2), u32(d + 3), u32(d + 600)}));
  const uint32_t hello = 4157704578u, other = 412686884u;
  const auto day = static_cast<int32_t>(d);
  EXPECT_EQ(Get("ZANTOR.PST"), EncodePostDates({{"GENCHAT", day, hello},
                                                {"GENCHAT", day + 1, hello},
                                                {"GENCHAT", day, other},
                                                {"GENCHAT", day + 2, hello},
                                                {"GENCHAT", day + 3, hello},
                                                {"GENCHAT", day + 600, hello},
                                                {"OTHER", day, hello}}));
  EXPECT_FALSE(test::Exists(dir / "ZANTOR.PS$"));
}

// Without ZANTOR.PST the posts of the packet still waiting for WWIV count
// as sent: a post of the same date and title moves on. A ZANTOR.PST that
// does not decode stops the import: the file stays, nothing is imported or
// stamped, and one line says which file and how to see it.
TEST_F(ImportRun, LostOrDamagedPostDates) {
  Config("POSTS: NAME\nSUB: GenChat 7 " + Dir("chat") + " CHAT N\n");
  auto post = [](const std::string& subject) {
    StoredMsg m;
    m.subject = subject;
    m.date = kDate;
    m.text = "x\r";
    return m.Build();
  };
  auto send_time = [&](int packet) {
    std::vector<test::PacketPiece> pieces;
    EXPECT_TRUE(test::SplitPacket(Get("P" + std::to_string(packet) + ".NET"), pieces));
    return pieces.empty() ? std::string() : pieces[0].header.substr(14, 4);
  };
  Put("chat/1.MSG", post("Hello"));
  Run();
  std::filesystem::remove(dir / "ZANTOR.PST");
  Put("chat/2.MSG", post("Hello"));
  Run();
  const uint32_t d = 631170000;  // 01 Jan 90 00:00:00 in New York
  EXPECT_EQ(send_time(1), test::Bytes().u32(d).str());
  EXPECT_EQ(send_time(2), test::Bytes().u32(d + 1).str());

  const std::string whole = Get("ZANTOR.PST");
  std::vector<std::string> damaged = {whole.substr(0, 3), whole.substr(0, whole.size() - 1),
                                      whole + "x", std::string()};
  for (const size_t bit : {0u, 40u, 100u, 8 * static_cast<unsigned>(whole.size()) - 1}) {
    std::string flipped = whole;
    flipped[bit / 8] = static_cast<char>(flipped[bit / 8] ^ (1 << (bit % 8)));
    damaged.push_back(flipped);
  }
  const std::string third = post("Hello");
  Put("chat/3.MSG", third);
  for (const std::string& bytes : damaged) {
    SCOPED_TRACE(bytes.size());
    Put("ZANTOR.PST", bytes);
    const test::RunResult r = test::RunZantor({dir.str(), "/W"});
    EXPECT_EQ(r.status, 255);
    const std::string name = dir / "ZANTOR.PST";
    EXPECT_NE(r.out.find(name +
                         " does not decode: kept, and the pass that needs it not run; "
                         "zantor-dump " +
                         name + " shows it\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(Get("ZANTOR.PST"), bytes);
    EXPECT_EQ(Get("chat/3.MSG"), third);
    EXPECT_FALSE(test::Exists(dir / "P3.NET"));
    ExpectNoTemporaries();
  }
}

// Text, subject and names arrive in WWIV's set (CP437 here): from the set a
// CHRS line names (UTF-8), a CODEPAGE line names (850), or FCHARSET: gives
// a message with neither (Latin-1). A character CP437 lacks (the euro sign)
// becomes '?'; WWIV colour codes (byte 3 and a digit) come through.
TEST_F(ImportRun, TextArrivesInWwivsCharacterSet) {
  Config("FCHARSET: LATIN-1\nMAIL: " + Dir("netmail") + "\n");
  StoredMsg utf8 = Netmail("J\xC3\xBCrgen M\xC3\xBCller",
                           "\x01"
                           "CHRS: UTF-8 4\rCaf\xC3\xA9 \xC3\x84\xC3\x96\xC3\x9C "
                           "\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97 \xE2\x82\xAC \x03"
                           "1red\r");
  utf8.from = "Ren\xC3\xA9 Gr\xC3\xBC\xC3\x9F";
  utf8.subject =
      "Gr\xC3\xBC\xC3\x9F"
      "e";
  StoredMsg cp850 = Netmail("Sysop",
                            "\x01"
                            "CODEPAGE: 850\r\x82t\x82\r");
  StoredMsg latin1 = Netmail("Sysop",
                             "Gr\xFC\xDF"
                             "e\r");
  Put("netmail/2.MSG", utf8.Build());
  Put("netmail/3.MSG", cp850.Build());
  Put("netmail/4.MSG", latin1.Build());

  EXPECT_EQ(Run(), "\n\nImporting...\n" + Heading("Mail:\n") +
                       "01 Jan 90  00:00:00    22 J\x81rgen M\x81ller Ren\x82 Gr\x81\xE1 OF 100/9\n"
                       "01 Jan 90  00:00:00     5 Sysop         Tom Hart OF 100/9\n"
                       "01 Jan 90  00:00:00     7 Sysop         Tom Hart OF 100/9\n" +
                       Totals("3 Messages, 34 Bytes\n\n"));
  const std::string juergen = "J\x81RGEN M\x81LLER", sysop = "SYSOP";
  EXPECT_EQ(Packet(1),
            Wwiv(7, 0, 1234, 0,
                 WwivText("Gr\x81\xE1"
                          "e",
                          "Ren\x82 Gr\x81\xE1 OF 100/9", kDate,
                          "Caf\x82 \x8E\x99\x9A \xC9\xCD\xBB ? \x03"
                          "1red\r\n",
                          &juergen)) +
                Wwiv(7, 0, 1234, 0,
                     WwivText("Subj", "Tom Hart OF 100/9", kDate, "\x82t\x82\r\n", &sysop)) +
                Wwiv(7, 0, 1234, 0,
                     WwivText("Subj", "Tom Hart OF 100/9", kDate,
                              "Gr\x81\xE1"
                              "e\r\n",
                              &sysop)));
  // The files are stamped as they were read, in their own set.
  EXPECT_EQ(Get("netmail/2.MSG"), Stamped(utf8.Build(), 1234));
}

// Mail to the gateway's node only, after the control lines; the sender's
// address in its four forms.
TEST_F(ImportRun, DestinationAndSenderAddress) {
  Config("MAIL: " + Dir("netmail") + "\n");
  StoredMsg to_point = Netmail("Sysop", "\x01TOPT 3\rA\r");
  StoredMsg plain = Netmail("Sysop", "B\r");
  StoredMsg intl_to_us = Netmail("Sysop", "\x01INTL 1:100/5 1:100/9\rC\r");
  intl_to_us.dest_node = 6;
  StoredMsg intl_elsewhere = Netmail("Sysop", "\x01INTL 1:100/7 1:100/9\rD\r");
  StoredMsg other_net = Netmail("Sysop", "E\r");
  other_net.dest_net = 200;
  StoredMsg from_point = Netmail("Sysop",
                                 "\x01"
                                 "FMPT 7\rF\r");
  StoredMsg other_zone = Netmail("Sysop", "\x01INTL 1:100/5 2:280/4\rG\r");
  StoredMsg other_zone_point = Netmail("Sysop",
                                       "\x01INTL 1:100/5 2:280/4\r\x01"
                                       "FMPT 7\rH\r");
  const StoredMsg* all[] = {&to_point,  &plain,      &intl_to_us, &intl_elsewhere,
                            &other_net, &from_point, &other_zone, &other_zone_point};
  for (size_t i = 0; i < std::size(all); ++i) {
    Put("netmail/" + std::to_string(i + 1) + ".MSG", all[i]->Build());
  }

  EXPECT_EQ(Run(), "\n\nImporting...\n" + Heading("Mail:\n") +
                       "01 Jan 90  00:00:00     3 Sysop         Tom Hart OF 100/9\n"
                       "01 Jan 90  00:00:00     3 Sysop         Tom Hart OF 100/9\n"
                       "01 Jan 90  00:00:00     3 Sysop         Tom Hart OF 100/9.7\n"
                       "01 Jan 90  00:00:00     3 Sysop         Tom Hart OF 2:280/4\n"
                       "01 Jan 90  00:00:00     3 Sysop         Tom Hart OF 2:280/4.7\n" +
                       Totals("5 Messages, 15 Bytes\n\n"));
  const std::string name = "SYSOP";
  auto mail = [&](const std::string& sender, const std::string& body) {
    return Wwiv(7, 0, 1234, 0, WwivText("Subj", sender, kDate, body, &name));
  };
  EXPECT_EQ(Packet(1), mail("Tom Hart OF 100/9", "B\r\n") + mail("Tom Hart OF 100/9", "C\r\n") +
                           mail("Tom Hart OF 100/9.7", "F\r\n") +
                           mail("Tom Hart OF 2:280/4", "G\r\n") +
                           mail("Tom Hart OF 2:280/4.7", "H\r\n"));
  for (size_t i = 0; i < std::size(all); ++i) {
    const bool taken = i == 1 || i == 2 || i >= 5;
    const std::string built = all[i]->Build();
    EXPECT_EQ(Get("netmail/" + std::to_string(i + 1) + ".MSG"),
              taken ? Stamped(built, 1234) : built)
        << i + 1;
  }
}

// Tossers write FMPT before INTL; INTL addresses carry no point, so the
// sender's point stays.
TEST_F(ImportRun, SenderPointSurvivesIntl) {
  Config("MAIL: " + Dir("netmail") + "\n");
  StoredMsg m = Netmail("Sysop",
                        "\x01"
                        "FMPT 3\r\x01INTL 1:100/5 2:250/101\rHi\r");
  m.from = "NAME";
  Put("netmail/2.MSG", m.Build());
  EXPECT_EQ(Run(), "\n\nImporting...\n" + Heading("Mail:\n") +
                       "01 Jan 90  00:00:00     4 Sysop         NAME OF 2:250/101.3\n" +
                       Totals("1 Messages, 4 Bytes\n\n"));
  const std::string name = "SYSOP";
  EXPECT_EQ(Packet(1),
            Wwiv(7, 0, 1234, 0, WwivText("Subj", "NAME OF 2:250/101.3", kDate, "Hi\r\n", &name)));
}

TEST_F(ImportRun, WwivgateLoopGuard) {
  Config("SUB: 12 7 " + Dir("echo") + " ECHO N\n");
  StoredMsg own;
  own.date = kDate;
  own.text = "\x01WWIVGATE: 1234 NET N3 U4\rMine\r";
  StoredMsg other = own;
  other.text = "\x01WWIVGATE: 99 NET N3 U4\rTheirs\r";
  Put("echo/1.MSG", own.Build());
  Put("echo/2.MSG", other.Build());
  EXPECT_EQ(Run(), "\n\nImporting...\n" + Heading("Sub 12:\n") +
                       "01 Jan 90  00:00:00    19 All           Sender\n" +
                       Totals("1 Messages, 19 Bytes\n\n"));
  EXPECT_EQ(Packet(1),
            Wwiv(5, 12, 7, 0, WwivText("Subject", "Sender", kDate, "To: All\r\n\r\nTheirs\r\n")));
  EXPECT_EQ(Get("echo/1.MSG"), own.Build());
  // A second WWIVGATE line, for this gateway, at the top of the text.
  EXPECT_EQ(Get("echo/2.MSG"), Stamped(other.Build(), 1234));
}

TEST_F(ImportRun, SecondRunImportsNothing) {
  Config("SUB: 12 7 " + Dir("echo") + " ECHO N\nMAIL: " + Dir("netmail") + "\n");
  Put("echo/1.MSG", StoredMsg().Build());
  Put("netmail/1.MSG", Netmail("Sysop").Build());
  Run();
  const std::string echo = Get("echo/1.MSG"), mail = Get("netmail/1.MSG");
  EXPECT_EQ(Run(), "\n\nImporting...\n");
  EXPECT_FALSE(test::Exists(dir / "P2.NET"));
  EXPECT_EQ(Get("echo/1.MSG"), echo);
  EXPECT_EQ(Get("netmail/1.MSG"), mail);
}

TEST_F(ImportRun, WithoutLocalNodeNothingIsImported) {
  test::WriteFile(dir / "FIDO.NET", "NODE: 1\nFZONE: 1\nFNET: 100\nFNODE: 5\nSUB: 12 7 " +
                                        Dir("echo") + " ECHO N\nMAIL: " + Dir("netmail") + "\n");
  Put("echo/1.MSG", StoredMsg().Build());
  Put("netmail/1.MSG", Netmail("Sysop").Build());
  EXPECT_EQ(Run(), "\n\nImporting...\n");
  EXPECT_EQ(Get("P1.NET"), "");
  EXPECT_EQ(Get("echo/1.MSG"), StoredMsg().Build());
  EXPECT_EQ(Get("netmail/1.MSG"), Netmail("Sysop").Build());
}

TEST_F(ImportRun, EmptyMessage) {
  Config("MAIL: " + Dir("netmail") + "\n");
  const std::string empty = Netmail("Sysop", "").Build();
  ASSERT_EQ(empty.size(), 190u);
  Put("netmail/2.MSG", empty);
  EXPECT_EQ(Run(), "\n\nImporting...\n" + Heading("Mail:\n") +
                       "01 Jan 90  00:00:00     0 Sysop         Tom Hart OF 100/9\n" +
                       Totals("1 Messages, 0 Bytes\n\n"));
  const std::string name = "SYSOP";
  EXPECT_EQ(Packet(1),
            Wwiv(7, 0, 1234, 0, WwivText("Subj", "Tom Hart OF 100/9", kDate, "", &name)));
  EXPECT_EQ(Get("netmail/2.MSG"), empty + "\x01WWIVGATE: 1234\r\n");
}

// A packet is made only for messages: twelve idle runs in a row leave the
// data path as the first left it, and never run out of packet names.
TEST_F(ImportRun, IdleRunsMakeNoPacket) {
  Config("SUB: 12 7 " + Dir("echo") + " ECHO N\nMAIL: " + Dir("netmail") + "\n");
  Run();
  const std::vector<std::string> files = test::ListDir(dir.str());
  EXPECT_EQ(files,
            (std::vector<std::string>{"FIDO.NET", "ZANTOR.DAT", "ZANTOR.LCK", "echo", "netmail"}));
  for (int run = 2; run <= 12; ++run) {
    SCOPED_TRACE(run);
    EXPECT_EQ(Run(), "\n\nImporting...\n");
    EXPECT_EQ(test::ListDir(dir.str()), files);
  }
}

TEST_F(ImportRun, EmptyPassMakesNoPacket) {
  Config("SUB: 12 7 " + Dir("echo") + " ECHO N\nMAIL: " + Dir("netmail") + "\n");
  Put("echo/ZANTOR.ST$", "left over");
  Put("ZANTOR.PKT", "left over");
  EXPECT_EQ(Run(), "\n\nImporting...\n");
  EXPECT_FALSE(test::Exists(dir / "P1.NET"));
  ExpectNoTemporaries();
  EXPECT_FALSE(test::Exists(dir / "echo/ZANTOR.ST$"));
  EXPECT_EQ(Get("ZANTOR.DAT").size(), 4u);  // no traffic, no statistics entry
}

TEST_F(ImportRun, FirstFreePacketName) {
  Config("SUB: 12 7 " + Dir("echo") + " ECHO N\n");
  Put("echo/2.MSG", StoredMsg().Build());
  for (int n = 1; n <= 9; ++n) Put("P" + std::to_string(n) + ".NET", "old");
  Put("P11.NET", "old");
  EXPECT_EQ(Run(), "\n\nImporting...\n" + Heading("Sub 12:\n") +
                       "01 Jan 90  00:00:00    11 All           Sender\n" +
                       Totals("1 Messages, 11 Bytes\n\n"));
  EXPECT_EQ(
      Packet(10),
      Wwiv(5, 12, 7, 0, WwivText("Subject", "Sender", "01 Jan 90  00:00:00", "To: All\r\n\r\n")));
  for (int n = 1; n <= 9; ++n) EXPECT_EQ(Get("P" + std::to_string(n) + ".NET"), "old");
  ExpectNoTemporaries();
}

TEST_F(ImportRun, NoFreePacketNameImportsNothing) {
  Config("SUB: 12 7 " + Dir("echo") + " ECHO N\n");
  StoredMsg post;
  post.text = "One\r";
  Put("echo/2.MSG", post.Build());
  for (int n = 1; n <= 10; ++n) Put("P" + std::to_string(n) + ".NET", "old");
  EXPECT_EQ(Run(255), "\n\nImporting...\nError,  couldn't open a P*.NET FILE\n");
  EXPECT_EQ(Get("echo/2.MSG"), post.Build());
  EXPECT_EQ(test::ListDir(dir / "echo"), std::vector<std::string>{"2.MSG"});
  for (int n = 1; n <= 10; ++n) EXPECT_EQ(Get("P" + std::to_string(n) + ".NET"), "old");
  EXPECT_FALSE(test::Exists(dir / "P11.NET"));
  ExpectNoTemporaries();
  // With nothing to import, no packet name is needed and all is well.
  Put("echo/2.MSG", Stamped(post.Build(), 1234));
  EXPECT_EQ(Run(), "\n\nImporting...\n");
}

// Two areas over one directory: the second finds the files taken.
TEST_F(ImportRun, DirectoryConfiguredTwiceIsTakenOnce) {
  Config("SUB: 12 7 " + Dir("echo") + " ECHO N\nSUB: 13 7 " + dir.str() + "//./ECHO/ ECHO2 N\n");
  Put("echo/2.MSG", StoredMsg().Build());
  EXPECT_EQ(Run(), "\n\nImporting...\n" + Heading("Sub 12:\n") +
                       "01 Jan 90  00:00:00    11 All           Sender\n" +
                       Totals("1 Messages, 11 Bytes\n\n"));
  EXPECT_EQ(Get("echo/2.MSG"), Stamped(StoredMsg().Build(), 1234));
}

// Stored messages written by a FidoNet tosser for a system at 1:100/5: all
// but the mail for one of its points are imported.
TEST_F(ImportRun, CrashmailSamples) {
  const std::filesystem::path samples = ZANTOR_SAMPLES_DIR "/crashmail-areas";
  for (const char* area : {"netmail", "wwiv_chat", "dos_talk"}) {
    std::filesystem::copy(samples / area, dir.path() / area);
  }
  test::AgeFiles(dir.str());
  Config("MAIL: " + dir / "netmail" + "\nSUB: 20 1 " + dir / "wwiv_chat" +
         " WWIV_CHAT N\nSUB: 21 1 " + dir / "dos_talk" + " DOS_TALK N\n");
  EXPECT_EQ(Run(), "\n\nImporting...\n" + Heading("Mail:\n") +
                       "22 Dec 26  12:48:20    55 Sysop         Tom Hart OF 100/9\n"
                       "22 Dec 26  12:48:20    24 N1 U7         Jan Smit OF 2:280/4\n"
                       "22 Dec 26  12:48:20    29 Sysop         Pete Pan OF 2:280/4.7\n" +
                       Totals("3 Messages, 108 Bytes\n\n") + Heading("Sub 20:\n") +
                       "22 Dec 26  12:48:20   171 All           Ken Wood\n" +
                       Totals("1 Messages, 171 Bytes\n\n") + Heading("Sub 21:\n") +
                       "22 Dec 26  12:48:20   140 Ken Wood      Lisa Park\n" +
                       Totals("1 Messages, 140 Bytes\n\n"));
  const std::string date = "22 Dec 26  12:48:20", sysop = "SYSOP";
  const std::string origin =
      "--- CrashWrite II/Linux 1.7\r\n * Origin: Another user of CrashMail II ";
  EXPECT_EQ(
      Packet(1),
      Wwiv(7, 0, 1234, 0,
           WwivText("Access", "Tom Hart OF 100/9", date,
                    "Hello sysop,\r\nplease add me to the WWIV side.\r\nThanks\r\n", &sysop)) +
          Wwiv(2, 0, 1, 7,
               WwivText("Hi there", "Jan Smit OF 2:280/4", date, "Greetings from zone 2!\r\n")) +
          Wwiv(7, 0, 1234, 0,
               WwivText("Point sender", "Pete Pan OF 2:280/4.7", date,
                        "From a point, across zones.\r\n", &sysop)) +
          Wwiv(5, 20, 1, 0,
               WwivText("Modem strings", "Ken Wood", date,
                        "To: All\r\n\r\nHas anyone tried the new modem strings?\r\n"
                        "I get NO CARRIER at 9600.\r\n\r\n-- Ken\r\n" +
                            origin + "(1:100/9.0)\r\n")) +
          Wwiv(5, 21, 1, 0,
               WwivText("Re: Modem strings", "Lisa Park", date,
                        "To: Ken Wood\r\n\r\nReply to your question:\r\nUse ATZ first.\r\n" +
                            origin + "(1:100/12.0)\r\n")));
  for (const char* file :
       {"netmail/2.msg", "netmail/3.msg", "netmail/5.msg", "wwiv_chat/2.msg", "dos_talk/2.msg"}) {
    EXPECT_EQ(Get(file), Stamped(ReadFile((samples / file).string()), 1234)) << file;
  }
  EXPECT_EQ(Get("netmail/4.msg"), ReadFile((samples / "netmail/4.msg").string()));
  EXPECT_EQ(test::ListDir(dir / "netmail"),
            (std::vector<std::string>{"2.msg", "3.msg", "4.msg", "5.msg"}));
}

// A file made unwritable even for root: immutable where the file system
// has the flag, read-only by mode otherwise. False when neither holds.
bool SetUnwritable(const std::string& path, bool on) {
  if (geteuid() != 0) return chmod(path.c_str(), on ? 0444 : 0644) == 0;
  const int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return false;
  int flags = 0;
  bool ok = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
  ok = ok && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  close(fd);
  return ok;
}

// A message whose file will not open for writing is not taken (its stamp
// could never be made): one line names it, the others are imported, the
// run ends with 255, and the next run takes it once it can be written.
TEST_F(ImportRun, FileThatWillNotOpenForWritingIsNotTaken) {
  Config("SUB: 12 7 " + Dir("echo") + " ECHO N\n");
  StoredMsg first, second;
  first.subject = "First";
  second.subject = "Second";
  Put("echo/2.MSG", first.Build());
  Put("echo/3.MSG", second.Build());
  if (!SetUnwritable(dir / "echo/2.MSG", true)) GTEST_SKIP() << "no way to make a file unwritable";
  const std::string out = Run(255);
  SetUnwritable(dir / "echo/2.MSG", false);
  // Named as it is on disk (the configuration has the directory in
  // capitals), with the system's reason: an immutable file refuses root.
  const std::string shown = dir / "echo/2.MSG";
  const std::string reason = geteuid() == 0 ? "Operation not permitted" : "Permission denied";
  EXPECT_EQ(out, "\n\nImporting...\nCan't write to " + shown + ": " + reason + "\n" +
                     Heading("Sub 12:\n") + "01 Jan 90  00:00:00    11 All           Sender\n" +
                     Totals("1 Messages, 11 Bytes\n\n"));
  EXPECT_EQ(Get("echo/2.MSG"), first.Build());
  EXPECT_EQ(Get("echo/3.MSG"), Stamped(second.Build(), 1234));
  std::vector<test::PacketPiece> one, two;
  ASSERT_TRUE(test::SplitPacket(Packet(1), one));
  Run();
  EXPECT_EQ(Get("echo/2.MSG"), Stamped(first.Build(), 1234));
  ASSERT_TRUE(test::SplitPacket(Packet(2), two));
  ASSERT_EQ(one.size(), 1u);
  ASSERT_EQ(two.size(), 1u);
  EXPECT_EQ(one[0].text.substr(0, 7), std::string("Second\0", 7));
  EXPECT_EQ(two[0].text.substr(0, 6), std::string("First\0", 6));
  ExpectNoTemporaries();
}

// The stamp is written into the file itself: a gateway running as another
// user than the tosser keeps the file the tosser's, with its group, mode,
// hard links and extended attributes, in a directory it cannot write.
TEST_F(ImportRun, StampKeepsTheFileItsOwnerLinksAndAttributes) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give the file to another user";
  Config("SUB: 12 7 " + Dir("echo") + " ECHO N\n");
  const std::string file = dir / "echo/2.MSG", link = dir / "tosser.lnk";
  Put("echo/2.MSG", StoredMsg().Build());
  ASSERT_EQ(chown(file.c_str(), 4321, 5432), 0);
  ASSERT_EQ(chmod(file.c_str(), 0664), 0);
  ASSERT_EQ(::link(file.c_str(), link.c_str()), 0);
  const bool xattr = setxattr(file.c_str(), "user.tosser", "seen", 4, 0) == 0;
  ASSERT_EQ(chmod((dir / "echo").c_str(), 0555), 0);
  struct stat before, after;
  ASSERT_EQ(stat(file.c_str(), &before), 0);
  Run();
  chmod((dir / "echo").c_str(), 0755);
  ASSERT_EQ(stat(file.c_str(), &after), 0);
  EXPECT_EQ(Get("echo/2.MSG"), Stamped(StoredMsg().Build(), 1234));
  EXPECT_EQ(ReadFile(link), Get("echo/2.MSG"));
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_uid, 4321u);
  EXPECT_EQ(after.st_gid, 5432u);
  EXPECT_EQ(after.st_mode & 07777, 0664u);
  EXPECT_EQ(after.st_nlink, 2u);
  if (xattr) {
    char value[8] = {};
    EXPECT_EQ(getxattr(file.c_str(), "user.tosser", value, sizeof value), 4);
    EXPECT_STREQ(value, "seen");
  }
  EXPECT_EQ(test::ListDir(dir / "echo"), (std::vector<std::string>{"2.MSG"}));
}

}  // namespace
}  // namespace zantor

namespace zantor {
namespace {

// A stored message the tosser may still be writing (no busy file held):
// one changed less than SETTLE_TIME: seconds ago (10 unless set) waits for
// a later run whatever its last byte, and is neither imported nor stamped;
// an older one is taken.
TEST_F(ImportRun, AMessageChangedInTheSettleTimeWaits) {
  const struct {
    const char* name;
    const char* settle;  // the SETTLE_TIME: line, if any
    std::string text;
    int age;  // seconds since the file changed
    bool taken;
  } cases[] = {
      {"fresh, stops mid-line", "", "Line one\rLine tw", 0, false},
      {"fresh, ends with its NUL", "", std::string("Line one\rLine tw\0", 17), 0, false},
      {"fresh, ends a line", "", "Line one\r", 0, false},
      {"two seconds old", "", "Line one\r", 2, false},
      {"old, stops mid-line", "", "Line one\rLine tw", 60, true},
      {"fresh, no settle time", "SETTLE_TIME: 0\n", "Line one\rLine tw", 0, true},
      {"a minute old, settle time of two", "SETTLE_TIME: 120\n", "Line one\r", 60, false},
  };
  int packets = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Config(c.settle + std::string("SUB: 12 7 ") + Dir("echo") + " ECHO N\n");
    StoredMsg m;
    m.text = c.text;
    Put("echo/2.MSG", m.Build());
    Age("echo/2.MSG", c.age);
    const std::string out = Run();
    if (c.taken) {
      ++packets;
      EXPECT_EQ(Get("echo/2.MSG"), Stamped(m.Build(), 1234));
      EXPECT_TRUE(test::Exists(dir / ("P" + std::to_string(packets) + ".NET")));
    } else {
      EXPECT_EQ(out, "\n\nImporting...\n" + dir / "echo/2.MSG" +
                         " may still be being written: left for the next run\n");
      EXPECT_EQ(Get("echo/2.MSG"), m.Build());
    }
    EXPECT_FALSE(test::Exists(dir / ("P" + std::to_string(packets + 1) + ".NET")));
    ExpectNoTemporaries();
  }
}

// Written in two steps around runs (the header and a line first, the rest
// later), a message is imported once, whole, after it has settled: never
// the part, however it ends.
TEST_F(ImportRun, AMessageWrittenInTwoStepsIsImportedOnceWhole) {
  Config("SUB: 12 7 " + Dir("echo") + " ECHO N\n");
  StoredMsg m;
  m.text = std::string("Line one\rLine two\rLine three\r\0", 29);
  const std::string whole = m.Build();
  const std::string waits = "\n\nImporting...\n" + dir / "echo/2.MSG" +
                            " may still be being written: left for the next run\n";
  for (const size_t part : {size_t{190 + 12}, size_t{190 + 9}}) {
    Put("echo/2.MSG", whole.substr(0, part));
    Age("echo/2.MSG", 0);
    EXPECT_EQ(Run(), waits);
    EXPECT_EQ(Get("echo/2.MSG"), whole.substr(0, part));
  }
  Put("echo/2.MSG", whole);
  Age("echo/2.MSG", 0);
  EXPECT_EQ(Run(), waits);
  Age("echo/2.MSG", 11);
  EXPECT_EQ(Run(), "\n\nImporting...\n" + Heading("Sub 12:\n") +
                       "01 Jan 90  00:00:00    43 All           Sender\n" +
                       Totals("1 Messages, 43 Bytes\n\n"));
  EXPECT_EQ(Get("echo/2.MSG"), Stamped(whole, 1234));
  std::vector<test::PacketPiece> pieces;
  ASSERT_TRUE(test::SplitPacket(Packet(1), pieces));
  ASSERT_EQ(pieces.size(), 1u);
  EXPECT_NE(pieces[0].text.find("Line one\r\nLine two\r\nLine three\r\n"), std::string::npos)
      << pieces[0].text;
  EXPECT_EQ(Run(), "\n\nImporting...\n");
  EXPECT_FALSE(test::Exists(dir / "P2.NET"));
}

// With the tosser's busy file held by the run, no tosser is writing: a
// message changed this very second, stopping mid-line, is taken at once.
TEST_F(ImportRun, WithTheBusyFileHeldEveryMessageIsTaken) {
  Config("TOSSER_LOCK: " + dir / "crashmail.busy" + "\nSUB: 12 7 " + Dir("echo") + " ECHO N\n");
  StoredMsg m;
  m.text = "Line one\rLine tw";
  Put("echo/2.MSG", m.Build());
  Age("echo/2.MSG", 0);
  Run();
  EXPECT_EQ(Get("echo/2.MSG"), Stamped(m.Build(), 1234));
  EXPECT_TRUE(test::Exists(dir / "P1.NET"));
  EXPECT_FALSE(test::Exists(dir / "crashmail.busy"));
}

}  // namespace
}  // namespace zantor
