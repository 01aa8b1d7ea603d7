/*
 * Turns the import's journal entries into text and back. The text is a title line, the entries, a
 * PACKET line and an END line with the number of entries. Paths and message texts are stored by
 * length, so they may hold line ends or NULs without escaping. The decoders move one view past the
 * pieces in the order they were written; a piece that does not fit fails the whole decode, and the
 * journal may then be partly filled.
 */
#include "import/journal.h"

#include <cstdio>

#include "formats/msg_header.h"
#include "formats/text.h"

namespace zantor {

namespace {

constexpr std::string_view kTitle = "ZANTOR IMPORT JOURNAL 2\n";
// The line end right after JOURNAL keeps this title from matching the start of the newer one,
// which has a space there.
constexpr std::string_view kEarlierTitle = "ZANTOR IMPORT JOURNAL\n";

// A decimal number of at most `max_digits` digits with an optional "-",
// followed by `end`; moves `in` past both.
bool TakeNumber(std::string_view& in, char end, int64_t& value, size_t max_digits = 10) {
  size_t i = 0;
  const bool negative = i < in.size() && in[i] == '-';
  if (negative) ++i;
  const size_t first = i;
  int64_t v = 0;
  while (i < in.size() && in[i] >= '0' && in[i] <= '9' && i - first < max_digits) {
    v = v * 10 + (in[i++] - '0');
  }
  // A number that is too long fails instead of being cut: with a limit of 10, an eleventh digit
  // stands where `end` must be. On failure `in` and `value` are unchanged.
  if (i == first || i >= in.size() || in[i] != end) return false;
  value = negative ? -v : v;
  in.remove_prefix(i + 1);
  return true;
}

bool TakeWord(std::string_view& in, std::string_view word) {
  if (in.substr(0, word.size()) != word) return false;
  in.remove_prefix(word.size());
  return true;
}

// `n` bytes and the "\n" after them.
bool TakeBytes(std::string_view& in, int64_t n, std::string& out) {
  // As n must be below the size left, the byte at n exists and can be tested.
  if (n < 0 || static_cast<uint64_t>(n) >= in.size() || in[static_cast<size_t>(n)] != '\n') {
    return false;
  }
  out.assign(in.substr(0, static_cast<size_t>(n)));
  in.remove_prefix(static_cast<size_t>(n) + 1);
  return true;
}

// Reads what follows the STAMP or DUE word. The text's length is the file size less the header, so
// a smaller size is refused before the subtraction, and a file of the header alone gives an empty
// text.
bool TakeEntry(std::string_view& in, bool due, JournalEntry& e) {
  int64_t node = 0, crc = 0, length = 0;
  if (!TakeNumber(in, ' ', node) || node < INT16_MIN || node > INT16_MAX ||
      !TakeNumber(in, ' ', e.size) || e.size < kMsgHeaderSize || !TakeNumber(in, ' ', crc) ||
      crc < 0 || crc > UINT32_MAX || !TakeNumber(in, ' ', length) || length < 1 ||
      !TakeBytes(in, length, e.path) || !TakeBytes(in, e.size - kMsgHeaderSize, e.text)) {
    return false;
  }
  e.node = static_cast<int16_t>(node);
  e.header_crc = static_cast<uint32_t>(crc);
  e.due = due;
  return true;
}

// The earlier layout names the packet first, and its records carry only node and path; `earlier`
// marks such entries.
bool DecodeEarlierJournal(std::string_view in, Journal& journal) {
  int64_t value = 0;
  if (!TakeWord(in, kEarlierTitle) || !TakeWord(in, "PACKET ") || !TakeNumber(in, '\n', value) ||
      value < 1 || value > 10) {
    return false;
  }
  journal.packet = static_cast<int>(value);
  while (TakeWord(in, "STAMP ")) {
    JournalEntry e;
    int64_t node = 0, length = 0;
    if (!TakeNumber(in, ' ', node) || node < INT16_MIN || node > INT16_MAX ||
        !TakeNumber(in, ' ', length) || length < 1 || !TakeBytes(in, length, e.path)) {
      return false;
    }
    e.node = static_cast<int16_t>(node);
    e.earlier = true;
    journal.entries.push_back(std::move(e));
  }
  return TakeWord(in, "END ") && TakeNumber(in, '\n', value, 18) &&
         static_cast<uint64_t>(value) == journal.entries.size() && in.empty();
}

}  // namespace

// `text` must be exactly `size` less the header long, or the decoder loses its place. Directory
// and name are counted as one path: lengths 6 and 5 give 11.
void EncodeJournalEntry(std::string& out, bool due, int16_t node, int64_t size, uint32_t header_crc,
                        std::string_view dir, std::string_view name, std::string_view text) {
  char head[96];
  const int n = std::snprintf(head, sizeof head, "%s %d %lld %lu %zu ", due ? "DUE" : "STAMP", node,
                              static_cast<long long>(size), static_cast<unsigned long>(header_crc),
                              dir.size() + name.size());
  out.append(head, static_cast<size_t>(n));
  out += dir;
  out += name;
  out += '\n';
  out += text;
  out += '\n';
}

std::string_view JournalTitle() {
  return kTitle;
}

std::string JournalTrailer(int packet, size_t count) {
  return Sprintf("PACKET %d\nEND %zu\n", packet, count);
}

bool DecodeJournal(std::string_view in, Journal& journal) {
  journal = Journal();
  if (in.substr(0, kEarlierTitle.size()) == kEarlierTitle) return DecodeEarlierJournal(in, journal);
  if (!TakeWord(in, kTitle)) return false;
  for (;;) {
    const bool stamp = TakeWord(in, "STAMP ");
    if (!stamp && !TakeWord(in, "DUE ")) break;
    journal.entries.emplace_back();
    if (!TakeEntry(in, !stamp, journal.entries.back())) return false;
  }
  int64_t value = 0;
  if (!TakeWord(in, "PACKET ") || !TakeNumber(in, '\n', value) || value < 0 || value > 10) {
    return false;
  }
  journal.packet = static_cast<int>(value);
  // Without a packet there is nothing that a stamp could wait for.
  for (const JournalEntry& e : journal.entries) {
    if (journal.packet == 0 && !e.due) return false;
  }
  // The count and the empty rest catch a journal cut short or continued past its end. A number of
  // 18 digits still fits int64_t.
  return TakeWord(in, "END ") && TakeNumber(in, '\n', value, 18) &&
         static_cast<uint64_t>(value) == journal.entries.size() && in.empty();
}

std::string EncodeJournal(const Journal& journal) {
  std::string out(kTitle);
  for (const JournalEntry& e : journal.entries) {
    EncodeJournalEntry(out, e.due, e.node, e.size, e.header_crc, "", e.path, e.text);
  }
  return out + JournalTrailer(journal.packet, journal.entries.size());
}

}  // namespace zantor
