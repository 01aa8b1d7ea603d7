// Helpers for showing the bytes of the gateway's files: exact texts for
// JSON, escaped texts and lines for the listing, local dates, break lines.
#include <cinttypes>

#include "formats/text.h"
#include "platform/platform.h"
#include "tools/dump/dump.h"

namespace zantor::dump {

// Each byte becomes the character of the same number in UTF-8, so arbitrary bytes make a valid
// JSON string and none are lost: 0xE9 becomes 0xC3 0xA9.
std::string Latin1(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (const char byte : bytes) {
    const auto c = static_cast<unsigned char>(byte);
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

// Only undoes Latin1: every character there is below 256, so it takes at
// most two bytes.
std::string FromLatin1(const std::string& utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(utf8[i]);
    // The low two bits of the lead byte are bits 6 and 7 of the original: 0xC3 0xA9 gives (3 << 6)
    // | 0x29 = 0xE9. A lead byte at the very end has no partner and is copied as it is.
    if (c >= 0xC0 && i + 1 < utf8.size()) {
      const unsigned char d = static_cast<unsigned char>(utf8[++i]);
      out.push_back(static_cast<char>(((c & 0x03) << 6) | (d & 0x3F)));
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

std::string Shown(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (const char byte : bytes) {
    const auto c = static_cast<unsigned char>(byte);
    if (c < 0x20) {
      out.push_back('^');
      // Adding 0x40 gives the letter of the control key: 0x01 shows as ^A, 0x1B as ^[.
      out.push_back(static_cast<char>(c + 0x40));
    } else if (c == 0x7F) {
      out += "^?";
    } else if (c >= 0x80) {
      out += Sprintf("\\x%02X", c);
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

// The lines are views into `bytes`, which must outlive them. CR, LF and CR LF each end one line,
// so two LFs in a row give two empty lines.
std::vector<std::string_view> Lines(std::string_view bytes) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  size_t i = 0;
  while (i < bytes.size()) {
    const char c = bytes[i];
    if (c != '\r' && c != '\n') {
      ++i;
      continue;
    }
    lines.push_back(bytes.substr(start, i - start));
    i += (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ? 2 : 1;
    start = i;
  }
  // A last line without an end still counts, but an end at the very end of the data adds no empty
  // line after it.
  if (start < bytes.size()) lines.push_back(bytes.substr(start));
  return lines;
}

std::string LocalText(Platform& sys, int64_t seconds) {
  static const char* const kDays[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  const CalendarTime c = sys.LocalTime(seconds);
  // Guards the table against a weekday outside 0 to 6.
  const char* day = c.weekday >= 0 && c.weekday < 7 ? kDays[c.weekday] : "???";
  return Sprintf("%s %04d-%02d-%02d %02d:%02d:%02d", day, c.year, c.month, c.day, c.hour, c.minute,
                 c.second);
}

// Callers add their own base first, so that `offset` counts from the start of the file. BreakLine
// reads both keys.
Json Break(uint64_t offset, const std::string& reason) {
  Json e;
  e["offset"] = offset;
  e["reason"] = reason;
  return e;
}

std::string BreakLine(const Json& error, const char* indent) {
  return Sprintf("%s*** breaks at offset %" PRIu64 ": %s\n", indent,
                 error["offset"].get<uint64_t>(), error["reason"].get<std::string>().c_str());
}

}  // namespace zantor::dump
