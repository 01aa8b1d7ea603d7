/*
 * Writes the import journal and reads it in its present and its earlier form. Encoding puts the
 * title first, then stamps, inbound files, the kept packet and the ring, and last the trailer with
 * the count and checksum; EncodeJournal does it all in one string, and the separate functions let
 * a caller append entry by entry in that same order. DecodeJournal picks the form by the title and
 * walks a RecordReader through the sections in sequence, so an entry out of its place makes the
 * journal fail.
 */
#include "formats/journal_record.h"

#include "formats/checksum.h"
#include "formats/file_names.h"
#include "formats/msg_header.h"
#include "formats/record_framing.h"
#include "formats/text.h"

namespace zantor {

namespace {

constexpr std::string_view kTitle = "ZANTOR IMPORT JOURNAL 2\n";
constexpr std::string_view kEarlierTitle = "ZANTOR IMPORT JOURNAL\n";
// The numbers of an entry's line were never longer than this.
constexpr size_t kFieldDigits = 10;

bool TakeNode(RecordReader& in, int16_t& node) {
  int64_t v = 0;
  // The range is checked before the narrowing cast: 40000 is refused here, where the cast would
  // turn it into -25536.
  if (!in.TakeNumber(' ', v, kFieldDigits, Sign::kSigned) || v < INT16_MIN || v > INT16_MAX) {
    return false;
  }
  node = static_cast<int16_t>(v);
  return true;
}

bool TakeEntry(RecordReader& in, bool due, JournalEntry& e) {
  uint32_t crc = 0;
  // The size must be known to reach 190 before it is used to count the text, or the count would be
  // negative. A size of 250 means 60 bytes of text.
  if (!TakeNode(in, e.node) || !in.TakeNumber(' ', e.size, kFieldDigits) ||
      e.size < kMsgHeaderSize || !in.TakeCrc(' ', crc) || !in.TakeSized(e.path) ||
      !in.TakeBytes(e.size - kMsgHeaderSize, e.text)) {
    return false;
  }
  e.header_crc = crc;
  e.due = due;
  return true;
}

// `low` is 1 for the earlier form, which must name a packet, and 0 for the present one, where 0
// stands for none.
bool TakePacket(RecordReader& in, int low, int& packet) {
  int64_t v = 0;
  if (!in.TakeWord("PACKET ") || !in.TakeNumberIn('\n', low, kInboundPacketNames, v)) {
    return false;
  }
  packet = static_cast<int>(v);
  return true;
}

bool TakeSizeAndCrc(RecordReader& in, int64_t& size, uint32_t& crc) {
  return in.TakeNumber(' ', size) && in.TakeCrc(' ', crc);
}

// The inbound part: TAKEN and ASIDE entries, then KEPT and RING.
bool TakeInbound(RecordReader& in, Journal& journal) {
  for (;;) {
    const bool taken = in.TakeWord("TAKEN ");
    if (!taken && !in.TakeWord("ASIDE ")) break;
    JournalTaken& t = journal.taken.emplace_back();
    if (!TakeSizeAndCrc(in, t.size, t.crc) || !in.TakeSized(t.path)) return false;
    // For TAKEN the field stays empty, and EncodeJournalTaken later picks the entry's word by
    // that.
    if (!taken && !in.TakeSized(t.aside)) return false;
  }
  // KEPT and RING are each tried once, in this order. A second KEPT, or one after RING, is left
  // unread, and the PACKET line expected next then fails.
  if (in.TakeWord("KEPT ")) {
    JournalKept& k = journal.kept.emplace();
    if (!TakeSizeAndCrc(in, k.size, k.crc) || !in.TakeSized(k.temp) || !in.TakeSized(k.path)) {
      return false;
    }
  }
  if (in.TakeWord("RING ")) {
    JournalRing& r = journal.ring.emplace();
    int64_t length = 0;
    if (!TakeSizeAndCrc(in, r.size_before, r.crc_before) || !in.TakeNumber('\n', length) ||
        !in.TakeBytes(length, r.block)) {
      return false;
    }
  }
  return true;
}

// Encoder and decoder both count with this, so the END line agrees. Two stamps, one taken file and
// a ring without a kept packet make 2 + 1 + 0 + 1 = 4.
size_t EntryCount(const Journal& journal) {
  return journal.entries.size() + journal.taken.size() + (journal.kept ? 1 : 0) +
         (journal.ring ? 1 : 0);
}

bool DecodeEarlierJournal(RecordReader& in, Journal& journal) {
  if (!in.TakeWord(kEarlierTitle) || !TakePacket(in, 1, journal.packet)) return false;
  while (in.TakeWord("STAMP ")) {
    JournalEntry e;
    if (!TakeNode(in, e.node) || !in.TakeSized(e.path)) return false;
    e.earlier = true;
    journal.entries.push_back(std::move(e));
  }
  return in.TakeEndWithoutCrc(journal.entries.size()) && in.AtEnd();
}

bool DecodeJournalOfNow(RecordReader& in, Journal& journal) {
  if (!in.TakeWord(kTitle)) return false;
  for (;;) {
    const bool stamp = in.TakeWord("STAMP ");
    if (!stamp && !in.TakeWord("DUE ")) break;
    journal.entries.emplace_back();
    if (!TakeEntry(in, !stamp, journal.entries.back())) return false;
  }
  if (!TakeInbound(in, journal) || !TakePacket(in, 0, journal.packet)) return false;
  // Without a packet there is nothing that a stamp could wait for.
  for (const JournalEntry& e : journal.entries) {
    // The packet's number stands after the entries, so this can be checked only now that
    // TakePacket has read it.
    if (journal.packet == 0 && !e.due) return false;
  }
  return in.TakeEnd(EntryCount(journal)) && in.AtEnd();
}

}  // namespace

// `size` is the file's whole size, header included, so `text` must hold exactly size - 190 bytes:
// TakeEntry works out from `size` where the text ends.
void EncodeJournalEntry(std::string& out, bool due, int16_t node, int64_t size, uint32_t header_crc,
                        std::string_view dir, std::string_view name, std::string_view text) {
  out += Sprintf("%s %d %lld %lu ", due ? "DUE" : "STAMP", node, static_cast<long long>(size),
                 static_cast<unsigned long>(header_crc));
  AppendSized(out, dir, name);
  out += text;
  out += '\n';
}

void EncodeJournalTaken(std::string& out, const JournalTaken& t) {
  out += t.aside.empty() ? "TAKEN " : "ASIDE ";
  AppendNumber(out, static_cast<uint64_t>(t.size));
  out += Sprintf(" %lu ", static_cast<unsigned long>(t.crc));
  AppendSized(out, t.path);
  if (!t.aside.empty()) AppendSized(out, t.aside);
}

void EncodeJournalKept(std::string& out, const JournalKept& k) {
  out += "KEPT ";
  AppendNumber(out, static_cast<uint64_t>(k.size));
  out += Sprintf(" %lu ", static_cast<unsigned long>(k.crc));
  AppendSized(out, k.temp);
  AppendSized(out, k.path);
}

void EncodeJournalRing(std::string& out, const JournalRing& r) {
  out += "RING ";
  AppendNumber(out, static_cast<uint64_t>(r.size_before));
  out += Sprintf(" %lu ", static_cast<unsigned long>(r.crc_before));
  // The block goes out raw, so its length has to precede it: the reader finds its end by count,
  // and a newline inside it does no harm.
  AppendNumber(out, r.block.size());
  out += '\n';
  out += r.block;
  out += '\n';
}

std::string_view JournalTitle() {
  return kTitle;
}

// `written` covers the bytes before the PACKET line only. That line is already in `out` when
// AppendEnd is called, so the checksum can take it in as well.
std::string JournalTrailer(int packet, size_t count, uint32_t written) {
  std::string out = Sprintf("PACKET %d\n", packet);
  AppendEnd(out, count, written);
  return out;
}

bool DecodeJournal(std::string_view bytes, Journal& journal, size_t* stop) {
  journal = Journal();
  RecordReader in(bytes);
  // The newline that ends the earlier title tells the forms apart: the present title has a space
  // and a 2 in its place.
  const bool whole = bytes.substr(0, kEarlierTitle.size()) == kEarlierTitle
                         ? DecodeEarlierJournal(in, journal)
                         : DecodeJournalOfNow(in, journal);
  if (!whole && stop) *stop = in.offset();
  return whole;
}

std::string EncodeJournal(const Journal& journal) {
  std::string out(kTitle);
  for (const JournalEntry& e : journal.entries) {
    EncodeJournalEntry(out, e.due, e.node, e.size, e.header_crc, "", e.path, e.text);
  }
  for (const JournalTaken& t : journal.taken) EncodeJournalTaken(out, t);
  if (journal.kept) EncodeJournalKept(out, *journal.kept);
  if (journal.ring) EncodeJournalRing(out, *journal.ring);
  return out + JournalTrailer(journal.packet, EntryCount(journal), Crc32(out.data(), out.size()));
}

}  // namespace zantor
