// Text helpers shared by every subsystem: printf-style formatting into a
// std::string, ASCII upper case, and the one rule for numbers in texts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zantor {

// printf into a std::string (the formats are the gateway's own, fixed texts).
std::string Sprintf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// The same into `out`, which keeps its capacity from one message to the next.
void SprintfInto(std::string& out, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

// Letters a to z in upper case; every other byte unchanged.
std::string UpperAscii(std::string_view text);
void UpperInPlace(std::string& text);

// A number in a text, as everywhere in the gateway: leading white space
// skipped, an optional "+" or "-", decimal digits up to the first other
// character, 0 without digits; the value kept in its low 16 bits.
int16_t Number16(std::string_view text);

}  // namespace zantor
