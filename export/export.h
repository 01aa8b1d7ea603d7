// The export pass: posts and e-mail of the gateway's outbound packet
// s<node>.NET into new numbered stored messages.
#pragma once

#include <string>
#include <vector>

namespace zantor {

struct RunState;

// args as on the command line: args[1] is the data path.
void Export(RunState& rs, const std::vector<std::string>& args);

}  // namespace zantor
