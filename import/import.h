// The import pass: FidoNet stored messages of every configured area into a
// new WWIV inbound packet P<n>.NET.
#pragma once

#include <string>

namespace zantor {

struct RunState;

// The pass over the run's data path, rs.data_path.
class Plan;

// The import pass on its walk of `plan` (the run's first, or after the
// export's); false when it did not take it (an earlier import is still to
// be settled).
bool Import(RunState& rs, const Plan& plan, bool after_other);

// Finishes or discards an import that an earlier run left half done (its
// journal in the data path), and removes the gateway's left-over temporary
// files there. Run by the driver before anything else touches the data path.
void RecoverImport(RunState& rs);

}  // namespace zantor
