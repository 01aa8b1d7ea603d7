// The import pass: FidoNet stored messages of every configured area into a
// new WWIV inbound packet P<n>.NET.
#pragma once

#include <string>
#include <vector>

namespace zantor {

struct RunState;

// args as on the command line: args[1] is the data path.
void Import(RunState& rs, const std::vector<std::string>& args);

// Finishes or discards an import that an earlier run left half done (its
// journal in the data path), and removes the gateway's left-over temporary
// files there. Run by the driver before anything else touches the data path.
void RecoverImport(RunState& rs, const std::string& datapath);

}  // namespace zantor
