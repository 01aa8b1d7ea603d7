// The bundle reader on any bytes: it never reads outside them (the
// sanitizers watch), it gives out all or nothing, a refusal is one line,
// and every packet it gives out is a packet file of the bundle's top
// level, named once, within the limits.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "formats/bundle.h"
#include "formats/text.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

bool IsPacketName(const std::string& name) {
  const std::string upper = zantor::UpperAscii(name);
  return upper.size() > 4 && upper.compare(upper.size() - 4, 4, ".PKT") == 0 &&
         name.find_first_of("/\\") == std::string::npos && name.front() != '.';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // Small limits, so that the fuzzer meets them with small inputs.
  const zantor::BundleLimits limits{uint64_t{1} << 20, 1000};
  const zantor::Unpacked u = zantor::UnpackBundle(bytes, limits);
  if (!u.refusal.empty()) {
    FUZZ_CHECK(u.packets.empty(), u.refusal);
    FUZZ_CHECK(u.refusal.find_first_of("\r\n") == std::string::npos, u.refusal);
    return 0;
  }
  FUZZ_CHECK(!u.packets.empty(), "accepted with no packets");
  std::set<std::string> names;
  uint64_t total = 0;
  for (const zantor::BundleMember& m : u.packets) {
    FUZZ_CHECK(IsPacketName(m.name), m.name);
    FUZZ_CHECK(names.insert(zantor::UpperAscii(m.name)).second, m.name);
    FUZZ_CHECK(m.bytes.size() <= limits.member_bytes, m.name);
    total += m.bytes.size();
  }
  FUZZ_CHECK(total <= limits.ratio * size, "past the ratio");
  return 0;
}
