/*
 * Turns a timed lock attempt that fails into one of two exceptions, chosen by the system's error
 * code.
 */
#include "core/wwiv_lock.h"

#include <cerrno>

#include "core/error.h"

namespace zantor {

void LockAsWwiv(Platform& sys, File& file, const std::string& path, LockKind kind) {
  if (file.Lock(kind, kWwivLockWaitMs)) return;
  // Saved before Resolve runs, since further platform calls may change the last error.
  const int code = sys.LastError();
  if (code == EWOULDBLOCK || code == EAGAIN || code == EINTR) throw HeldByAnother(path);
  throw CantMakeLock(sys.Resolve(path), code);
}

}  // namespace zantor
