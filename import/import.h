// The import pass: FidoNet stored messages of every configured area into a
// new WWIV inbound packet P<n>.NET.
#pragma once

#include <string>
#include <vector>

namespace zantor {

struct RunState;

// args as on the command line: args[1] is the data path.
void Import(RunState& rs, const std::vector<std::string>& args);

}  // namespace zantor
