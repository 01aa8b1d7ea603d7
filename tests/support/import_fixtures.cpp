/*
 * Takes apart the output of an import run so tests can compare it with fixed expectations. A
 * packet is cut into header and text pairs, each date is checked against the run's time or the
 * mail's own date line, and then zeroed so that two runs give equal bytes. Separate helpers build
 * a stamped message and cut the import listing out of the console output.
 */
#include "tests/support/import_fixtures.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>

#include "tests/support/support.h"

namespace zantor::test {

namespace {

uint32_t U32At(const std::string& s, size_t at) {
  uint32_t v = 0;
  // Little-endian, so it starts at the highest byte: 01 02 00 00 gives 0x0201, or 513.
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(s[at + static_cast<size_t>(i)]);
  return v;
}

// The date line of an e-mail's text ([addressee NUL] title NUL sender CR
// LF date CR LF ...) as seconds since 1970 in local time, by the C
// library; none when it is not "DD Mon YY  HH:MM:SS".
std::optional<uint32_t> MailDate(const PacketPiece& p) {
  const size_t sender = p.text.find("\r\n");
  if (sender == std::string::npos) return std::nullopt;
  const size_t end = p.text.find("\r\n", sender + 2);
  if (end == std::string::npos) return std::nullopt;
  const std::string line = p.text.substr(sender + 2, end - sender - 2);
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  struct tm t = {};
  char month[4] = {};
  // The widths keep the month within its four bytes, NUL included, and all six fields must be
  // read.
  if (std::sscanf(line.c_str(), "%2d %3s %2d %2d:%2d:%2d", &t.tm_mday, month, &t.tm_year,
                  &t.tm_hour, &t.tm_min, &t.tm_sec) != 6) {
    return std::nullopt;
  }
  t.tm_mon = -1;
  for (int m = 0; m < 12; ++m) {
    if (std::string(month) == kMonths[m]) t.tm_mon = m;
  }
  if (t.tm_mon < 0) return std::nullopt;
  // Two-digit years turn at 80: 90 stays 90 (1990), while 05 becomes 105 (2005), as tm_year counts
  // from 1900.
  if (t.tm_year < 80) t.tm_year += 100;
  // Lets mktime work out whether daylight saving applies on that date.
  t.tm_isdst = -1;
  // In the run's zone: the test's own TZ when it set one for both, else
  // the one RunZantor gives.
  const bool zone_given = std::getenv("TZ") != nullptr;
  if (!zone_given) setenv("TZ", kRunZone, 1);
  tzset();
  const time_t local = mktime(&t);
  if (!zone_given) unsetenv("TZ");
  // Run again after TZ is restored, so later local times in the test process do not keep the run's
  // zone.
  tzset();
  return static_cast<uint32_t>(local);
}

}  // namespace

bool SplitPacket(const std::string& packet, std::vector<PacketPiece>& pieces) {
  pieces.clear();
  size_t at = 0;
  while (at < packet.size()) {
    if (packet.size() - at < 24) {
      ADD_FAILURE() << "packet ends inside a header at " << at;
      return false;
    }
    const uint32_t length = U32At(packet, at + 18);
    // Compared by subtraction, which cannot wrap since 24 bytes are known to remain; a text that
    // ends exactly at the packet's end passes.
    if (packet.size() - at - 24 < length) {
      ADD_FAILURE() << "packet ends inside a text at " << at;
      return false;
    }
    pieces.push_back({packet.substr(at, 24), packet.substr(at + 24, length)});
    at += 24 + length;
  }
  return true;
}

std::string ZeroDates(const std::string& packet, uint32_t earliest, uint32_t latest) {
  std::vector<PacketPiece> pieces;
  // A packet that does not divide comes back unchanged, with the failure already recorded by
  // SplitPacket.
  if (!SplitPacket(packet, pieces)) return packet;
  std::string out;
  for (PacketPiece& p : pieces) {
    const uint32_t date = U32At(p.header, 14);
    const auto main_type = static_cast<uint8_t>(p.header[8]);
    const std::optional<uint32_t> mail_date =
        main_type == 2 || main_type == 7 ? MailDate(p) : std::nullopt;
    // Mail whose date line cannot be read falls through to the range check.
    if (mail_date) {
      EXPECT_EQ(date, *mail_date) << p.text;
    } else {
      EXPECT_GE(date, earliest);
      EXPECT_LE(date, latest);
    }
    p.header.replace(14, 4, std::string(4, '\0'));
    out += p.header + p.text;
  }
  return out;
}

std::string Stamped(const std::string& stored, int node) {
  // The stored message needs at least 190 bytes, as substr throws when it starts past the end.
  return stored.substr(0, 190) + "\x01WWIVGATE: " + std::to_string(node) + "\r\n" +
         stored.substr(190);
}

std::string ImportListing(const std::string& out) {
  const size_t start = out.find("\n\nImporting...\n");
  if (start == std::string::npos) return "";
  // Searched from the heading on, so an earlier "Total time" does not cut the listing.
  const size_t end = out.find("Total time", start);
  return out.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

}  // namespace zantor::test
