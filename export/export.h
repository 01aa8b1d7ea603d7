// The export pass: posts and e-mail of the gateway's outbound packet
// s<node>.NET into new numbered stored messages.
#pragma once

#include <string>
#include <vector>

namespace zantor {

struct RunState;

// args as on the command line: args[1] is the data path.
void Export(RunState& rs, const std::vector<std::string>& args);

// Settles the batch of an export that an earlier run left between naming
// its files and marking their messages (its intent record in the data
// path): a file there and whole gets its mark, a file torn is removed and a
// file not named yet dropped, so that message is exported again. Run by the
// driver before anything else touches the data path.
void RecoverExport(RunState& rs, const std::string& datapath);

}  // namespace zantor
