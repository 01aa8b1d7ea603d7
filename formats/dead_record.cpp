/*
 * Turns a DeadRecord into text and back. Encoding writes the title, the two paths with their
 * lengths, the numbers, the MARK lines and a counted END line. Decoding takes the same fields in
 * the same order from one RecordReader, so a change to either side needs the same change in the
 * other.
 */
#include "formats/dead_record.h"

#include "formats/record_framing.h"
#include "formats/text.h"

namespace zantor {

namespace {

constexpr std::string_view kTitle = "ZANTOR DEAD.NET APPEND 1\n";

bool TakeHead(RecordReader& in, DeadRecord& record) {
  return in.TakeWord(kTitle) && in.TakeWord("PACKET ") && in.TakeSized(record.packet) &&
         in.TakeWord("DEAD ") && in.TakeSized(record.dead) && in.TakeWord("AT ") &&
         in.TakeNumber(' ', record.at) && in.TakeNumber(' ', record.size) &&
         in.TakeCrc('\n', record.crc);
}

// Stops at the first text that is not a MARK line. The END line is then checked against the number
// of marks read, so a lost MARK line makes the record fail.
bool TakeMarks(RecordReader& in, std::vector<DeadMark>& marks) {
  while (in.TakeWord("MARK ")) {
    DeadMark mark;
    if (!in.TakeNumber(' ', mark.offset) || !in.TakeCrc('\n', mark.header_crc)) return false;
    marks.push_back(mark);
  }
  return in.TakeEnd(marks.size());
}

}  // namespace

std::string EncodeDeadRecord(const DeadRecord& record) {
  std::string out(kTitle);
  out += "PACKET ";
  AppendSized(out, record.packet);
  out += "DEAD ";
  AppendSized(out, record.dead);
  out += Sprintf("AT %lld %lld %lu\n", static_cast<long long>(record.at),
                 static_cast<long long>(record.size), static_cast<unsigned long>(record.crc));
  for (const DeadMark& mark : record.marks) {
    out += Sprintf("MARK %lld %lu\n", static_cast<long long>(mark.offset),
                   static_cast<unsigned long>(mark.header_crc));
  }
  AppendEnd(out, record.marks.size());
  return out;
}

bool DecodeDeadRecord(std::string_view bytes, DeadRecord& record) {
  record = DeadRecord();
  RecordReader in(bytes);
  if (TakeHead(in, record) && TakeMarks(in, record.marks) && in.AtEnd()) return true;
  // The failed attempt may already have filled some fields, so they are cleared again.
  record = DeadRecord();
  return false;
}

}  // namespace zantor
