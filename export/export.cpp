// STUB: replaced by the export pass.
#include "export/export.h"

#include "driver/run_state.h"
#include "export/fidoize.h"
#include "formats/msg_header.h"

namespace zantor {
void Export(RunState&, const std::vector<std::string>&) {}
int32_t Fidoize(RunState&, ByteReader&, MsgHeader&) { return 0; }
}  // namespace zantor
