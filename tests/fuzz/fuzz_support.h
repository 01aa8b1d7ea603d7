// Shared by the fuzz targets: a broken invariant aborts with a line saying
// which, so libFuzzer keeps the input as a finding; and a reader of WWIV
// packets laid out here on its own, so a target checks the gateway's output
// without trusting the gateway's own reader.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "tests/doubles/memory_platform.h"

namespace zantor::fuzz {

[[noreturn]] inline void Broken(const char* what, const std::string& detail) {
  std::fprintf(stderr, "invariant broken: %s\n%s\n", what, detail.c_str());
  std::abort();
}

#define FUZZ_CHECK(cond, detail)                        \
  do {                                                  \
    if (!(cond)) ::zantor::fuzz::Broken(#cond, detail); \
  } while (0)

// The one platform of a target, reset for every input: each input starts
// from an empty file system, as on a new platform, without the cost of
// building one. The C library's zone is set once to the platform's own, so
// that the platform's time conversions find it loaded and read no zone
// file for each of them.
inline MemoryPlatform& FreshPlatform() {
  static MemoryPlatform* const kPlatform = [] {
    setenv("TZ", kDefaultTimeZone, 1);
    tzset();
    return new MemoryPlatform;
  }();
  kPlatform->Reset();
  return *kPlatform;
}

inline uint32_t Le32(const std::string& b, size_t at) {
  return static_cast<uint32_t>(static_cast<uint8_t>(b[at])) |
         static_cast<uint32_t>(static_cast<uint8_t>(b[at + 1])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(b[at + 2])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(b[at + 3])) << 24;
}

// The number of messages in a packet the gateway wrote (24-byte header,
// `length` at offset 18, no node list), or -1 when the bytes do not divide
// into whole messages.
inline long WholeMessages(const std::string& packet) {
  long count = 0;
  size_t at = 0;
  while (at < packet.size()) {
    if (packet.size() - at < 24) return -1;
    const uint64_t length = Le32(packet, at + 18);
    if (packet.size() - at - 24 < length) return -1;
    at += 24 + length;
    ++count;
  }
  return count;
}

}  // namespace zantor::fuzz
