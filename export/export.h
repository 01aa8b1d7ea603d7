// The export pass: posts and e-mail of the gateway's outbound packet
// s<node>.NET into new numbered stored messages.
#pragma once

#include <string>

namespace zantor {

struct RunState;

// The pass over the data path `data_path` (the run's, rs.data_path).
class Plan;

// The export pass on its walk of `plan` (the run's first, or after the
// import's); false when it did not take it (an intent record that does
// not decode is kept, and nothing is exported).
bool Export(RunState& rs, const Plan& plan, bool after_other);

// Settles the batch of an export that an earlier run left between naming
// its files and marking their messages (its intent record in the data
// path): a file there and whole gets its mark, a file torn is removed and a
// file not named yet dropped, so that message is exported again. Run by the
// driver before anything else touches the data path.
void RecoverExport(RunState& rs);

}  // namespace zantor
