// The framing the gateway's recovery records share (ZANTOR.JNL, ZANTOR.OUT,
// ZANTOR.DNT): lines of ASCII words and decimal numbers, a title line first
// and a line "END <count> <crc>" last, which proves the record whole and
// unchanged: <crc> is the CRC-32 of every byte before the END line, so a
// record cut short at any byte lacks the line, and one with any byte changed
// fails the checksum. A field that may hold any byte (a path, a message's
// text) is written with its byte count in front of it and a "\n" after it,
// so it needs no quoting.
//
//   <title>\n
//   <entries>                 each one or more lines of the record's own
//   END <count> <crc>\n       the number of entries, the checksum
//
// A record written in pieces keeps the CRC-32 of the pieces already written
// (Crc32 continues from an earlier value) and hands it to AppendEnd.
//
// RecordReader takes a record apart from the front; each Take* moves past
// what it took and returns false, leaving the reader where it was, when the
// bytes there are not that.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zantor {

// Numbers of the framing: at most 18 decimal digits, so any fits int64_t.
inline constexpr size_t kRecordNumberDigits = 18;

enum class Sign { kUnsigned, kSigned };

class RecordReader {
 public:
  explicit RecordReader(std::string_view bytes) : in_(bytes), size_(bytes.size()) {}

  // The exact bytes `word`.
  bool TakeWord(std::string_view word);
  // Decimal digits (at most `max_digits`; "-" first when kSigned) and the
  // character `end` after them.
  bool TakeNumber(char end, int64_t& value, size_t max_digits = kRecordNumberDigits,
                  Sign sign = Sign::kUnsigned);
  // TakeNumber of a value from `low` to `high`.
  bool TakeNumberIn(char end, int64_t low, int64_t high, int64_t& value,
                    Sign sign = Sign::kUnsigned);
  // A CRC-32 in decimal and `end`.
  bool TakeCrc(char end, uint32_t& crc);
  // `n` bytes of any value and the "\n" after them.
  bool TakeBytes(int64_t n, std::string& out);
  // "<length> <bytes>\n" with a length of at least 1.
  bool TakeSized(std::string& out);
  // "END <count> <crc>\n" where count is `entries` and crc the CRC-32 of
  // every byte taken before the line.
  bool TakeEnd(size_t entries);
  // "END <count>\n", the END line of a record of a form from before the
  // checksum, for a reader that still takes that form.
  bool TakeEndWithoutCrc(size_t entries);

  bool AtEnd() const { return in_.empty(); }
  std::string_view Rest() const { return in_; }
  // The bytes taken so far.
  size_t offset() const { return size_ - in_.size(); }

 private:
  std::string_view in_;
  size_t size_;
};

// `value` in decimal, as the Take* functions read numbers.
void AppendNumber(std::string& out, uint64_t value);
// "<length> <bytes>\n" for TakeSized.
void AppendSized(std::string& out, std::string_view bytes);
// The same for bytes given in two pieces (a directory and a name).
void AppendSized(std::string& out, std::string_view first, std::string_view second);
// "END <count> <crc>\n" at the end of `out`, where <crc> is the CRC-32 of
// every byte of the record before the line: `written`, the CRC-32 of the
// pieces already written out (0 for none), continued over `out`.
void AppendEnd(std::string& out, size_t entries, uint32_t written = 0);

}  // namespace zantor
