#pragma once

// A pass that names a file itself, beside core/durable.
#include "platform/platform.h"

inline void NameIt(zantor::Platform& sys) {
  sys.Rename("ZANTOR.DA$", "ZANTOR.DAT");
}
