// The WWIV node list of the export pass: BBSDATA.NET read whole, and the
// lookup that gives a message's origin line its system name and phone.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "formats/node_list.h"

namespace zantor {

class Platform;

// Reads "<datapath>/BBSDATA.NET", printing "Loading bbsdata - " and
// "%d Entrys\n". The first 56 bytes of each 68-byte record are kept; a
// trailing part shorter than a record is not read. Throws FatalError
// ("Can't find %s\n") when the file cannot be opened.
std::vector<NodeEntry> LoadNodes(Platform& sys, const std::string& datapath);

// Index of the first entry whose node equals `node`, or -1.
int FindNode(const std::vector<NodeEntry>& nodes, int16_t node);

}  // namespace zantor
