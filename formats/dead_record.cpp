#include "formats/dead_record.h"

#include "formats/text.h"

namespace zantor {

namespace {

constexpr std::string_view kTitle = "ZANTOR DEAD.NET APPEND 1\n";

bool TakeWord(std::string_view& in, std::string_view word) {
  if (in.substr(0, word.size()) != word) return false;
  in.remove_prefix(word.size());
  return true;
}

// Decimal digits (at most 18, so the value fits) followed by `end`.
bool TakeNumber(std::string_view& in, char end, int64_t& value) {
  size_t i = 0;
  int64_t v = 0;
  while (i < in.size() && i < 18 && in[i] >= '0' && in[i] <= '9') v = v * 10 + (in[i++] - '0');
  if (i == 0 || i >= in.size() || in[i] != end) return false;
  value = v;
  in.remove_prefix(i + 1);
  return true;
}

bool TakeCrc(std::string_view& in, char end, uint32_t& crc) {
  int64_t v = 0;
  if (!TakeNumber(in, end, v) || v > UINT32_MAX) return false;
  crc = static_cast<uint32_t>(v);
  return true;
}

// "<length> <path>\n".
bool TakePath(std::string_view& in, std::string& path) {
  int64_t length = 0;
  if (!TakeNumber(in, ' ', length) || length < 1 || static_cast<uint64_t>(length) >= in.size() ||
      in[static_cast<size_t>(length)] != '\n') {
    return false;
  }
  path.assign(in.substr(0, static_cast<size_t>(length)));
  in.remove_prefix(static_cast<size_t>(length) + 1);
  return true;
}

void AppendPath(std::string& out, const std::string& path) {
  out += Sprintf("%zu ", path.size());
  out += path;
  out += '\n';
}

bool TakeHead(std::string_view& in, DeadRecord& record) {
  return TakeWord(in, kTitle) && TakeWord(in, "PACKET ") && TakePath(in, record.packet) &&
         TakeWord(in, "DEAD ") && TakePath(in, record.dead) && TakeWord(in, "AT ") &&
         TakeNumber(in, ' ', record.at) && TakeNumber(in, ' ', record.size) &&
         TakeCrc(in, '\n', record.crc);
}

bool TakeMarks(std::string_view& in, std::vector<DeadMark>& marks) {
  while (TakeWord(in, "MARK ")) {
    DeadMark mark;
    if (!TakeNumber(in, ' ', mark.offset) || !TakeCrc(in, '\n', mark.header_crc)) return false;
    marks.push_back(mark);
  }
  int64_t count = 0;
  return TakeWord(in, "END ") && TakeNumber(in, '\n', count) &&
         static_cast<uint64_t>(count) == marks.size();
}

}  // namespace

std::string EncodeDeadRecord(const DeadRecord& record) {
  std::string out(kTitle);
  out += "PACKET ";
  AppendPath(out, record.packet);
  out += "DEAD ";
  AppendPath(out, record.dead);
  out += Sprintf("AT %lld %lld %lu\n", static_cast<long long>(record.at),
                 static_cast<long long>(record.size), static_cast<unsigned long>(record.crc));
  for (const DeadMark& mark : record.marks) {
    out += Sprintf("MARK %lld %lu\n", static_cast<long long>(mark.offset),
                   static_cast<unsigned long>(mark.header_crc));
  }
  out += Sprintf("END %zu\n", record.marks.size());
  return out;
}

bool DecodeDeadRecord(std::string_view in, DeadRecord& record) {
  record = DeadRecord();
  if (TakeHead(in, record) && TakeMarks(in, record.marks) && in.empty()) return true;
  record = DeadRecord();
  return false;
}

}  // namespace zantor
