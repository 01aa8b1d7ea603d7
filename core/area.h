// One area of FIDO.NET as the walk finds it (a SUB: or MAIL: line), with
// the settings in force at its line. The walk hands it to the pass, which
// works on it alone; nothing of it stays behind in the run state.
#pragma once

#include <cstdint>
#include <string>

#include "core/charset.h"

namespace zantor {

struct Area {
  std::string name;  // the SUB: line's area name (upper case) or "Mail"; at most 39
  std::string path;  // its message directory, upper case; at most 80
  // The sub's type number, 0 for the mail area; under POSTS: NAME the sub's
  // name as written instead (type 0).
  uint16_t sub_type = 0;
  std::string sub_name;
  int16_t host = 0;       // the WWIV node that hosts the sub
  bool exported = false;  // the flag field's "Y": the export pass takes it
  int line = 0;           // its line in FIDO.NET
  // BANNER:, CHARSET: (WWIV's text) and FCHARSET: (FidoNet text without a
  // CHRS or CODEPAGE line) as the lines above it left them.
  std::string banner;
  const Charset* wwiv_charset = &DefaultCharset();
  const Charset* fido_charset = &DefaultCharset();
};

// The mail area: sub type 0 and no sub name.
inline bool MailArea(const Area& area) {
  return area.sub_type == 0 && area.sub_name.empty();
}

}  // namespace zantor
