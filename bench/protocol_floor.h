// The floor of the export's durable protocol on the files it wrote: each
// written under a temporary name, one flush of the file system, each renamed
// to its own name without replacing, each directory flushed; no message
// read or converted. With several writers the files are shared out among
// threads in every step but the one flush.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "harness.h"

namespace zantor_bench {

// Files of the given sizes, one directory per list under `into`, through
// the protocol with `writers` threads; times the whole protocol.
FileSet WriteDurably(const std::vector<std::vector<uint64_t>>& sizes, const std::string& into,
                     int writers);

}  // namespace zantor_bench
