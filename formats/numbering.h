// Numbering of new stored messages in an area directory. One rule for every
// place a message file's number is read or a new one chosen: the number is
// the run of digits the name begins with (platform/dos_names.h,
// MessageNumber), read in 32 bits and saturated, never wrapped; a new file
// takes the next number above the highest in the area, and no number above
// kHighestMessageNumber is ever given, since the FTS-0001 tools and the
// gateway's own message number are 16-bit signed. An area whose highest
// number has reached it takes no more files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace zantor {

inline constexpr uint32_t kHighestMessageNumber = 32767;

// The highest number among these *.MSG names (0 when none is numbered).
uint32_t HighestFileNumber(const std::vector<DirEntry>& files);

// The highest number among the area's *.MSG files, or 1 when there is none
// or the highest is 0 (so no area ever gets 1.MSG), and the letter case of
// the extension of the numbered file (its name begins with a digit) with
// the highest number, the first of them in scan order ("5.msg" gives
// lower_case true; "5.MSG" or a mixed case gives false), so new files can
// follow it; with no numbered file at all it is true. Among files that are
// all numbered 0 the first one counts.
struct AreaNumbering {
  uint32_t start = 1;
  bool lower_case = false;
  // No number is left for a new file.
  bool full() const { return start >= kHighestMessageNumber; }
};
AreaNumbering ScanAreaNumbering(Platform& sys, const std::string& dir);

uint32_t HighestMessageNumber(Platform& sys, const std::string& dir);

}  // namespace zantor
