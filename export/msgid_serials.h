// The serials of the MSGID lines the export pass writes. A MSGID is the
// gateway's address and a 32-bit serial, and the pair must never be given
// to two messages: downstream dupe checkers drop the second, and readers
// thread replies by it.
//
// ZANTOR.MID in the data path (formats/serials_record.h) holds one
// little-endian 32-bit number: every serial below it may have been handed
// out. A run reserves a block of
// serials by writing the block's end there durably (a temporary
// ZANTOR.MI$, flushed, renamed over it, the directory flushed) before it
// hands out the first of them, so a stop at any point, a kill or a power
// cut, leaves the file at or beyond every serial used; the unused rest of
// a block is never handed out. A block starts no lower than the clock (the
// seconds since 1970), so a lost or damaged file does not bring back the
// serials of earlier runs unless they ran ahead of the clock. ZANTOR.LCK
// keeps two runs from sharing the file; no other program uses it.
#pragma once

#include <cstdint>
#include <string>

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
  // made durable: no serial is then handed out.
  uint32_t Next();
  // About `count` serials will be asked for: the blocks reserved from now
  // on hold that many (within kSerialBlock and kSerialBlockMost), so a
  // pass of many messages pays one durable write, not one per block.
  void Expect(uint32_t count);

 private:
  void Reserve();
  uint32_t Stored();

  Platform& sys_;
  std::string datapath_;
  NameCase names_;
  uint32_t next_ = 0;
  uint32_t end_ = 0;  // the reserved block ends before this
  uint32_t block_ = kSerialBlock;
};

}  // namespace zantor
