// Stand-in for the dupe ring until it lands: same names, keys held in
// memory only. Removed once import/dupe_ring.h is there.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>

#include "formats/checksum.h"
#include "formats/file_names.h"

namespace zantor {

// Catches a repeated message only within the life of one DupeRing, since its keys live in a set
// and no file is read or written. Load and AppendBlock do nothing, and Add alone decides whether a
// key is new.
class Platform;

struct DupeKey {
  uint64_t hi = 0;
  uint64_t lo = 0;
  bool operator==(const DupeKey&) const = default;
};

// The 1 marks a key from a MSGID and the 2 below one from content, so the two kinds never compare
// equal. The value counts byte for byte, blanks and letter case included.
inline DupeKey MsgidKey(std::string_view msgid) {
  return {1, Crc32(msgid.data(), msgid.size())};
}
inline DupeKey ContentKey(std::string_view area_tag, std::string_view from, std::string_view to,
                          std::string_view subject, std::string_view date, std::string_view text) {
  uint32_t c = Crc32(area_tag.data(), area_tag.size());
  for (std::string_view s : {from, to, subject, date, text}) c = Crc32(s.data(), s.size(), c);
  return {2, c};
}

struct DupeAppend {
  int64_t size_before = 0;
  uint32_t crc_before = 0;
  std::string block;
  bool operator==(const DupeAppend&) const = default;
};

struct DupeKeyHash {
  size_t operator()(const DupeKey& k) const {
    return static_cast<size_t>(k.lo ^ (k.hi * 0x9E3779B97F4A7C15U));
  }
};

class DupeRing {
 public:
  DupeRing(Platform& /*sys*/, std::string /*datapath*/, NameCase /*names*/) {}
  void Load(int64_t /*now*/, int /*days*/) {}
  bool Contains(const DupeKey& key) const { return keys_.count(key) != 0; }
  bool Add(const DupeKey& key) { return keys_.insert(key).second; }
  // The block is empty, so the import pass puts no ring state in its journal.
  DupeAppend PrepareBlock() { return {}; }
  void AppendBlock(const DupeAppend& /*append*/) {}

 private:
  std::unordered_set<DupeKey, DupeKeyHash> keys_;
};

enum class DupeTail { kBefore, kPart, kWhole, kNotOurs, kGone };
inline DupeTail SettleDupeAppend(Platform& /*sys*/, const std::string& /*datapath*/,
                                 NameCase /*names*/, const DupeAppend& /*append*/,
                                 bool /*delivered*/) {
  // The answer is the same whether or not the packet was delivered, as there is no file to settle.
  return DupeTail::kBefore;
}

}  // namespace zantor
