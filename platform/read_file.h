// Reading an open file whole (or its first bytes) into memory: the one loop
// for the files the gateway takes in at once (stored messages, the journal,
// any file zantor-dump shows).
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>

#include "platform/platform.h"

namespace zantor {

inline constexpr int64_t kNoReadLimit = std::numeric_limits<int64_t>::max();

// Reads from the file's position to its end, or at most `limit` bytes,
// into `out` (a std::string or a std::vector of bytes), which then holds
// just those bytes and keeps its capacity. `size_hint`, the size the file
// is expected to have, lets a file be read in one call. False on a read
// error. A File reads short only at the end of the file.
template <class Bytes>
bool ReadFile(File& file, Bytes& out, int64_t size_hint = 0, int64_t limit = kNoReadLimit) {
  const int64_t first = std::min(limit, std::max<int64_t>(size_hint, 0) + 4096);
  out.resize(static_cast<size_t>(first));
  size_t got = 0;
  for (;;) {
    if (got == out.size()) {
      if (static_cast<int64_t>(got) >= limit) break;
      out.resize(static_cast<size_t>(std::min(limit, static_cast<int64_t>(got) * 2)));
    }
    const size_t want = out.size() - got;
    const int64_t n = file.Read(out.data() + got, static_cast<int64_t>(want));
    if (n < 0) return false;
    got += static_cast<size_t>(n);
    if (static_cast<size_t>(n) < want) break;
  }
  out.resize(got);
  return true;
}

}  // namespace zantor
