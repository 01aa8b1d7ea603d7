// The area walk over FIDO.NET: each pass reads the file from its first line;
// NextEnt applies setting lines as it meets them and stops at each area the
// pass must process, leaving it in the run state.
#pragma once

#include <cstdint>
#include <string>

namespace zantor {

struct RunState;

// Starts a walk for pass 0 (import) or 1 (export): resets the walk's state
// and opens "<wwivpath>/FIDO.NET". Throws FatalError ("Can't Find %s\n",
// 255) when it cannot be opened.
void OpenNet(RunState& rs, int pass);

// 0 when an area is ready in the run state (area, Path, sub_type,
// host_system, bd_flag); -1 when the walk is over (end of file, or an error
// line whose message has been printed; then rs.config_error is set).
int16_t NextEnt(RunState& rs);

// Ends the walk (closes FIDO.NET).
void CloseNet(RunState& rs);

// The index of the first character of the next blank-separated field after
// position `pos` of `upper`, or -1 after printing the error line.
int16_t Parse(RunState& rs, int pos, const std::string& upper);

}  // namespace zantor
