// STUB: replaced by the import pass.
#include "import/import.h"

#include "driver/run_state.h"
#include "import/body_reader.h"
#include "import/recipient.h"

namespace zantor {
void Import(RunState&, const std::vector<std::string>&) {}
void RecoverImport(RunState&, const std::string&) {}
// Gives the end-of-file result at once and leaves the line as it was, so a loop over lines ends on
// its first call.
int16_t ReadLine(std::string&, ByteReader&) { return -1; }
int32_t ProcMess(RunState&, ByteReader&) { return 0; }
int16_t ParseName(RunState&, std::string&) { return 1; }
}  // namespace zantor
