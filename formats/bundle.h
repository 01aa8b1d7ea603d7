// ARCmail bundles: the archives of packets a mailer receives beside bare
// `*.pkt` files, named "<8 hex digits>.<day><n>", the day of the week it
// was packed ("mo", "tu", "we", "th", "fr", "sa", "su") and a character the
// packer counts up with (a digit or a letter), in any letter case:
// "0064000c.su0", "0064000C.WEA".
//
// A bundle is unpacked in memory, whole or not at all: either every member
// is a packet and all of them come back, or there is a one-line reason and
// no member, and the importer leaves the bundle to the sysop.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zantor {

// The most a member may unpack to, and how many times the bundle's own
// size its members together may unpack to: past either it is a bomb. The
// ratio is taken over the bundle, not member by member: members of a ZIP
// may share their packed bytes, and the reader gives no member's packed
// size.
struct BundleLimits {
  uint64_t member_bytes = uint64_t{64} << 20;
  uint64_t ratio = 1000;
};

// An ARCmail bundle's file name (no directory).
bool IsBundleName(std::string_view name);

struct BundleMember {
  std::string name;   // as stored, a packet's name without a directory
  std::string bytes;  // the packet
};

struct Unpacked {
  std::vector<BundleMember> packets;  // in the archive's order
  std::string refusal;                // empty when the bundle unpacked whole
};

// Unpacks a bundle's bytes. Refused (packets empty, refusal one line
// without the bundle's name): bytes that are no ZIP archive, an archive
// cut short or damaged, a member that is not a packet file or sits in a
// directory, a member encrypted, packed by a method other than store or
// deflate, named twice or past a limit, and a bundle of no packets. Sizes
// are counted as the members are read; a declared size past the limit is
// refused before.
Unpacked UnpackBundle(std::string_view bundle_bytes, const BundleLimits& limits = {});

}  // namespace zantor
