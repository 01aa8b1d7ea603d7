// The dupe ring: the keys of the messages the import has taken from FidoNet
// packets, so that a message that comes again (by a second route, in a
// packet the uplink sends twice, after a rescan) is dropped as a dupe.
//
// A message's key is its MSGID (MsgidKey) when it has one, and otherwise a
// digest of what makes it that message (ContentKey). Keys are 128 bits of
// SHA-256, so no sender can make a message of its own collide with another
// node's message still to come.
//
// The ring is ZANTOR.DUP in the data path (formats/dupe_ring_record.h): a
// head of two slots, then a run of blocks, one per commit. A commit writes
// its block after the last and the older slot of the head, naming the new
// state, with one flush; the file is never rewritten whole for a message.
// A key is kept for the days the DUPE_DAYS: keyword gives after the commit
// that took it, and at most the newest kDupeRingCap keys are kept; the
// oldest go first. The file is written whole (a temporary ZANTOR.DU$,
// flushed, renamed over it, the directory flushed) only as the first
// commit's, and to drop the keys it no longer keeps once their bytes pass
// kDupeCompactSlack and the size of what it does keep.
//
// A ring that does not decode stops the import (exit 255, the file kept):
// read as empty, or as fewer blocks, it would let in again the messages it
// holds. ZANTOR.LCK keeps two runs apart; no other program uses the file.
//
// How a commit uses it, with the journal:
//   1. PrepareBlock gives the block of the keys added this pass and the
//      ring's state before it: its size and the CRC-32 of its blocks (a
//      rewrite that drops old keys, if due, happens here, before anything
//      names that state).
//   2. The journal keeps all three (DupeAppend) and is made durable.
//   3. AppendBlock writes the block and the head's slot and flushes them,
//      once the packet that carries the messages is delivered.
// A run stopped between 2 and the journal's removal leaves the ring with
// nothing of the block, a part of it (the prefix a torn write leaves, or
// NULs where its sectors were not written) or all of it, and the new slot
// written, torn or not written. The recovery's SettleDupeAppend proves the
// state before by the slot that names it and the blocks' CRC, and the tail
// by the block's own bytes, then puts the ring in the state before the
// block (nothing was delivered) or after it (the packet was). A ring that
// is neither is someone else's doing: it is damaged, never cut. The proof
// holds only until the ring next changes, so a journal carries it only
// while its delivery is unsettled.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_set>

#include "formats/dupe_ring_record.h"
#include "formats/file_names.h"

namespace zantor {

class Platform;

// The most keys the ring keeps.
inline constexpr size_t kDupeRingCap = 200000;
// Bytes of keys no longer kept that the file may hold before it is
// rewritten without them.
inline constexpr int64_t kDupeCompactSlack = int64_t{1} << 20;

// The key of a message with a "^AMSGID: <origin> <serial>" line, from the
// line's value. What FidoNet software writes differently for one message is
// made one: blanks around and between the two parts, a FidoNet origin's
// numbers (leading zeros, a point .0) and the letter case of its @domain,
// and the letter case and leading zeros of a serial of 1 to 8 hex digits.
// Anything else (an origin of another network, a serial that is no hex
// number) counts byte for byte, so two distinct messages never share a key.
DupeKey MsgidKey(std::string_view msgid);

// The key of a message without a MSGID: its area tag (in any letter case;
// empty for netmail), sender, addressee, subject, date field as written,
// and text, all but the lines each system on the way adds or rewrites (the
// AREA: line, SEEN-BY:, ^APATH: and ^AVia), lines compared without their
// ends (CR, CR LF or LF).
DupeKey ContentKey(std::string_view area_tag, std::string_view from, std::string_view to,
                   std::string_view subject, std::string_view date, std::string_view text);

// What a commit appends to the ring, and the ring it goes on.
struct DupeAppend {
  int64_t size_before = 0;  // ZANTOR.DUP's size before the block (0: no file)
  uint32_t crc_before = 0;  // CRC-32 of its blocks then (the bytes after the head)
  std::string block;        // the block's bytes; empty when there is no key to add
  bool operator==(const DupeAppend&) const = default;
};

struct DupeKeyHash {
  size_t operator()(const DupeKey& k) const {
    return static_cast<size_t>(k.lo ^ (k.hi * 0x9E3779B97F4A7C15u));
  }
};

class DupeRing {
 public:
  DupeRing(Platform& sys, std::string datapath, NameCase names);

  // Reads ZANTOR.DUP (none there: an empty ring), keeping the keys of the
  // blocks taken less than `days` days before `now`, the newest
  // kDupeRingCap of them; the keys added from now on count as taken at
  // `now`. Removes a ZANTOR.DU$ left over. Throws FatalError when the file
  // is there but cannot be read, or does not decode (RecordDoesNotDecode).
  void Load(int64_t now, int days);

  bool Contains(const DupeKey& key) const { return keys_.count(key) != 0; }
  // Holds `key` from now on; false when it is held already. Past
  // kDupeRingCap the oldest key goes.
  bool Add(const DupeKey& key);
  size_t size() const { return order_.size(); }

  // The block of the keys added since Load or the last AppendBlock, and the
  // ring's state it goes on. When the file's keys no longer kept pass the
  // bound, it is first rewritten without them; throws FatalError when that
  // rewrite fails (the file is then as it was).
  DupeAppend PrepareBlock();
  // Writes the block of `append` (from PrepareBlock) and the slot naming
  // the new state, and flushes them (the first block: the whole file, by
  // a rename). Throws FatalError when it cannot: what reached the file is
  // then for the journal's recovery (SettleDupeAppend) to settle.
  void AppendBlock(const DupeAppend& append);

  // The file's state: its size (0: none), the keys it holds (kept or not).
  int64_t file_size() const { return size_; }
  size_t file_keys() const { return file_keys_; }

 private:
  struct Held {
    DupeKey key;
    int64_t when = 0;
  };
  std::string KeptBlocks() const;
  void Rewrite(std::string_view blocks, size_t keys);

  Platform& sys_;
  std::string datapath_;
  NameCase names_;
  int64_t now_ = 0;
  std::deque<Held> order_;  // the keys held, oldest first; the last pending_ not in the file
  std::unordered_set<DupeKey, DupeKeyHash> keys_;
  size_t pending_ = 0;
  int64_t size_ = 0;  // 0 when there is no file
  uint32_t crc_ = 0;  // of the file's blocks
  uint64_t seq_ = 0;  // of the head's newer slot
  size_t file_keys_ = 0;
};

// What the ring holds past the state an append began on.
enum class DupeTail {
  kBefore,   // nothing of the block: the ring ends where it began
  kPart,     // a part of the block (a prefix, NULs where bytes are
             // missing), or the new slot torn, or written without the block
  kWhole,    // the whole block, and the slot naming it
  kNotOurs,  // the bytes before the block are not those the append began
             // on, or the tail is not a part of the block
  kGone,     // no file where the append began on one: removed since (the
             // sysop's way to empty the ring), and left so
};
// `ring` is the whole file, `present` whether there is one.
DupeTail ExamineDupeTail(std::string_view ring, bool present, const DupeAppend& append);

// Settles the append of a stopped commit in ZANTOR.DUP: with `delivered`
// the block and its slot are written again over what reached the file,
// else the file is cut back to its size before the block and the slot
// names that state again. Each change is flushed. Returns the tail as found. Throws
// RecordDoesNotDecode when the tail is kNotOurs (nothing is changed), other FatalErrors when the
// file cannot be read or changed.
DupeTail SettleDupeAppend(Platform& sys, const std::string& datapath, NameCase names,
                          const DupeAppend& append, bool delivered);

}  // namespace zantor
