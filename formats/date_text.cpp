// The DateTime text of stored messages, in local time.
#include "formats/date_text.h"

#include <vector>

#include "formats/text.h"
#include "platform/platform.h"

namespace zantor {

const char* const kMonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

std::string DateTimeText(Platform& sys, int64_t seconds) {
  const CalendarTime c = sys.LocalTime(seconds);
  const int month = c.month >= 1 && c.month <= 12 ? c.month - 1 : 0;
  // The year is the two last digits of the years since 1900, as the DOS
  // calendar gave it; kept non-negative for years before 1900.
  const int year = ((c.year - 1900) % 100 + 100) % 100;
  return Sprintf("%02d %s %02d  %02d:%02d:%02d", c.day, kMonthNames[month], year, c.hour, c.minute,
                 c.second);
}

namespace {

std::vector<std::string_view> Words(std::string_view text) {
  std::vector<std::string_view> words;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && text[i] == ' ') ++i;
    const size_t start = i;
    while (i < text.size() && text[i] != ' ') ++i;
    if (i > start) words.push_back(text.substr(start, i - start));
  }
  return words;
}

// Decimal digits only, one to four of them; -1 otherwise.
int Digits(std::string_view text) {
  if (text.empty() || text.size() > 4) return -1;
  int v = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return -1;
    v = v * 10 + (c - '0');
  }
  return v;
}

int MonthNumber(std::string_view name) {
  for (int m = 0; m < 12; ++m) {
    if (UpperAscii(name) == UpperAscii(kMonthNames[m])) return m + 1;
  }
  return 0;
}

// "HH:MM:SS", or "HH:MM" when seconds are optional.
bool ParseClock(std::string_view text, CalendarTime& out) {
  const size_t a = text.find(':');
  if (a == std::string_view::npos) return false;
  const size_t b = text.find(':', a + 1);
  out.hour = Digits(text.substr(0, a));
  out.minute = Digits(text.substr(a + 1, b == std::string_view::npos ? b : b - a - 1));
  out.second = b == std::string_view::npos ? 0 : Digits(text.substr(b + 1));
  return out.hour >= 0 && out.hour < 24 && out.minute >= 0 && out.minute < 60 && out.second >= 0 &&
         out.second < 60;
}

}  // namespace

bool ParseDateTime(std::string_view text, CalendarTime& out) {
  const size_t nul = text.find('\0');
  std::vector<std::string_view> w = Words(text.substr(0, nul));
  // SEAdog puts the weekday first.
  if (w.size() == 5 && Digits(w[0]) < 0) w.erase(w.begin());
  if (w.size() != 4) return false;
  CalendarTime c;
  c.day = Digits(w[0]);
  c.month = MonthNumber(w[1]);
  const int year = Digits(w[2]);
  if (c.day < 1 || c.day > 31 || c.month == 0 || year < 0 || !ParseClock(w[3], c)) return false;
  if (w[2].size() > 2) {
    c.year = year;
  } else {
    c.year = year < 80 ? 2000 + year : 1900 + year;
  }
  out = c;
  return true;
}

namespace {

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
int64_t DaysFromCivil(int64_t y, int m, int d) {
  y -= m <= 2 ? 1 : 0;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

}  // namespace

int UtcOffsetMinutes(Platform& sys, int64_t seconds) {
  const CalendarTime c = sys.LocalTime(seconds);
  // The local calendar read as if it were UTC, less the true instant.
  const int64_t as_utc = DaysFromCivil(c.year, c.month, c.day) * 86400 + int64_t{c.hour} * 3600 +
                         int64_t{c.minute} * 60 + c.second;
  return static_cast<int>((as_utc - seconds) / 60);
}

std::string TzutcText(Platform& sys, int64_t seconds) {
  const int offset = UtcOffsetMinutes(sys, seconds);
  const int magnitude = offset < 0 ? -offset : offset;
  return Sprintf("%s%02d%02d", offset < 0 ? "-" : "", magnitude / 60, magnitude % 60);
}

}  // namespace zantor
