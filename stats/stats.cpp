// STUB: replaced by the statistics implementation.
#include "stats/stats.h"

#include "driver/run_state.h"

namespace zantor {
void EncodeAreaStats(const AreaStats&, uint8_t*) {}
AreaStats DecodeAreaStats(const uint8_t*) { return {}; }
void Load_Log(RunState&, const std::string&) {}
void Update_Log(RunState&, int32_t, int32_t, Pass) {}
void Save_Log(RunState&, const std::string&) {}
}  // namespace zantor
