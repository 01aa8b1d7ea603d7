/*
 * Encodes the owed lines as one text record and decodes it again. EncodeOwedLines writes size,
 * CRC, packet and flow file in the order in which TakeLine reads them, so the two must change
 * together. DecodeOwedLines runs DecodeWhole over a RecordReader and reports whether everything up
 * to the end of the input fitted.
 */
#include "formats/flow_record.h"

#include "formats/record_framing.h"

namespace zantor {

namespace {

constexpr std::string_view kTitle = "ZANTOR FLOW LINES 1\n";

bool TakeLine(RecordReader& in, OwedLine& line) {
  return in.TakeNumber(' ', line.size) && in.TakeCrc('\n', line.crc) && in.TakeSized(line.packet) &&
         in.TakeSized(line.flow_file);
}

bool DecodeWhole(RecordReader& in, std::vector<OwedLine>& lines) {
  if (!in.TakeWord(kTitle)) return false;
  while (in.TakeWord("LINE ")) {
    OwedLine line;
    if (!TakeLine(in, line)) return false;
    lines.push_back(std::move(line));
  }
  return in.TakeEnd(lines.size()) && in.AtEnd();
}

}  // namespace

std::string FlowLineText(std::string_view packet) {
  std::string text = "^";
  text += packet;
  return text;
}

std::string EncodeOwedLines(const std::vector<OwedLine>& lines) {
  std::string out(kTitle);
  for (const OwedLine& line : lines) {
    out += "LINE ";
    AppendNumber(out, static_cast<uint64_t>(line.size));
    out += ' ';
    AppendNumber(out, line.crc);
    out += '\n';
    AppendSized(out, line.packet);
    AppendSized(out, line.flow_file);
  }
  AppendEnd(out, lines.size());
  return out;
}

bool DecodeOwedLines(std::string_view bytes, std::vector<OwedLine>& lines, size_t* stop) {
  lines.clear();
  RecordReader in(bytes);
  const bool whole = DecodeWhole(in, lines);
  if (!whole && stop) *stop = in.offset();
  // Entries read before the failure are dropped, so a damaged record yields no lines at all.
  if (!whole) lines.clear();
  return whole;
}

}  // namespace zantor
