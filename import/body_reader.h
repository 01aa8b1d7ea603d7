// The body reader: the text of a stored message into WWIV message text,
// dropping FidoNet routing lines and reading the FMPT, TOPT, INTL and
// WWIVGATE control lines on the way, and the CHRS (or CHARSET) and
// CODEPAGE lines that name the text's character set.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "formats/address.h"

namespace zantor {

class ByteReader;
struct Area;
struct Charset;
struct MsgHeader;
struct RunState;

inline constexpr int kLineMax = 719;
// The most converted text a WWIV message may carry (its length is a signed
// 16-bit count).
inline constexpr int32_t kMaxTextLength = 32767;
// ConvertStoredText's result for a text that would pass its limit: the message is
// skipped, never cut.
inline constexpr int32_t kTextTooLong = -1;

// Reads one line into `line` (at most 719 characters; a CR ends it and is
// kept; LF and 0x8D are dropped). Returns 0 for a line ended by CR, 719 for
// a full piece without CR, -1 at end of file.
int16_t ReadLine(std::string& line, ByteReader& in);

// What a stored message's text says besides its lines: where it comes from
// and goes (the stored header's addresses, as its control lines correct
// them) and the character set it names.
struct BodyRead {
  // The text's length in the buffer; 0 when a WWIVGATE line names
  // local_node, kTextTooLong when it would pass the limit.
  int32_t length = 0;
  // The sender: the gateway's zone and the header's net and node, point 0,
  // unless an INTL or FMPT line names others.
  FidoAddress origin;
  // The addressee's net and node (the header's, or an INTL line's) and its
  // point (TOPT); its zone, the gateway's unless an INTL line names
  // another, which only the import of packets compares.
  int16_t dest_zone = 0;
  int16_t dest_net = 0;
  int16_t dest_node = 0;
  int16_t dest_point = 0;
  int16_t gate = 0;  // the WWIV node a WWIVGATE line names; 0 without one
  // The sets its CHRS (or CHARSET) line and its CODEPAGE line name.
  const Charset* chrs = nullptr;
  const Charset* codepage = nullptr;
};

// Converts the text from the reader's position to the end of the file, the
// text of `stored` in `area`, into `text` (which keeps its size from message
// to message), a sub area's text after a "To:" line naming the addressee.
// Stops at `limit` bytes. `line` is the caller's scratch for the line being
// read, so that converting one message allocates nothing.
BodyRead ConvertStoredText(const Area& area, const MsgHeader& stored, ByteReader& in,
                           std::string& line, std::vector<uint8_t>& text,
                           int32_t limit = kMaxTextLength);

}  // namespace zantor
