// zantor-dump on the recovery records a stopped run leaves in the data path:
// each entry decoded, the file it names as it is now, and what the next run
// does with the record and with each entry, in the listing and in JSON.
#include <gtest/gtest.h>

#include <string>

#include "formats/checksum.h"
#include "formats/dupe_ring_record.h"
#include "formats/post_dates_record.h"
#include "formats/serials_record.h"
#include "formats/text.h"
#include "tests/dump/dump_helpers.h"
#include "tests/support/support.h"

namespace zantor::test {
namespace {

using Json = nlohmann::ordered_json;

// A stored message's header (its CRC-32 is 484364085) and the stamp line
// of node 1.
const std::string kHeader(190, 'H');
// The hex escape ends at W, which is no hex digit. The stamp is 14 bytes and goes between header
// and text, so a stamped file of 195 bytes becomes 209.
constexpr const char* kStamp = "\x01WWIVGATE: 1\r\n";

// Five STAMP entries of 190 + 5 bytes ("ab\ncd" after the header), whose
// files are now as read, stamped, stamped in part, changed and gone, and a
// DUE entry whose file is still as read.
std::string FiveStampsAndOneDue(int packet) {
  // In this form the PACKET line follows the entries; the earlier form, used in the torn-record
  // test, has it first.
  std::string j = "ZANTOR IMPORT JOURNAL 2\n";
  for (const char* name : {"a/1.MSG", "a/2.MSG", "a/3.MSG", "a/4.MSG", "a/5.MSG"}) {
    // The fields are node, size, header checksum and length of the path: "a/1.MSG" is 7
    // characters. The text holds a line break itself, so its end follows from the size, 195 - 190
    // = 5 bytes, and not from the next newline.
    j += std::string("STAMP 1 195 484364085 7 ") + name + "\nab\ncd\n";
  }
  j += "DUE 1 195 484364085 7 a/6.MSG\nab\ncd\n";
  // The closing count covers the five STAMP entries and the DUE entry, not the PACKET line. The
  // packet number becomes the name shown: 3 gives P3.NET.
  return WithEnd(j + "PACKET " + std::to_string(packet) + "\n", 6);
}

// Puts each file into the state its journal entry is meant to show. No a/5.MSG is written, which
// makes entry 5 "gone". In a/3.MSG three bytes of the stamp lie over "ab\n" and "cd" remains, so
// the file still has 195 bytes and its size alone does not tell it from an untouched one.
void WriteAreaFiles(const TempDir& dir) {
  WriteFile(dir / "a/1.MSG", kHeader + "ab\ncd");
  WriteFile(dir / "a/2.MSG", kHeader + kStamp + "ab\ncd");
  // A stamp cut short: its first bytes over the text, the rest as it was.
  WriteFile(dir / "a/3.MSG", kHeader + std::string(kStamp).substr(0, 3) + "cd");
  // Same size as the entry says, but another header, so the header checksum is what shows the
  // change.
  WriteFile(dir / "a/4.MSG", std::string(190, 'X') + "ab\ncd");
  WriteFile(dir / "a/6.MSG", kHeader + "ab\ncd");
}

// Builds the listing of one entry. Node, size, header checksum and text length are fixed here
// because all entries of FiveStampsAndOneDue share them; a change to those values there has to be
// made here too.
std::string EntryText(int n, const char* kind, const char* name, const char* now,
                      const char* next) {
  return "\nEntry " + std::to_string(n) +
         "\n"
         "  entry         " +
         kind +
         "\n"
         "  node          1\n"
         "  size          195\n"
         "  header_crc    484364085\n"
         "  path          a/" +
         name +
         "\n"
         "  text          5 bytes\n"
         "  file now      " +
         now + "\n  next run      " + next + "\n";
}

// No ZANTOR.PKT is written, and its absence is what makes the dump call P3.NET delivered. The
// expected next step then depends on each file: one as read or with a cut stamp is stamped, one
// already stamped is left, and one changed or gone is reported.
TEST(DumpJournal, DeliveredPacketEachFileAsItIsNow) {
  TempDir dir;
  std::filesystem::create_directory(dir / "a");
  WriteAreaFiles(dir);
  WriteFile(dir / "ZANTOR.JNL", FiveStampsAndOneDue(3));
  // Running in the folder with a bare file name keeps the temporary folder's path out of the
  // expected text and lets the relative paths of the entries be found.
  const ProgramResult r = RunDump({"ZANTOR.JNL"}, dir.str());
  EXPECT_EQ(r.status, 0);
  const char* const stamps = "stamps it from the journal's text";
  EXPECT_EQ(r.out,
            "ZANTOR.JNL: Zantor import journal, " + std::to_string(FiveStampsAndOneDue(3).size()) +
                " bytes, 6 entries\n"
                "\n"
                "  packet        P3.NET\n"
                "  next run      P3.NET was delivered: writes every stamp again from the journal's "
                "texts, and keeps in the journal only those it cannot make\n" +
                EntryText(1, "STAMP", "1.MSG", "as read", stamps) +
                EntryText(2, "STAMP", "2.MSG", "stamped", "finds the stamp made") +
                EntryText(3, "STAMP", "3.MSG", "stamp cut short", stamps) +
                EntryText(4, "STAMP", "4.MSG", "changed", "leaves it as it is and says so") +
                EntryText(5, "STAMP", "5.MSG", "gone", "leaves it as it is and says so") +
                EntryText(6, "DUE", "6.MSG", "as read", stamps));
}

// ZANTOR.PKT beside the journal: the packet never got its name, so only the
// pending stamp is made; the JSON holds the texts byte for byte.
TEST(DumpJournal, UndeliveredPacketInJson) {
  TempDir dir;
  std::filesystem::create_directory(dir / "a");
  WriteAreaFiles(dir);
  WriteFile(dir / "ZANTOR.JNL", FiveStampsAndOneDue(2));
  // The file is empty: its being there is enough to make the packet undelivered, whatever it
  // holds.
  WriteFile(dir / "ZANTOR.PKT", "");
  // The paths are relative, as a run from the data path writes them.
  const ProgramResult r = RunDump({"--json", "ZANTOR.JNL"}, dir.str());
  EXPECT_EQ(r.status, 0);
  const Json doc = Json::parse(r.out);
  EXPECT_EQ(doc["kind"], "journal");
  EXPECT_EQ(doc["form"], 2);
  EXPECT_EQ(doc["packet"], 2);
  EXPECT_EQ(doc["delivered"], false);
  EXPECT_EQ(doc["next_run"],
            "P2.NET was never delivered (ZANTOR.PKT is still there): removes the packet and "
            "imports its messages again; the pending stamps are tried again");
  ASSERT_EQ(doc["entries"].size(), 6u);
  // The five STAMP entries belong to messages that will be imported again, so they get the same
  // answer although their files are in five different states. Only the DUE entry at index 5 is
  // pending from before and is still stamped.
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(doc["entries"][i]["next_run"], "nothing: its message is imported again") << i;
  }
  EXPECT_EQ(doc["entries"][5]["entry"], "DUE");
  EXPECT_EQ(doc["entries"][5]["next_run"], "stamps it from the journal's text");
  // The text goes through JsonBytes because the JSON holds each byte as one character; the line
  // break inside it must come back unchanged.
  EXPECT_EQ(JsonBytes(doc["entries"][0]["text"]), "ab\ncd");
  EXPECT_EQ(doc["entries"][0]["header_crc"], 484364085u);
}

// A journal whose messages come from the mailer's inbound: each file taken
// as it is now against its size and checksum, the kept packet, the ring's
// append, and what the next run does with them, delivered or not.
TEST(DumpJournal, InboundPartEachFileAsItIsNow) {
  TempDir dir;
  std::filesystem::create_directory(dir / "in");
  const std::string packet = "packet bytes";
  const auto crc = Crc32(packet.data(), packet.size());
  WriteFile(dir / "in/a.pkt", packet);
  // One byte more than the journal's 12, so b.pkt counts as changed. For c.pkt nothing is written,
  // and it counts as gone.
  WriteFile(dir / "in/b.pkt", packet + "!");
  WriteFile(dir / "in/ZANTOR.KP$", packet);
  // Each path follows its length: in/a.pkt is 8 characters, in/b.pkt.bad 12, in/ZANTOR.KP$ 13.
  // ASIDE and KEPT have a second path on a line of their own, the name the file is to get. RING
  // gives the ring's size and checksum before the append, then the 2 bytes of the block. The
  // closing count 5 is the two TAKEN, the ASIDE, the KEPT and the RING entry.
  const std::string journal = WithEnd(Sprintf("ZANTOR IMPORT JOURNAL 2\n"
                                              "TAKEN 12 %u 8 in/a.pkt\n"
                                              "ASIDE 12 %u 8 in/b.pkt\n12 in/b.pkt.bad\n"
                                              "TAKEN 12 %u 8 in/c.pkt\n"
                                              "KEPT 12 %u 13 in/ZANTOR.KP$\n9 in/a.kept\n"
                                              "RING 0 0 2\nxy\n"
                                              "PACKET 0\n",
                                              crc, crc, crc, crc),
                                      5);
  WriteFile(dir / "ZANTOR.JNL", journal);
  const ProgramResult r = RunDump({"ZANTOR.JNL"}, dir.str());
  EXPECT_EQ(r.status, 0);
  // PACKET 0 stands for no packet at all, so there is nothing to be delivered and the inbound
  // files are settled at once.
  EXPECT_NE(r.out.find("  packet        none, no message goes to WWIV\n"), std::string::npos)
      << r.out;
  const std::string taken = "\nFrom the inbound\n  path          in/";
  // A file is removed only while its size and checksum are those in the journal. The three files
  // show the three outcomes: a.pkt as read is removed, b.pkt changed is left, c.pkt gone needs
  // nothing.
  EXPECT_NE(r.out.find(taken + "a.pkt\n  as read       12 bytes, CRC-32 " + std::to_string(crc) +
                       "\n  file now      as read\n  next run      removes it\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("  set aside as  in/b.pkt.bad\n  file now      changed\n  next run      "
                       "leaves it as it is and says so\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("c.pkt\n  as read       12 bytes, CRC-32 " + std::to_string(crc) +
                       "\n  file now      gone\n  next run      nothing: it is gone already\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("\nKept packet\n  temporary     in/ZANTOR.KP$\n  name          in/a.kept\n"
                       "  file now      as read\n  next run      names it\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("\nDupe ring append\n  ring before   0 bytes, CRC-32 0\n  block         2 "
                       "bytes\n  next run      completes the block in ZANTOR.DUP\n"),
            std::string::npos)
      << r.out;
  // Under a packet never delivered, nothing of the inbound goes.
  const std::string undelivered = WithEnd(
      Sprintf("ZANTOR IMPORT JOURNAL 2\nSTAMP 1 190 0 1 m\n\nTAKEN 12 %u 8 in/a.pkt\nPACKET 1\n",
              crc),
      2);
  // The STAMP entry has size 190, which is the header alone, so its text is empty and only the
  // newline after it stands in the journal. The TAKEN entry names the same a.pkt, still as read.
  WriteFile(dir / "ZANTOR.JNL", undelivered);
  WriteFile(dir / "ZANTOR.PKT", "");
  const Json doc = Json::parse(RunDump({"--json", "ZANTOR.JNL"}, dir.str()).out);
  // The same file was to be removed above. Removing it here would lose its messages, as the
  // undelivered packet is thrown away and they have to be read from a.pkt again.
  EXPECT_EQ(doc["inbound"]["taken"][0]["next_run"], "leaves it: its messages are imported again");
}

// Three journals in one call: one damaged under its final name, one of the earlier form, and one
// under the temporary name. The name matters as much as the content: a broken ZANTOR.JNL stops the
// next run, while an unfinished ZANTOR.JN$ is simply removed.
TEST(DumpJournal, TornEarlierAndUnnamedRecords) {
  TempDir dir;
  const std::string whole = FiveStampsAndOneDue(3);
  // Losing two bytes damages just the closing line, so the break is reported where "END " begins.
  // None of the entries before it is shown all the same, and the count is 0.
  WriteFile(dir / "ZANTOR.JNL", whole.substr(0, whole.size() - 2));
  // The earlier form has node, path length and path, but no size, checksum or text. That is why
  // the stamp is expected to come from the file's own text and not from the journal.
  WriteFile(dir / "old.jnl", "ZANTOR IMPORT JOURNAL\nPACKET 1\nSTAMP 7 5 b.MSG\nEND 1\n");
  WriteFile(dir / "ZANTOR.JN$", "ZANTOR IMPORT JOURNAL 2\nSTAMP");
  const ProgramResult r = RunDump({"ZANTOR.JNL", "old.jnl", "ZANTOR.JN$"}, dir.str());
  // One damaged file is enough for status 1, and the files after it are still dumped. ZANTOR.JN$
  // stops in the middle of an entry but gets no break line.
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(
      r.out,
      "ZANTOR.JNL: Zantor import journal, " + std::to_string(whole.size() - 2) +
          " bytes, 0 entries\n"
          "\n"
          "  next run      stops with status 255 before the import, keeping it and ZANTOR.PKT: "
          "a journal takes its name only whole, so this one was damaged since, and what it "
          "says of the packet and the stamps cannot be known; no message is imported or "
          "stamped until it is settled\n"
          "\n"
          "*** breaks at offset " +
          std::to_string(whole.rfind("END ")) +
          ": damaged: not a whole import journal, or its checksum fails\n"
          "\n"
          "old.jnl: Zantor import journal, 53 bytes, 1 entry\n"
          "\n"
          "  packet        P1.NET\n"
          "  next run      P1.NET was delivered: writes every stamp again from the journal's "
          "texts, and keeps in the journal only those it cannot make\n"
          "\n"
          "Entry 1\n"
          "  entry         STAMP (earlier form)\n"
          "  node          7\n"
          "  path          b.MSG\n"
          "  file now      gone\n"
          "  next run      stamps it from its own text, unless it is stamped already\n"
          "\n"
          "ZANTOR.JN$: Zantor import journal, 29 bytes, 0 entries\n"
          "\n"
          "  next run      removes it: a journal being written, never named\n");
}

// A packet of three messages of 24 + 4 bytes; the second is marked taken.
// Each header's checksum without its mark is 1941674909.
std::string ThreeMessages() {
  // Seven 16-bit fields, two of 32 bits and one more of 16 make the 24-byte header: 14 + 8 + 2.
  // The second 32-bit field is the length of the text, 4. With the text each message takes 28
  // bytes, so they begin at 0, 28 and 56, the offsets used by the records below.
  std::string out;
  // 0xFFFF in the main type is the mark. It is the one difference between the messages; the first
  // and the third are equal byte for byte, and so are their checksums.
  for (const int main_type : {2, 0xFFFF, 2}) {
    out += Bytes()
               .u16(1)
               .u16(0)
               .u16(2)
               .u16(0)
               .u16(static_cast<uint16_t>(main_type))
               .u16(0)
               .u16(0)
               .u32(0)
               .u32(4)
               .u16(0)
               .str();
    out += "abcd";
  }
  return out;
}

// "FILE" lines of a file of 5 bytes, "hello" (CRC-32 907060870), of a
// message whose text is "abcd" (CRC-32 3984772369) unless `tcrc` says else.
std::string FileEntry(int offset, uint32_t hcrc, const std::string& temp, const std::string& name,
                      uint32_t tcrc = 3984772369u) {
  // The first line holds the message's place in the packet, its header and text checksums, and the
  // size and checksum of the exported file. The two paths follow, each after a length taken from
  // the string, so callers can pass names of any length.
  return "FILE " + std::to_string(offset) + " " + std::to_string(hcrc) + " " +
         std::to_string(tcrc) + " 5 907060870\n" + std::to_string(temp.size()) + " " + temp + "\n" +
         std::to_string(name.size()) + " " + name + "\n";
}

// The listing that FileEntry's values should give, with the state of the temporary, the final name
// and the message beside them. The two checksums come last with defaults, as only entries 7 and 8
// of the batch differ in them.
std::string IntentText(int n, int offset, const char* temp, const char* temp_now, const char* name,
                       const char* name_now, const char* packet_now, const char* next,
                       uint32_t hcrc = 1941674909, uint32_t tcrc = 3984772369u) {
  return "\nFile " + std::to_string(n) + "\n  offset        " + std::to_string(offset) +
         "\n  header_crc    " + std::to_string(hcrc) + "\n  text_crc      " + std::to_string(tcrc) +
         "\n  size          5\n  crc           907060870\n  temp          " + temp + " (" +
         temp_now + ")\n  name          " + name + " (" + name_now + ")\n  packet now    " +
         packet_now + "\n  next run      " + next + "\n";
}

TEST(DumpIntent, EachFileOfTheBatchAndItsMessage) {
  TempDir dir;
  std::filesystem::create_directory(dir / "a");
  WriteFile(dir / "s1.NET", ThreeMessages());
  // A temporary still there means the final name was not given, so its partial content does not
  // matter: it is removed and the message exported again.
  WriteFile(dir / "a/1.MSG.T", "hel");
  WriteFile(dir / "a/2.MSG", "hello");
  WriteFile(dir / "a/3.MSG", "hello");
  // Too short here, one byte too long in a/5.MSG: neither is the file of 5 bytes recorded, so the
  // name is seen as taken by another program. For a/6.MSG neither name exists, which is read as
  // sent and deleted.
  WriteFile(dir / "a/4.MSG", "hel");
  WriteFile(dir / "a/5.MSG", "hello!");
  WriteFile(dir / "a/7.MSG", "hello");
  WriteFile(dir / "a/8.MSG", "hello");
  // Offsets 0 and 56 point to unmarked messages and 28 to the marked one. Entry 7 has a wrong
  // header checksum and entry 8 a wrong text checksum; either is enough to say that another
  // message is there, and then the packet must not be marked even though the exported file is
  // whole.
  const std::string entries = "ZANTOR EXPORT INTENT 2\nPACKET 6 s1.NET\n" +
                              FileEntry(0, 1941674909, "a/1.MSG.T", "a/1.MSG") +
                              FileEntry(0, 1941674909, "a/2.MSG.T", "a/2.MSG") +
                              FileEntry(28, 1941674909, "a/3.MSG.T", "a/3.MSG") +
                              FileEntry(56, 1941674909, "a/4.MSG.T", "a/4.MSG") +
                              FileEntry(56, 1941674909, "a/5.MSG.T", "a/5.MSG") +
                              FileEntry(56, 1941674909, "a/6.MSG.T", "a/6.MSG") +
                              FileEntry(28, 7, "a/7.MSG.T", "a/7.MSG") +
                              FileEntry(56, 1941674909, "a/8.MSG.T", "a/8.MSG", 8);
  const std::string record = WithEnd(entries, 8);
  WriteFile(dir / "ZANTOR.OUT", record);
  const ProgramResult r = RunDump({"ZANTOR.OUT"}, dir.str());
  // Files that are missing or belong to others are not damage to the record, so the status stays
  // 0.
  EXPECT_EQ(r.status, 0);
  // Entries 4 and 5 share this answer: the message still has to be marked, or it would be exported
  // a second time.
  const char* const taken =
      "marks its message and leaves the file as it is: the gateway's file was taken";
  EXPECT_EQ(r.out,
            "ZANTOR.OUT: Zantor export intent record, " + std::to_string(record.size()) +
                " bytes, 8 files\n"
                "\n"
                "  packet        s1.NET\n"
                "  next run      settles each file as below, flushes the marks, then removes the "
                "record\n" +
                IntentText(1, 0, "a/1.MSG.T", "there", "a/1.MSG", "gone", "not marked",
                           "removes the temporary: never named, its message is exported again") +
                IntentText(2, 0, "a/2.MSG.T", "gone", "a/2.MSG", "whole", "not marked",
                           "marks its message in the packet") +
                IntentText(3, 28, "a/3.MSG.T", "gone", "a/3.MSG", "whole", "marked",
                           "finds its message marked") +
                IntentText(4, 56, "a/4.MSG.T", "gone", "a/4.MSG", "another file: not the gateway's",
                           "not marked", taken) +
                IntentText(5, 56, "a/5.MSG.T", "gone", "a/5.MSG", "another file: not the gateway's",
                           "not marked", taken) +
                IntentText(6, 56, "a/6.MSG.T", "gone", "a/6.MSG", "gone", "not marked",
                           "marks its message: a tosser sent and deleted the file") +
                IntentText(7, 28, "a/7.MSG.T", "gone", "a/7.MSG", "whole", "another message there",
                           "leaves the packet as it is", 7) +
                IntentText(8, 56, "a/8.MSG.T", "gone", "a/8.MSG", "whole", "another message there",
                           "leaves the packet as it is", 1941674909, 8));
}

// A record there that does not decode is shown as damaged, with what the
// next run does: it keeps it, and exports nothing while it is there. The
// record of the version before is told apart; ZANTOR.OU$ was never named.
TEST(DumpIntent, DamagedEarlierAndUnnamedRecords) {
  TempDir dir;
  WriteFile(dir / "s1.NET", ThreeMessages());
  const std::string whole = WithEnd("ZANTOR EXPORT INTENT 2\nPACKET 6 s1.NET\n" +
                                        FileEntry(0, 1941674909, "a/1.MSG.T", "a/1.MSG"),
                                    1);
  std::string flipped = whole;
  // Byte 30 is the length in "PACKET 6 s1.NET": the first line takes 23 bytes and "PACKET " 7
  // more. The flip turns 6 into 2, so the name would end after "s1", where no newline follows, and
  // the break is reported at 30 and not at the closing checksum.
  flipped[30] ^= 4;
  // Four bytes less leave the beginning of the closing line, so the break is at the offset of "END
  // ".
  WriteFile(dir / "ZANTOR.OUT", whole.substr(0, whole.size() - 4));
  WriteFile(dir / "flipped.out", flipped);
  // The record is whole up to the added 7 bytes; anything after the closing line makes it damaged,
  // with the break at the first extra byte.
  WriteFile(dir / "tail.out", whole + "NAMING\n");
  WriteFile(dir / "old.out", "ZANTOR EXPORT INTENT 1\nPACKET 6 s1.NET\nEND 0\nNAMING\n");
  // A whole record on purpose: under the temporary name it is removed even when it decodes, since
  // none of its files had been named yet.
  WriteFile(dir / "ZANTOR.OU$", whole);
  const std::string keeps =
      "  next run      keeps it and does not run the export pass (exit 255): a record that does "
      "not decode may name files already named, whose messages would be exported twice\n";
  // The kind is given so that the reading does not hang on the three other names or on the first
  // bytes of the files.
  const ProgramResult r =
      RunDump({"--kind", "intent", "ZANTOR.OUT", "flipped.out", "tail.out", "old.out"}, dir.str());
  EXPECT_EQ(r.status, 1);
  const std::string end = std::to_string(whole.rfind("END "));
  EXPECT_EQ(r.out, "ZANTOR.OUT: Zantor export intent record, " + std::to_string(whole.size() - 4) +
                       " bytes, 0 files\n\n" + keeps + "\n*** breaks at offset " + end +
                       ": not a whole intent record: cut short or changed\n\n"
                       "flipped.out: Zantor export intent record, " +
                       std::to_string(whole.size()) + " bytes, 0 files\n\n" + keeps +
                       "\n*** breaks at offset 30: not a whole intent record: cut short or "
                       "changed\n\n"
                       "tail.out: Zantor export intent record, " +
                       std::to_string(whole.size() + 7) + " bytes, 0 files\n\n" + keeps +
                       "\n*** breaks at offset " + std::to_string(whole.size()) +
                       ": not a whole intent record: cut short or changed\n\n"
                       "old.out: Zantor export intent record, 52 bytes, 0 files\n\n" +
                       keeps +
                       "\n*** breaks at offset 0: written by an earlier version, without "
                       "checksums\n");
  const ProgramResult temp = RunDump({"--json", "ZANTOR.OU$"}, dir.str());
  // Being under the temporary name is an ordinary state after a stop, not damage, so the status is
  // 0 here.
  EXPECT_EQ(temp.status, 0);
  EXPECT_EQ(Json::parse(temp.out)["next_run"],
            "removes it: a record never named ZANTOR.OUT, so none of its files was named");
}

// ZANTOR.DNT: the append of the packet's first and third messages (28
// bytes each) to a DEAD.NET of 10 bytes, with DEAD.NET as it is now and
// what the next run makes of it.
TEST(DumpDeadRecord, TheAppendAsItIsNow) {
  // The first message, unmarked. The third has the same bytes, so this one string stands for both
  // copies in the append.
  const std::string message = ThreeMessages().substr(0, 28);
  // The marked message serves as the foreign letter: a complete message of 28 bytes that differs
  // from the gateway's copies in its main type.
  const std::string other = ThreeMessages().substr(28, 28);  // another program's letter
  // Gives the checksum as decimal text, the way both the record and the listing write it.
  const auto crc = [](const std::string& b) { return std::to_string(Crc32(b.data(), b.size())); };
  // AT holds where the append starts, its length (2 x 28 = 56) and the checksum over both copies
  // together. Each COPY line gives the message's offset in the packet, its header checksum, its
  // size and the checksum of the copy. With the checksum of the whole, a finished append can be
  // told from a part of one.
  const std::string record =
      WithEnd("ZANTOR DEAD.NET APPEND 2\nPACKET 6 s1.NET\nDEAD 8 DEAD.NET\nAT 10 56 " +
                  crc(message + message) + "\nCOPY 0 1941674909 28 " + crc(message) +
                  "\nCOPY 56 1941674909 28 " + crc(message) + "\n",
              2);
  TempDir dir;
  WriteFile(dir / "s1.NET", ThreeMessages());
  WriteFile(dir / "ZANTOR.DNT", record);
  const std::string before(10, 'x');
  // 10 + 56 = 66 bytes, the append complete. Its messages are then safe in DEAD.NET, so the next
  // run has only the marks left to make.
  WriteFile(dir / "DEAD.NET", before + message + message);
  const ProgramResult r = RunDump({"ZANTOR.DNT"}, dir.str());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "ZANTOR.DNT: Zantor DEAD.NET append record, " + std::to_string(record.size()) +
                       " bytes, 2 messages\n"
                       "\n"
                       "  packet        s1.NET\n"
                       "  dead          DEAD.NET\n"
                       "  append        56 bytes at 10, crc " +
                       crc(message + message) +
                       " (whole)\n"
                       "  next run      marks the messages below in the packet where it holds them "
                       "unmarked, then removes the record\n"
                       "\n"
                       "      offset  header crc      size         crc  message now\n"
                       "           0  1941674909        28  " +
                       crc(message) +
                       "  not marked\n"
                       "          56  1941674909        28  " +
                       crc(message) + "  not marked\n");
  // One state of DEAD.NET under the same record: its bytes, then the append_now and next_run texts
  // the JSON should give for it.
  struct Case {
    std::string dead;
    const char* now;
    std::string next_run;
  };
  // The gateway's part begins at offset 10. In the first case 5 bytes of it end the file and are
  // cut off. In the second 28 + 5 = 33 bytes of it are followed by a foreign letter, which has to
  // be moved down by 33 and not lost. In the last, 5 matching bytes are followed by 30 that are no
  // message, so nothing is cut.
  const Case cases[] = {
      {before + message.substr(0, 5), "a part of it",
       "cuts DEAD.NET back by the 5 bytes of the append, so the messages, unmarked, are kept "
       "again whole; then removes the record"},
      {before + message + message.substr(0, 5) + other, "a part of it, more after it",
       "removes the 33 bytes of the append, moving the 28 bytes after them down (under a record "
       "of the move); the messages, unmarked, are kept again whole; then removes the record"},
      {before, "nothing appended",
       "removes the record: nothing of the append is there, the messages are kept again"},
      {before + other, "nothing of it, other messages after",
       "removes the record: nothing of the append is there, the messages are kept again"},
      {before + message.substr(0, 5) + std::string(30, 'y'), "other bytes",
       "leaves DEAD.NET as it is (its bytes are not proven the gateway's) and removes the "
       "record; the messages are kept again"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.now);
    WriteFile(dir / "DEAD.NET", c.dead);
    const ProgramResult j = RunDump({"--json", "ZANTOR.DNT"}, dir.str());
    // The record itself decodes in all these cases, so the state of DEAD.NET does not change the
    // status.
    EXPECT_EQ(j.status, 0);
    EXPECT_EQ(Json::parse(j.out)["append_now"], c.now);
    EXPECT_EQ(Json::parse(j.out)["next_run"], c.next_run);
  }
  // A missing DEAD.NET has its own word, apart from "nothing appended" for a file that still ends
  // at offset 10.
  std::filesystem::remove(dir / "DEAD.NET");
  EXPECT_EQ(Json::parse(RunDump({"--json", "ZANTOR.DNT"}, dir.str()).out)["append_now"], "gone");

  // A record cut by a byte or with a bit changed is shown as damaged.
  for (const std::string& bad : {record.substr(0, record.size() - 1),
                                 std::string(record).replace(record.find("AT 10"), 5, "AT 11")}) {
    // The second variant has the same length and still reads as a valid line, so the closing
    // checksum has to catch it. It is made from a copy, as replace changes the string it is called
    // on.
    WriteFile(dir / "ZANTOR.DNT", bad);
    const ProgramResult d = RunDump({"ZANTOR.DNT"}, dir.str());
    EXPECT_EQ(d.status, 1);
    // The break is given at offset 0 for both variants, and no part of the record is shown. The
    // run must not use an offset it cannot rely on to cut or move anything in DEAD.NET.
    EXPECT_EQ(d.out, "ZANTOR.DNT: Zantor DEAD.NET append record, " + std::to_string(bad.size()) +
                         " bytes, 0 messages, damaged\n"
                         "\n"
                         "  next run      stops with exit 255 and keeps the record, which does not "
                         "decode: neither its append nor DEAD.NET is touched\n"
                         "\n"
                         "*** breaks at offset 0: not a whole DEAD.NET append or cut record\n");
  }
}

// ZANTOR.DNT as a cut a stop interrupted left it: the bytes of another
// program to move down over the gateway's part, and whether that is still
// to be done.
TEST(DumpDeadRecord, AnInterruptedCut) {
  const std::string letter = ThreeMessages().substr(28, 28);
  const std::string own = "torn!";  // the gateway's part, 5 bytes
  // DEAD.NET was 10 + 5 + 28 = 43 bytes before the cut and is 38 after it. The checksum covers the
  // last 5 of those 43 bytes, offsets 38 to 42. If they are still there behind the moved letter,
  // the file was not yet shortened. TAIL keeps the letter itself, so the move can be repeated even
  // after it has written over part of the old place.
  const std::string record = WithEnd("ZANTOR DEAD.NET CUT 1\nDEAD 8 DEAD.NET\nAT 10 43 " +
                                         std::to_string(Crc32((own + letter).data() + 28, 5)) +
                                         "\nTAIL 28 " + letter + "\n",
                                     1);
  TempDir dir;
  WriteFile(dir / "ZANTOR.DNT", record);
  const std::string before(10, 'x');
  // In order: the cut not begun; the letter moved but the old last 5 bytes still behind it; the
  // cut done, 38 bytes; the cut done and another letter appended since; and bytes that fit neither
  // state. The second and fourth cases both begin with the moved letter, and what follows at
  // offset 38 tells them apart.
  const struct {
    std::string dead;
    std::string next_run;
  } cases[] = {
      {before + own + letter,
       "moves the 28 bytes kept down to 10 again (with any appended since) and cuts DEAD.NET "
       "after them; then removes the record"},
      {before + letter + letter.substr(23),
       "moves the 28 bytes kept down to 10 again (with any "
       "appended since) and cuts DEAD.NET after them; then "
       "removes the record"},
      {before + letter, "removes the record: the cut was made"},
      {before + letter + letter, "removes the record: the cut was made"},
      {before + std::string(33, 'z'),
       "stops with exit 255, the record kept: DEAD.NET is "
       "neither as the cut found it nor as it left it"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dead.size());
    WriteFile(dir / "DEAD.NET", c.dead);
    const ProgramResult r = RunDump({"ZANTOR.DNT"}, dir.str());
    // Even the case that makes the run stop with 255 gives 0 here: the dump's status is about the
    // record, which is whole.
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "ZANTOR.DNT: Zantor DEAD.NET cut record, " + std::to_string(record.size()) +
                         " bytes\n"
                         "\n"
                         "  dead          DEAD.NET\n"
                         "  cut           at 10, DEAD.NET 43 bytes then, 28 bytes after the part "
                         "kept\n"
                         "  next run      " +
                         c.next_run + "\n");
  }
}

// Send times shown in EST5EDT, as the run's own clock would read them. A
// file that does not decode is shown as damaged, with what the run does
// with it: it refuses it.
TEST(DumpSmallRecords, PostDatesAndSerials) {
  TempDir dir;
  // Encoded size is 4 bytes and then 20 for each of these entries, 44 in all, so the second entry
  // begins at 4 + 20 = 24, the offset the JSON reports below.
  const std::string pst =
      EncodePostDates({{"GENCHAT", 636523567, 3735928559u}, {"A", 636523568, 7}});
  WriteFile(dir / "ZANTOR.PST", pst);
  WriteFile(dir / "cut.pst", pst.substr(0, pst.size() - 1));
  WriteFile(dir / "ZANTOR.MID", EncodeSerials(0x12345678));
  std::string flipped = EncodeSerials(0x12345678);
  // Byte 5 lies in the stored serial, between the 4-byte mark and the checksum at offset 8. The
  // length stays 12 and the mark stays good, so the checksum is what fails.
  flipped[5] = static_cast<char>(flipped[5] ^ 0x10);
  WriteFile(dir / "bad.mid", flipped);
  // Three bytes fit neither the 12 of the present form nor the 4 of the earlier one, so the length
  // alone refuses it at offset 0.
  WriteFile(dir / "old.mid", "abc");
  // TZ is set so that the local times in the expected text do not depend on the machine: 636523567
  // is 04:06:07 UTC on Sunday, five hours earlier on Saturday evening here.
  const ProgramResult r = RunDump({"ZANTOR.PST", "ZANTOR.MID"}, dir.str(), {"TZ=EST5EDT"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "ZANTOR.PST: Zantor post dates, 44 bytes, 2 entries\n"
            "\n"
            "  next run      gives each new post into one of these subs the first second from its "
            "own date on that no post listed there has with the same title\n"
            "\n"
            "  sub      date_sent                           title crc\n"
            "  GENCHAT    636523567 Sat 1990-03-03 23:06:07  3735928559\n"
            "  A          636523568 Sat 1990-03-03 23:06:08           7\n"
            "\n"
            "ZANTOR.MID: Zantor MSGID serials, 12 bytes\n"
            "\n"
            "  reserved end  305419896 (12345678): every serial below may have been used\n"
            "  next run      reserves its first block of serials from 305419896 or the clock, "
            "whichever is later\n");
  // The name cut.pst is not the record's own, so the kind is given. Both entries are still listed,
  // but under a warning, and the break is at offset 4, where the entries begin.
  const ProgramResult cut = RunDump({"--kind", "postdates", "cut.pst"}, dir.str(), {"TZ=EST5EDT"});
  EXPECT_EQ(cut.status, 1);
  EXPECT_EQ(cut.out,
            "cut.pst: Zantor post dates, 43 bytes, 2 entries, damaged\n"
            "\n"
            "  next run      the import stops with exit 255 and keeps the file, which does not "
            "decode: read as empty it could let a post repeat a send time; the entries below are "
            "as found, not trusted\n"
            "\n"
            "  sub      date_sent                           title crc\n"
            "  GENCHAT    636523567 Sat 1990-03-03 23:06:07  3735928559\n"
            "  A          636523568 Sat 1990-03-03 23:06:08           7\n"
            "\n"
            "*** breaks at offset 4: 2 entries take 44 bytes, the file has 43\n");
  const std::string refused =
      "  next run      the export stops with exit 255 and keeps the file, which does not decode: "
      "no serial is handed out on a guess (a run without the file starts above the clock and "
      "above every serial of the gateway's still found in the areas)\n"
      "\n";
  const ProgramResult bad = RunDump({"--kind", "serials", "bad.mid", "old.mid"}, dir.str());
  EXPECT_EQ(bad.status, 1);
  // Both files get the same next step, whatever broke them; just the break lines differ.
  EXPECT_EQ(bad.out, "bad.mid: Zantor MSGID serials, 12 bytes, damaged\n\n" + refused +
                         "*** breaks at offset 8: the checksum does not match the bytes before "
                         "it\n"
                         "\n"
                         "old.mid: Zantor MSGID serials, 3 bytes, damaged\n\n" +
                         refused +
                         "*** breaks at offset 0: the file must hold 12 bytes beginning ZMI2 (or "
                         "4, of the earlier form), it has 3\n");
  // The same second as above in UTC, which shows that the local time follows TZ while the stored
  // number does not change.
  const Json doc = Json::parse(RunDump({"--json", "ZANTOR.PST"}, dir.str(), {"TZ=UTC0"}).out);
  EXPECT_EQ(doc["entries"][0]["sub"], "GENCHAT");
  EXPECT_EQ(doc["entries"][0]["date_sent_local"], "Sun 1990-03-04 04:06:07");
  EXPECT_EQ(doc["entries"][1]["offset"], 24);
  EXPECT_EQ(doc["damaged"], false);
  EXPECT_EQ(Json::parse(RunDump({"--json", "cut.pst"}, dir.str()).out)["damaged"], true);
}

// The dupe ring: the states its head names, each block with its time and
// keys, by its name or by its mark; one cut short is damaged at the block
// it breaks in, the blocks before it shown, and refused by the run.
TEST(DumpSmallRecords, DupeRing) {
  TempDir dir;
  // A block is 20 bytes and 16 for each key: 52 bytes with two keys, 36 with one. After the 1024
  // bytes of the head the blocks begin at 1024 and 1076, and the ring ends at 1112.
  const std::string first = EncodeDupeBlock(636523567, {{0x0123456789abcdef, 1}, {2, 3}});
  const std::string second = EncodeDupeBlock(636523568, {{4, 5}});
  const uint32_t crc1 = Crc32(first.data(), first.size());
  // Continues from crc1, so it covers both blocks in one checksum, as the head states it for the
  // whole ring and not for a single block.
  const uint32_t crc2 = Crc32(second.data(), second.size(), crc1);
  // The slots hold two states of the ring: size 1112 with both blocks, and size 1076 with the
  // first one alone. The higher sequence number is the present state, here in slot 0, so the place
  // of a slot says nothing about its age.
  const std::string ring =
      EncodeDupeSlot({2, 1112, crc2}) + EncodeDupeSlot({1, 1076, crc1}) + first + second;
  WriteFile(dir / "ZANTOR.DUP", ring);
  // The new name leaves the dump to know the ring by its mark. One byte less breaks the second
  // block, and the first must still be shown.
  WriteFile(dir / "cut.bin", ring.substr(0, ring.size() - 1));
  const ProgramResult r = RunDump({"ZANTOR.DUP", "cut.bin"}, dir.str(), {"TZ=EST5EDT"});
  EXPECT_EQ(r.status, 1);
  const std::string head = Sprintf(
      "  head          slot 0: seq 2, 1112 bytes, blocks crc %u (now)\n"
      "                slot 1: seq 1, 1076 bytes, blocks crc %u (before)\n",
      crc2, crc1);
  // A key is printed as its two 64-bit halves, 16 hex digits each with leading zeros, so {2, 3}
  // becomes 0000000000000002 and 0000000000000003 run together.
  const std::string first_block =
      "  offset      taken                               keys\n"
      "  1024          636523567 Sat 1990-03-03 23:06:07  2\n"
      "    0123456789abcdef0000000000000001\n"
      "    00000000000000020000000000000003\n";
  // For cut.bin the head still speaks of 1112 bytes, while the file has 1111: the block at 1076
  // needs 36 and finds 35. Its key is left out of the counts, which fall to 1 block and 2 keys.
  EXPECT_EQ(r.out,
            "ZANTOR.DUP: Zantor dupe ring, 1112 bytes, 2 blocks, 3 keys\n"
            "\n"
            "  next run      the import of packets drops as a dupe each message whose key "
            "is here, for the DUPE_DAYS: days after its block was taken (30 unless "
            "FIDO.NET says), the newest 200000 keys at most; each commit appends a block\n" +
                head + "\n" + first_block +
                "  1076          636523568 Sat 1990-03-03 23:06:08  1\n"
                "    00000000000000040000000000000005\n"
                "\n"
                "cut.bin: Zantor dupe ring, 1111 bytes, 1 block, 2 keys, damaged\n"
                "\n"
                "  next run      the import of packets stops with exit 255 and keeps the "
                "file, which does not decode: read as empty it would let in again every "
                "message it holds (a block a stopped commit left unfinished is settled "
                "first, where that commit's journal proves it its own); the blocks above "
                "the break are as found, not trusted\n" +
                head + "\n" + first_block +
                "\n"
                "*** breaks at offset 1076: 1 key takes 36 bytes, only 35 are left (cut "
                "short)\n");
  const Json doc = Json::parse(RunDump({"--json", "ZANTOR.DUP"}, dir.str(), {"TZ=UTC0"}).out);
  EXPECT_EQ(doc["kind"], "dupes");
  EXPECT_EQ(doc["keys"], 3);
  // Comparing ordered_json objects takes the order of the members into account, so seq, size,
  // blocks_crc and state must come in this order.
  EXPECT_EQ(doc["head"][1], Json::parse(Sprintf(R"({"seq": 1, "size": 1076, "blocks_crc": %u,
                                                    "state": "before"})",
                                                crc1)));
  EXPECT_EQ(doc["blocks"][1]["offset"], 1076);
  EXPECT_EQ(doc["blocks"][1]["taken_local"], "Sun 1990-03-04 04:06:08");
  EXPECT_EQ(doc["blocks"][1]["keys"], Json::array({"00000000000000040000000000000005"}));
  EXPECT_EQ(doc["damaged"], false);
  // An empty file is no ring: a cut one.
  WriteFile(dir / "zantor.dup", "");
  // An empty file has no mark to be known by, so the name has to be enough, and in lower case too.
  // The break is at offset 0, as not even the head is there.
  const ProgramResult empty = RunDump({"zantor.dup"}, dir.str());
  EXPECT_EQ(empty.status, 1);
  EXPECT_NE(empty.out.find("*** breaks at offset 0: the head takes 1024 bytes, the file has 0 (cut "
                           "short)\n"),
            std::string::npos)
      << empty.out;
}

}  // namespace
}  // namespace zantor::test
