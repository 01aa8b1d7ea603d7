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
// compared as 32-bit values and the result kept as a 16-bit message number.
int16_t HighestMessageNumber(Platform& sys, const std::string& dir);

}  // namespace zantor
