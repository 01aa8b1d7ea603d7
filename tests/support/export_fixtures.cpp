#include "tests/support/export_fixtures.h"

#include <gtest/gtest.h>

#include <ctime>

namespace zantor::test {

namespace {

constexpr size_t kSerialDigits = 8;

// Where the serial of a file's MSGID line begins (after the address and its
// blank), npos without one.
size_t SerialAt(const std::string& bytes) {
  const size_t line = bytes.find("\x01MSGID: ");
  if (line == std::string::npos) return line;
  const size_t blank = bytes.find(' ', line + 8);
  return blank == std::string::npos ? blank : blank + 1;
}

// The date arrived of a stored message's header as seconds since 1970 in
// local time, -1 when there is none.
int64_t Arrived(const std::string& bytes) {
  const auto u16 = [&](size_t at) {
    return static_cast<unsigned>(static_cast<uint8_t>(bytes[at])) |
           static_cast<unsigned>(static_cast<uint8_t>(bytes[at + 1])) << 8;
  };
  const unsigned date = u16(180), time = u16(182);
  if (date == 0) return -1;
  struct tm tm {};
  tm.tm_year = static_cast<int>(80 + (date >> 9));
  tm.tm_mon = static_cast<int>((date >> 5 & 0x0F) - 1);
  tm.tm_mday = static_cast<int>(date & 0x1F);
  tm.tm_hour = static_cast<int>(time >> 11);
  tm.tm_min = static_cast<int>(time >> 5 & 0x3F);
  tm.tm_sec = static_cast<int>((time & 0x1F) * 2);
  tm.tm_isdst = -1;
  return static_cast<int64_t>(mktime(&tm));
}

}  // namespace

uint32_t ExportedSerial(const std::string& bytes) {
  const size_t at = SerialAt(bytes);
  if (at == std::string::npos) return 0;
  return static_cast<uint32_t>(std::stoul(bytes.substr(at, kSerialDigits), nullptr, 16));
}

std::string MaskSerial(std::string text) {
  const size_t at = SerialAt(text);
  if (at != std::string::npos && at + kSerialDigits <= text.size()) {
    text.replace(at, kSerialDigits, std::string(kSerialDigits, '#'));
  }
  return text;
}

std::string ExportedForm(std::string bytes) {
  if (bytes.size() < 190) return bytes;
  bytes.replace(180, 4, std::string(4, '\0'));
  return MaskSerial(std::move(bytes));
}

std::string ReadExported(const std::string& path) {
  std::string bytes = ReadFile(path);
  if (bytes.size() < 190) return bytes;
  // The test's zone is the run's (TZ as RunZantor sets it, or as the test set
  // it for both).
  const int64_t arrived = Arrived(bytes);
  const int64_t now = static_cast<int64_t>(::time(nullptr));
  EXPECT_LT(std::llabs(arrived - now), 86400) << path << ": date arrived";
  const size_t at = SerialAt(bytes);
  if (at != std::string::npos) {
    const std::string serial = bytes.substr(at, kSerialDigits);
    EXPECT_EQ(serial.size(), kSerialDigits) << path;
    EXPECT_EQ(serial.find_first_not_of("0123456789abcdef"), std::string::npos) << path;
  }
  return ExportedForm(bytes);
}

}  // namespace zantor::test
