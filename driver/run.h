// The run driver: banner, start time, pass selection, statistics around the
// passes, elapsed time. main() is a thin wrapper around RunMain.
#pragma once

#include <string>
#include <vector>

namespace zantor {

class Platform;
struct RunState;

// Runs the gateway with the command line `args` (args[0] is the program's
// name) and returns the exit status. Prints everything through the
// platform's console; a FatalError ends the run with its message and status.
int RunMain(Platform& sys, const std::vector<std::string>& args);

// The working buffers, obtained once per run and released at its end.
void Alloc(RunState& rs);
void Free(RunState& rs);

}  // namespace zantor
