// The body reader: the text of a stored message into WWIV message text in
// rs.MBuf, dropping FidoNet routing lines and reading the FMPT, TOPT, INTL
// and WWIVGATE control lines on the way, and the CHRS (or CHARSET) and
// CODEPAGE lines that name the text's character set.
#pragma once

#include <cstdint>
#include <string>

namespace zantor {

class ByteReader;
struct Area;
struct RunState;

inline constexpr int kLineMax = 719;
// The most converted text a WWIV message may carry (its length is a signed
// 16-bit count); rs.MBuf holds kMBufSize bytes.
inline constexpr int32_t kMaxTextLength = 32767;
// ProcMess's result for a text that would pass its limit: the message is
// skipped, never cut.
inline constexpr int32_t kTextTooLong = -1;

// Reads one line into `line` (at most 719 characters; a CR ends it and is
// kept; LF and 0x8D are dropped). Returns 0 for a line ended by CR, 719 for
// a full piece without CR, -1 at end of file.
int16_t ReadLine(std::string& line, ByteReader& in);

// Converts the text from the reader's position to the end of the file, a
// message of `area`, into rs.MBuf; returns its length, 0 when a WWIVGATE line names LocalNode, or
// kTextTooLong when it would pass `limit` bytes. rs.MBuf grows past
// kMBufSize only for a longer limit. `line` is the caller's scratch for the
// line being read, so that converting one message allocates nothing.
int32_t ProcMess(RunState& rs, const Area& area, ByteReader& in, std::string& line,
                 int32_t limit = kMaxTextLength);

}  // namespace zantor
