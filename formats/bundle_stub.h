// Stand-in for the bundle reader until it lands: no name is a bundle's.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zantor {

struct BundleMember {
  std::string name;
  std::string bytes;
};
struct Unpacked {
  std::vector<BundleMember> packets;
  std::string refusal;
};
inline bool IsBundleName(std::string_view /*name*/) {
  return false;
}
inline Unpacked UnpackBundle(std::string_view /*bytes*/) {
  return {{}, "bundles are not read yet"};
}

}  // namespace zantor
