// The serials of the MSGID lines the export pass writes. A MSGID is the
// gateway's address and a 32-bit serial, and the pair must never be given
// to two messages: downstream dupe checkers drop the second, and readers
// thread replies by it.
//
// ZANTOR.MID in the data path (formats/serials_record.h) holds the end of
// the serials reserved so far: every serial below it may have been handed
// out. A run reserves a block of serials by writing the block's end there
// durably (a temporary ZANTOR.MI$, flushed, renamed over it, the directory
// flushed) before it hands out the first of them, so a stop at any point, a
// kill or a power cut, leaves the file at or beyond every serial used; the
// unused rest of a block is never handed out. ZANTOR.LCK keeps two runs from
// sharing the file; no other program uses it.
//
// A file that is there but does not decode stops the pass (exit 255, the
// file kept): no serial is handed out on a guess. A block starts no lower
// than the clock (the seconds since 1970). When there is no file at all
// (a new data path, or one the sysop removed) the first block also starts
// above the highest serial of the gateway's own MSGID lines still found in
// the stored messages of the areas (FloorWhenLost), so a lost file does not
// bring back the serials of the files the gateway wrote that are still
// there, even when a run ran ahead of the clock.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "formats/file_names.h"

namespace zantor {

// Serials reserved at once: a run of a few messages spends one block, a
// long one a durable write per this many messages, unless it says how many
// it expects to need (at most kSerialBlockMost at once).
inline constexpr uint32_t kSerialBlock = 256;
inline constexpr uint32_t kSerialBlockMost = uint32_t{1} << 20;

class MsgidSerials {
 public:
  MsgidSerials(Platform& sys, std::string datapath, NameCase names)
      : sys_(sys), datapath_(std::move(datapath)), names_(names) {}
  // The next serial, reserving a block first when none is left. Throws
  // FatalError ("Can't write to %s...") when the reservation cannot be
  // made durable, or ZANTOR.MID cannot be read or does not decode: no
  // serial is then handed out.
  uint32_t Next();
  // About `count` serials will be asked for: the blocks reserved from now
  // on hold that many (within kSerialBlock and kSerialBlockMost), so a
  // pass of many messages pays one durable write, not one per block.
  void Expect(uint32_t count);
  // When ZANTOR.MID is not there, `floor` gives the lowest serial the first
  // block may start at (one past the highest still in use, 0 for none).
  void FloorWhenLost(std::function<uint32_t()> floor) { floor_when_lost_ = std::move(floor); }

 private:
  void Reserve();
  // What the file says; none when there is no file.
  std::optional<uint32_t> Stored();

  Platform& sys_;
  std::string datapath_;
  NameCase names_;
  uint32_t next_ = 0;
  uint32_t end_ = 0;  // the reserved block ends before this
  uint32_t block_ = kSerialBlock;
  std::function<uint32_t()> floor_when_lost_;
};

// One past the highest serial of the MSGID lines "<zone>:<net>/<node>
// <8 hex digits>" of one of `addresses` (each "<zone>:<net>/<node>") at the
// head of the stored messages (*.MSG) of `dirs`; 0 when there is none.
// Throws FatalError when a directory is there but a message in it cannot
// be read.
uint32_t SerialsInUse(Platform& sys, const std::vector<std::string>& dirs,
                      const std::vector<std::string>& addresses);

}  // namespace zantor
