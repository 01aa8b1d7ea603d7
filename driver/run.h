// The run driver: banner, start time, pass selection, statistics around the
// passes, elapsed time. main() is a thin wrapper around RunMain.
#pragma once

#include <string>
#include <vector>

namespace zantor {

class Platform;

// Runs the gateway with the command line `args` (args[0] is the program's
// name, args[1] the data path, args[2] the optional switch /WF, /FW, /W or
// /F) and returns the exit status: 0 for a normal run, 255 for a wrong
// command line, a fatal error (its message printed as it is) or a run that
// finished after a survivable error (rs.run_failed). Prints everything
// through the platform's console and holds the data path's ZANTOR.LCK while
// it works there.
int RunMain(Platform& sys, const std::vector<std::string>& args);

}  // namespace zantor
