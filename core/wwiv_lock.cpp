/*
 * Turns a lock not gained within kWwivLockWaitMs into an exception, so callers check no result.
 */
#include "core/wwiv_lock.h"

#include "core/error.h"

namespace zantor {

void LockAsWwiv(File& file, const std::string& path, LockKind kind) {
  if (!file.Lock(kind, kWwivLockWaitMs)) throw HeldByAnother(path);
}

}  // namespace zantor
