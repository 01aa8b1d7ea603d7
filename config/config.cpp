// STUB: replaced by the configuration reader.
#include "config/config.h"

#include "config/alias.h"
#include "driver/run_state.h"

namespace zantor {
void OpenNet(RunState&, int) {}
int16_t NextEnt(RunState&) { return -1; }
void CloseNet(RunState&) {}
// The -1 stands for no further field, whatever the position or text; no error line is printed
// here.
int16_t Parse(RunState&, int, const std::string&) { return -1; }
void ApplyAlias(RunState&, const std::string&, const std::string&) {}
// Null for every name, without consulting the run state.
const AliasEntry* FindAlias(const RunState&, const std::string&) { return nullptr; }
}  // namespace zantor
