/*
 * Turns an export intent into bytes and back, and tells whether a file's bytes are those an entry
 * describes. The Append functions build a record in pieces, which must come as head, entries, end;
 * EncodeIntent calls them so on one string. DecodeIntent reads the same fields in the same order
 * through a RecordReader, so a change of layout has to be made on both sides.
 */
#include "formats/intent_record.h"

#include "formats/checksum.h"
#include "formats/record_framing.h"
#include "formats/text.h"

namespace zantor {

namespace {

constexpr std::string_view kTitle = "ZANTOR EXPORT INTENT 2\n";
constexpr std::string_view kEarlierTitle = "ZANTOR EXPORT INTENT 1\n";

bool TakeEntry(RecordReader& in, IntentEntry& e) {
  return in.TakeNumber(' ', e.offset) && in.TakeCrc(' ', e.header_crc) &&
         in.TakeCrc(' ', e.text_crc) && in.TakeNumber(' ', e.size) && in.TakeCrc('\n', e.crc) &&
         in.TakeSized(e.temp) && in.TakeSized(e.name);
}

bool DecodeWhole(RecordReader& in, IntentRecord& record) {
  if (!in.TakeWord(kTitle) || !in.TakeWord("PACKET ") || !in.TakeSized(record.packet)) {
    return false;
  }
  while (in.TakeWord("FILE ")) {
    IntentEntry e;
    if (!TakeEntry(in, e)) return false;
    record.entries.push_back(std::move(e));
  }
  return in.TakeEnd(record.entries.size()) && in.AtEnd();
}

}  // namespace

bool IsFileWritten(const IntentEntry& e, std::string_view start) {
  // The size is compared first, so a file of another length is refused without a checksum being
  // computed.
  return static_cast<int64_t>(start.size()) == e.size && Crc32(start.data(), start.size()) == e.crc;
}

bool IsEarlierIntent(std::string_view bytes) {
  // substr stops at the end of the input, so bytes shorter than the title simply compare unequal.
  return bytes.substr(0, kEarlierTitle.size()) == kEarlierTitle;
}

void AppendIntentHead(std::string& out, std::string_view packet) {
  out += kTitle;
  out += "PACKET ";
  AppendSized(out, packet);
}

void AppendIntentEntry(std::string& out, const IntentEntry& e) {
  // By hand, not formatted: a batch's record has an entry for each of
  // thousands of files. Offsets and sizes are never negative.
  out += "FILE ";
  AppendNumber(out, static_cast<uint64_t>(e.offset));
  out += ' ';
  AppendNumber(out, e.header_crc);
  out += ' ';
  AppendNumber(out, e.text_crc);
  out += ' ';
  AppendNumber(out, static_cast<uint64_t>(e.size));
  out += ' ';
  AppendNumber(out, e.crc);
  out += '\n';
  AppendSized(out, e.temp);
  AppendSized(out, e.name);
}

void AppendIntentEnd(std::string& out, size_t entries, uint32_t written) {
  AppendEnd(out, entries, written);
}

std::string EncodeIntent(const IntentRecord& record) {
  std::string out;
  AppendIntentHead(out, record.packet);
  for (const IntentEntry& e : record.entries) AppendIntentEntry(out, e);
  // 0 is the CRC-32 of no bytes: the whole record is still in `out`, and no piece was written out
  // earlier.
  AppendIntentEnd(out, record.entries.size(), 0);
  return out;
}

bool DecodeIntent(std::string_view bytes, IntentRecord& record, size_t* stop) {
  record = IntentRecord();
  RecordReader in(bytes);
  // On failure the entries read so far stay in `record`, so a caller must go by the result.
  const bool whole = DecodeWhole(in, record);
  if (!whole && stop) *stop = in.offset();
  return whole;
}

}  // namespace zantor
