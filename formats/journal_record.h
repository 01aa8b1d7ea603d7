// The import journal, ZANTOR.JNL in the data path: everything a redo of the
// stamps needs once the packet that carries their messages has its final
// name, and the stamps left pending by earlier runs. The import writes it as
// ZANTOR.JN$, flushed to disk and renamed over ZANTOR.JNL
// (import/packet_commit.h), so the name ZANTOR.JNL only ever holds a whole
// journal; its last line, with the checksum of every byte before it (the
// texts and the pending stamps included), proves it whole and unchanged
// all the same, and a journal that fails it is damaged, never absent. Paths
// are absolute. The framing is record_framing.h's.
//
//   ZANTOR IMPORT JOURNAL 2\n
//   STAMP <node> <size> <crc> <length> <path>\n<text>\n
//                  a file to stamp once the packet below is delivered
//   DUE <node> <size> <crc> <length> <path>\n<text>\n
//                  a stamp pending from a packet delivered before
//   TAKEN <size> <crc> <length> <path>\n
//                  a file of the mailer's inbound (a packet or a bundle)
//                  whose messages the packet below carries: removed once
//                  it is delivered, if it is still the file of that size
//                  and CRC-32
//   ASIDE <size> <crc> <length> <path>\n<length> <new path>\n
//                  the same for a packet that broke after messages that
//                  were taken: renamed to <new path> rather than removed
//   KEPT <size> <crc> <length> <temp path>\n<length> <path>\n
//                  the packet of the messages no area takes, written whole
//                  as <temp path> (<size> bytes, CRC-32 <crc>): named
//                  <path> once the packet below is delivered
//   RING <size> <crc> <length>\n<block>\n
//                  the dupe ring's append: the ring's size and CRC-32
//                  before it, and the block appended once the packet
//                  below is delivered
//   PACKET <n>\n   the packet's final name P<n>.NET; 0 when the journal
//                  holds no packet (only pending stamps, or packets of the
//                  inbound none of whose messages goes to WWIV)
//   END <count> <crc>\n
//                  count of the entries, CRC-32 of every byte before this
//                  line
//
// The entries stand in that order: STAMP and DUE, TAKEN and ASIDE, at most
// one KEPT and one RING.
//
// A journal of the earlier form, from a version that stamped copies of the
// files, is read too:
//
//   ZANTOR IMPORT JOURNAL\n
//   PACKET <n>\n
//   STAMP <node> <length> <path>\n   a file to stamp, without size or text
//   END <count>\n
//
// Each entry names the stamp line "\x01WWIVGATE: <node>\r\n", the file's
// <size> before the stamp, the CRC-32 <crc> of its 190-byte header and the
// <length> bytes of its <path> (so any byte may appear in a path), and then
// holds its text: the <size> - 190 bytes after the header, as read. Numbers
// are decimal; <node> is signed 16-bit.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zantor {

struct JournalEntry {
  std::string path;
  int16_t node = 0;
  int64_t size = 0;  // before the stamp
  uint32_t header_crc = 0;
  std::string text;  // size - 190 bytes
  bool due = false;  // pending from a packet delivered before
  // From a journal of the earlier form: only path and node are known, and
  // the file is whole (old or stamped), as those stamps replaced files.
  bool earlier = false;
};

// A file of the mailer's inbound the journal's packet takes messages from.
struct JournalTaken {
  std::string path;
  int64_t size = 0;
  uint32_t crc = 0;   // of the whole file
  std::string aside;  // where it is renamed to; empty: it is removed
  bool operator==(const JournalTaken&) const = default;
};

// The packet of the messages set aside, as written under its temporary name.
struct JournalKept {
  std::string temp;
  std::string path;
  int64_t size = 0;
  uint32_t crc = 0;
  bool operator==(const JournalKept&) const = default;
};

// The dupe ring's append.
struct JournalRing {
  int64_t size_before = 0;
  uint32_t crc_before = 0;
  std::string block;
  bool operator==(const JournalRing&) const = default;
};

struct Journal {
  int packet = 0;  // 1..10; 0 when no packet is delivered
  std::vector<JournalEntry> entries;
  std::vector<JournalTaken> taken;
  std::optional<JournalKept> kept;
  std::optional<JournalRing> ring;
  // Something more than stamps: a delivery whose inbound part is still to
  // be finished or undone.
  bool holds_inbound() const { return !taken.empty() || kept || ring; }
};

// The inbound part's entries, appended to `out`.
void EncodeJournalTaken(std::string& out, const JournalTaken& t);
void EncodeJournalKept(std::string& out, const JournalKept& k);
void EncodeJournalRing(std::string& out, const JournalRing& r);

// One entry's bytes, appended to `out`.
void EncodeJournalEntry(std::string& out, bool due, int16_t node, int64_t size, uint32_t header_crc,
                        std::string_view dir, std::string_view name, std::string_view text);
// The first line, and the lines that end a journal of `count` entries;
// `written` is the CRC-32 of every byte of the journal before them.
std::string_view JournalTitle();
std::string JournalTrailer(int packet, size_t count, uint32_t written);

// False when `bytes` are not one whole journal; then `stop`, when given, is
// the offset where the bytes stop being one.
bool DecodeJournal(std::string_view bytes, Journal& journal, size_t* stop = nullptr);
// The whole journal for `journal`.
std::string EncodeJournal(const Journal& journal);

}  // namespace zantor
