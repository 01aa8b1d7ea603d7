/*
 * Turns the first 56 bytes of a node record into a NodeEntry, each field from its fixed offset.
 */
#include "formats/node_list.h"

#include "formats/coding.h"

namespace zantor {

NodeEntry DecodeNodeEntry(const uint8_t in[kNodeEntrySize]) {
  NodeEntry e;
  e.node = DecodeI16(in + 0);
  e.phone = DecodeText(in + 2, 13);
  e.node_name = DecodeText(in + 15, 40);
  e.extra = in[55];
  return e;
}

}  // namespace zantor
