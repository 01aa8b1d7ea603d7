// Numbering of new stored messages in an area directory.
#pragma once

#include <cstdint>
#include <string>

namespace zantor {

class Platform;

// The decimal number at the start of a file name (0 when it does not begin
// with a digit), compared as 32 bits.
int32_t MessageFileNumber(const std::string& name);

// The start value for new files of an area: the highest number among its
// *.MSG files, or 1 when there is none or the highest is 0. Numbers are
// compared as 32-bit values and the highest kept as a 16-bit message number;
// one whose low 16 bits are 0 also gives 1, so no area ever gets 1.MSG.
int16_t HighestMessageNumber(Platform& sys, const std::string& dir);

// The same scan, also telling the letter case of the extension of the
// numbered file (its name begins with a digit) with the highest number, the
// first of them in scan order ("5.msg" gives lower_case true; "5.MSG" or a
// mixed case gives false), so new files can follow it; with no numbered
// file at all it is true. Among files that are all numbered 0 the first one
// counts.
struct AreaNumbering {
  int16_t start = 1;
  bool lower_case = false;
};
AreaNumbering ScanAreaNumbering(Platform& sys, const std::string& dir);

}  // namespace zantor
