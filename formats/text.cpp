/*
 * Formats text into strings, converts ASCII letters to upper case and reads 16-bit numbers. Both
 * printf forms share one helper that first tries the string's present capacity and formats a
 * second time only when the result is longer.
 */
#include "formats/text.h"

#include <cstdarg>
#include <cstdio>

namespace zantor {

namespace {

void VSprintfInto(std::string& out, const char* fmt, va_list args) {
  va_list again;
  // The first vsnprintf uses up `args`, so a second pass needs its own copy, taken beforehand.
  va_copy(again, args);
  out.resize(out.capacity());
  // The extra 1 is for the terminating NUL, which lands on the string's own terminator.
  const int n = std::vsnprintf(out.data(), out.size() + 1, fmt, args);
  if (n < 0) {
    out.clear();
  } else if (static_cast<size_t>(n) > out.size()) {
    out.resize(static_cast<size_t>(n));
    std::vsnprintf(out.data(), out.size() + 1, fmt, again);
  } else {
    out.resize(static_cast<size_t>(n));
  }
  va_end(again);
}

}  // namespace

std::string Sprintf(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  std::string out;
  VSprintfInto(out, fmt, args);
  va_end(args);
  return out;
}

void SprintfInto(std::string& out, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  VSprintfInto(out, fmt, args);
  va_end(args);
}

std::string UpperAscii(std::string_view text) {
  std::string out(text);
  UpperInPlace(out);
  return out;
}

void UpperInPlace(std::string& text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
}

int16_t Number16(std::string_view text) {
  size_t i = 0;
  auto space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  while (i < text.size() && space(text[i])) ++i;
  bool negative = false;
  // Just one sign is taken, so "--5" stops at the second "-" and gives 0.
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // Modular arithmetic in 16 bits gives the low 16 bits of any value.
  uint16_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    // "70000" wraps to 70000 - 65536 = 4464.
    value = static_cast<uint16_t>(value * 10u + static_cast<uint16_t>(text[i] - '0'));
  }
  // Negating while unsigned keeps "-32768" exact: 0 - 32768 is 32768 again in 16 bits, which reads
  // as -32768 when signed.
  if (negative) value = static_cast<uint16_t>(0u - value);
  return static_cast<int16_t>(value);
}

}  // namespace zantor
