// Shared by the fuzz targets: a broken invariant aborts with a line saying
// which, so libFuzzer keeps the input as a finding; and a reader of WWIV
// packets laid out here on its own, so a target checks the gateway's output
// without trusting the gateway's own reader.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace zantor::fuzz {

[[noreturn]] inline void Broken(const char* what, const std::string& detail) {
  std::fprintf(stderr, "invariant broken: %s\n%s\n", what, detail.c_str());
  std::abort();
}

#define FUZZ_CHECK(cond, detail)                        \
  do {                                                  \
    if (!(cond)) ::zantor::fuzz::Broken(#cond, detail); \
  } while (0)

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
