// The locks WWIV 5's network tools take on the files they share with the
// gateway (the outbound packet, DEAD.NET, the node list): an flock, LOCK_EX
// to change a file and, as its File class opens every file, even to read.
// The gateway takes the same locks, so neither ever sees the other's
// half-written message.
#pragma once

#include <string>

#include "platform/platform.h"

namespace zantor {

// A WWIV tool holds its lock while it writes one message; one held longer
// than this is stuck, and the run stops rather than wait for good.
inline constexpr int kWwivLockWaitMs = 60000;

// Locks `file`, opened from `path` on `sys`; throws HeldByAnother when
// another program kept its lock past the wait, or the system's reason
// (ENOLCK, "No locks available") when the lock cannot be had at all.
void LockAsWwiv(Platform& sys, File& file, const std::string& path, LockKind kind);

}  // namespace zantor
