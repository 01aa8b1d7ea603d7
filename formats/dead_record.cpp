/*
 * Turns DeadRecord and DeadCut into labelled text and back. Encoding appends a title, the fields
 * in a set order and an END line through the framing helpers; decoding chains the matching Take
 * calls with &&, so the first field that does not fit ends the read. The two directions must
 * therefore change together, down to the separator after each number. A decoder fills the caller's
 * struct as it goes and resets it when the read fails.
 */
#include "formats/dead_record.h"

#include "formats/record_framing.h"

namespace zantor {

namespace {

constexpr std::string_view kTitle = "ZANTOR DEAD.NET APPEND 2\n";
constexpr std::string_view kEarlierTitle = "ZANTOR DEAD.NET APPEND 1\n";
constexpr std::string_view kCutTitle = "ZANTOR DEAD.NET CUT 1\n";

// Both append forms share these lines, so a change here also changes what is accepted of the
// earlier form.
bool TakeHead(RecordReader& in, DeadRecord& record) {
  return in.TakeWord("PACKET ") && in.TakeSized(record.packet) && in.TakeWord("DEAD ") &&
         in.TakeSized(record.dead) && in.TakeWord("AT ") && in.TakeNumber(' ', record.at) &&
         in.TakeNumber(' ', record.size) && in.TakeCrc('\n', record.crc);
}

bool TakeCopies(RecordReader& in, std::vector<DeadCopy>& copies) {
  // The first line that is not a COPY line ends the loop and has to be the END line for the number
  // of copies read; a COPY line broken partway fails the whole record.
  while (in.TakeWord("COPY ")) {
    DeadCopy copy;
    if (!in.TakeNumber(' ', copy.offset) || !in.TakeCrc(' ', copy.header_crc) ||
        !in.TakeNumber(' ', copy.size) || !in.TakeCrc('\n', copy.crc)) {
      return false;
    }
    copies.push_back(copy);
  }
  return in.TakeEnd(copies.size());
}

// The earlier form's MARK lines, its END line with or without a checksum.
bool TakeMarks(RecordReader& in, std::vector<DeadCopy>& copies) {
  while (in.TakeWord("MARK ")) {
    DeadCopy copy;
    if (!in.TakeNumber(' ', copy.offset) || !in.TakeCrc('\n', copy.header_crc)) return false;
    // A MARK line carries no checksum of the copy, so crc keeps its 0 here, which must not be
    // compared with real bytes.
    copies.push_back(copy);
  }
  return in.TakeEnd(copies.size()) || in.TakeEndWithoutCrc(copies.size());
}

bool TakeRecord(RecordReader& in, DeadRecord& record) {
  if (in.TakeWord(kTitle)) return TakeHead(in, record) && TakeCopies(in, record.copies);
  return in.TakeWord(kEarlierTitle) && TakeHead(in, record) && TakeMarks(in, record.copies);
}

}  // namespace

std::string EncodeDeadRecord(const DeadRecord& record) {
  std::string out(kTitle);
  out += "PACKET ";
  AppendSized(out, record.packet);
  out += "DEAD ";
  AppendSized(out, record.dead);
  out += "AT ";
  AppendNumber(out, static_cast<uint64_t>(record.at));
  out += ' ';
  AppendNumber(out, static_cast<uint64_t>(record.size));
  out += ' ';
  AppendNumber(out, record.crc);
  out += '\n';
  for (const DeadCopy& copy : record.copies) {
    out += "COPY ";
    // The casts need values of zero or more: a copy whose size is still -1 would be written as
    // 18446744073709551615.
    AppendNumber(out, static_cast<uint64_t>(copy.offset));
    out += ' ';
    AppendNumber(out, copy.header_crc);
    out += ' ';
    AppendNumber(out, static_cast<uint64_t>(copy.size));
    out += ' ';
    AppendNumber(out, copy.crc);
    out += '\n';
  }
  AppendEnd(out, record.copies.size());
  return out;
}

std::string EncodeDeadCut(const DeadCut& cut) {
  std::string out(kCutTitle);
  out += "DEAD ";
  AppendSized(out, cut.dead);
  out += "AT ";
  AppendNumber(out, static_cast<uint64_t>(cut.at));
  out += ' ';
  AppendNumber(out, static_cast<uint64_t>(cut.size_then));
  out += ' ';
  AppendNumber(out, cut.leftover_crc);
  out += "\nTAIL ";
  // The tail is another program's bytes and may hold newlines or text like a field label, so its
  // length goes before it.
  AppendSized(out, cut.tail);
  AppendEnd(out, 1);
  return out;
}

bool DecodeDeadRecord(std::string_view bytes, DeadRecord& record) {
  record = DeadRecord();
  RecordReader in(bytes);
  // Bytes left over after a good END line fail the record too.
  if (TakeRecord(in, record) && in.AtEnd()) return true;
  record = DeadRecord();
  return false;
}

bool DecodeDeadCut(std::string_view bytes, DeadCut& cut) {
  cut = DeadCut();
  RecordReader in(bytes);
  if (in.TakeWord(kCutTitle) && in.TakeWord("DEAD ") && in.TakeSized(cut.dead) &&
      in.TakeWord("AT ") && in.TakeNumber(' ', cut.at) && in.TakeNumber(' ', cut.size_then) &&
      in.TakeCrc('\n', cut.leftover_crc) && in.TakeWord("TAIL ") && in.TakeSized(cut.tail) &&
      in.TakeEnd(1) && in.AtEnd()) {
    return true;
  }
  cut = DeadCut();
  return false;
}

}  // namespace zantor
