// The words of generated messages: names, subjects, body text in lines,
// systems of the node list, and the date texts of both networks.
#pragma once

#include <cstdint>
#include <string>

#include "random.h"

namespace zantor_gen {

std::string PersonName(Rng& r);
std::string Subject(Rng& r);
std::string BbsName(Rng& r);
std::string Phone(Rng& r);
// A program name as tossers and editors put it into PID and tear lines.
std::string Program(Rng& r);

// Body lines until `out` holds at least `target` bytes: paragraphs of words
// in lines of 30 to 76 characters, blank lines between them, now and then a
// quoted line (initials and ">"). Every line ends with `eol`.
void AppendBody(Rng& r, std::string& out, size_t target, const std::string& eol);

// "04 Mar 90  05:06:07": the stored message date field (UTC calendar).
std::string FidoDate(uint32_t unix_time);
// "Sun Mar 04 05:06:07 1990": the date line of a WWIV message.
std::string WwivDate(uint32_t unix_time);

}  // namespace zantor_gen
