// STUB: replaced by the driver implementation.
#include "driver/run.h"

#include "driver/run_state.h"

namespace zantor {
int RunMain(Platform&, const std::vector<std::string>&) { return 0; }
void Alloc(RunState&) {}
void Free(RunState&) {}
}  // namespace zantor
