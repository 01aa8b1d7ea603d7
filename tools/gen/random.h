// A small deterministic random source (SplitMix64). The standard library's
// distributions differ between implementations, so every draw is made here
// and the same seed gives the same bytes on every machine.
#pragma once

#include <cstdint>
#include <string_view>

namespace zantor_gen {

class Rng {
 public:
  explicit Rng(uint64_t seed) : state_(seed) {}

  // A fresh stream for one item (a message, a node), so an item's bytes do
  // not depend on how many draws the items before it made.
  static Rng For(uint64_t seed, uint64_t kind, uint64_t index) {
    Rng r(seed ^ (kind * 0x9E3779B97F4A7C15ull) ^ (index * 0xC2B2AE3D27D4EB4Full));
    r.Next();
    return r;
  }

  uint64_t Next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }

  // 0 .. n-1 (n > 0).
  uint32_t Below(uint32_t n) {
    return static_cast<uint32_t>(((Next() >> 32) * static_cast<uint64_t>(n)) >> 32);
  }
  // lo .. hi inclusive.
  int Range(int lo, int hi) {
    return lo + static_cast<int>(Below(static_cast<uint32_t>(hi - lo + 1)));
  }
  bool Percent(int p) { return static_cast<int>(Below(100)) < p; }

  template <typename T, size_t N>
  const T& Pick(const T (&table)[N]) {
    return table[Below(static_cast<uint32_t>(N))];
  }

 private:
  uint64_t state_;
};

}  // namespace zantor_gen
