/*
 * Reads and writes the lines of a record. The reader holds a view of what is left and shortens it
 * from the front, so its caller must keep the bytes alive. Steps made of several takes save the
 * view and put it back on failure, which lets a caller try another form at the same place. The
 * Append functions write what the matching takes accept.
 */
#include "formats/record_framing.h"

#include <charconv>

#include "formats/checksum.h"

namespace zantor {

bool RecordReader::TakeWord(std::string_view word) {
  if (in_.substr(0, word.size()) != word) return false;
  in_.remove_prefix(word.size());
  return true;
}

bool RecordReader::TakeNumber(char end, int64_t& value, size_t max_digits, Sign sign) {
  // The cap keeps `v` from overflowing; a longer run of digits leaves a digit where `end` must be
  // and fails.
  if (max_digits > kRecordNumberDigits) max_digits = kRecordNumberDigits;
  size_t i = 0;
  const bool negative = sign == Sign::kSigned && !in_.empty() && in_[0] == '-';
  if (negative) ++i;
  const size_t first = i;
  int64_t v = 0;
  while (i < in_.size() && in_[i] >= '0' && in_[i] <= '9' && i - first < max_digits) {
    v = v * 10 + (in_[i++] - '0');
  }
  // With `end` a space, "42 " gives 42 and moves 3 bytes; "-" alone has no digit and fails.
  if (i == first || i >= in_.size() || in_[i] != end) return false;
  value = negative ? -v : v;
  in_.remove_prefix(i + 1);
  return true;
}

bool RecordReader::TakeNumberIn(char end, int64_t low, int64_t high, int64_t& value, Sign sign) {
  // TakeNumber has already moved on when the range check fails.
  const std::string_view before = in_;
  int64_t v = 0;
  if (!TakeNumber(end, v, kRecordNumberDigits, sign) || v < low || v > high) {
    in_ = before;
    return false;
  }
  value = v;
  return true;
}

bool RecordReader::TakeCrc(char end, uint32_t& crc) {
  int64_t v = 0;
  if (!TakeNumberIn(end, 0, UINT32_MAX, v)) return false;
  crc = static_cast<uint32_t>(v);
  return true;
}

bool RecordReader::TakeBytes(int64_t n, std::string& out) {
  // `n` equal to the size left also fails, as no byte remains for the "\n".
  if (n < 0 || static_cast<uint64_t>(n) >= in_.size() || in_[static_cast<size_t>(n)] != '\n') {
    return false;
  }
  out.assign(in_.substr(0, static_cast<size_t>(n)));
  in_.remove_prefix(static_cast<size_t>(n) + 1);
  return true;
}

bool RecordReader::TakeSized(std::string& out) {
  const std::string_view before = in_;
  int64_t length = 0;
  if (!TakeNumber(' ', length) || length < 1 || !TakeBytes(length, out)) {
    in_ = before;
    return false;
  }
  return true;
}

bool RecordReader::TakeEnd(size_t entries) {
  const std::string_view before = in_;
  // Computed before any take, while offset() still ends at the END line; stepping back by it
  // reaches the record's first byte.
  const uint32_t crc = Crc32(in_.data() - offset(), offset());
  int64_t count = 0;
  uint32_t recorded = 0;
  if (!TakeWord("END ") || !TakeNumber(' ', count) || static_cast<uint64_t>(count) != entries ||
      !TakeCrc('\n', recorded) || recorded != crc) {
    in_ = before;
    return false;
  }
  return true;
}

bool RecordReader::TakeEndWithoutCrc(size_t entries) {
  const std::string_view before = in_;
  int64_t count = 0;
  if (!TakeWord("END ") || !TakeNumber('\n', count) || static_cast<uint64_t>(count) != entries) {
    in_ = before;
    return false;
  }
  return true;
}

void AppendSized(std::string& out, std::string_view bytes) {
  AppendSized(out, bytes, {});
}

void AppendNumber(std::string& out, uint64_t value) {
  // The largest 64-bit value has 20 digits, so to_chars has room.
  char digits[24];
  const std::to_chars_result end = std::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, end.ptr);
}

void AppendSized(std::string& out, std::string_view first, std::string_view second) {
  AppendNumber(out, first.size() + second.size());
  out += ' ';
  out += first;
  out += second;
  out += '\n';
}

void AppendEnd(std::string& out, size_t entries, uint32_t written) {
  // Taken before "END " is added. `out` must hold only bytes not yet counted in `written`.
  const uint32_t crc = Crc32(out.data(), out.size(), written);
  out += "END ";
  AppendNumber(out, entries);
  out += ' ';
  AppendNumber(out, crc);
  out += '\n';
}

}  // namespace zantor
