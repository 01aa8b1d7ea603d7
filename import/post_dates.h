// The send times of the posts the gateway has sent by sub name, kept in
// ZANTOR.PST in the data path so that no later run reuses one.
//
// WWIV 5's network2 stores a post's date_sent as its date, and discards a
// post whose date_sent, title, from_system and from_user equal those of a
// post already in the sub. The gateway's posts all come from its own node
// and user 0, so within one sub two of them must never share date_sent and
// title. Each post takes its FidoNet date, moved on by as few seconds as it
// takes to be unlike every post sent before into that sub.
//
// The file's layout is in formats/post_dates_record.h. A title is kept as
// its checksum: two titles that share one only cost a post a second. A sub
// keeps its newest kKeptPerSub entries, many more posts than a WWIV sub
// holds before it purges its oldest, so the file stays bounded however long
// the gateway runs.
//
// A file that is there but does not decode stops the import (exit 255, the
// file kept): read as empty, it would let a post repeat the send time and
// title of one it holds. When there is no file (a first run, or one the
// sysop removed), the posts by sub name of the packets still waiting in the
// data path for WWIV (P*.NET) count as sent, so a run after a lost file
// does not repeat a send time those packets carry.
//
// The file is replaced whole (core/durable.h) before the packet that
// carries the new posts takes its name, a record of the change on disk
// before the change (5):
// a stop in between costs nothing but a few seconds of the next run's posts,
// while a packet delivered without its send times kept could make the next
// run's posts look like duplicates.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "formats/file_names.h"

namespace zantor {

inline constexpr size_t kKeptPerSub = 4096;

class PostDates {
 public:
  // Reads ZANTOR.PST of `datapath` (none is no error: the waiting P*.NET
  // packets' posts are taken instead) and removes a ZANTOR.PS$ left over.
  // Throws FatalError when the file is there but cannot be read or does
  // not decode.
  void Load(Platform& sys, const std::string& datapath, NameCase names);
  // The date_sent for a post into `sub` titled `title` that was written at
  // `wanted`: the first second from `wanted` on that no post of the sub
  // has with that title. It is kept as taken.
  int32_t Take(std::string_view sub, std::string_view title, int32_t wanted);
  // Writes the file when Take added to it; throws FatalError when it
  // cannot be written.
  void Save(Platform& sys, const std::string& datapath, NameCase names);

  // The file's bytes, with each sub's oldest entries over kKeptPerSub
  // dropped.
  std::string Encode() const;
  // False, and nothing kept, when `bytes` are not a whole file.
  bool Decode(std::string_view bytes);
  // The posts by sub name of a WWIV packet, as if sent.
  void TakePacket(std::string_view packet);

 private:
  struct Sub {
    std::deque<uint64_t> order;  // date_sent << 32 | title checksum, oldest first
    std::unordered_set<uint64_t> taken;
  };
  void Add(const std::string& sub, uint64_t key);
  void TakeWaitingPackets(Platform& sys, const std::string& datapath, NameCase names);

  std::unordered_map<std::string, Sub> subs_;
  std::deque<std::string> sub_order_;  // names in the order first met
  bool changed_ = false;
};

}  // namespace zantor
