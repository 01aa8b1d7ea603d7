#include "core/durable.h"

#include <cerrno>
#include <memory>

namespace zantor {

namespace {

// A step refuses a symbolic link with ELOOP, which a loop among the
// directories above the name gives too: the name itself tells the two apart.
bool RefusedLink(Platform& sys, const std::string& path, int code) {
  return code == ELOOP && sys.Stat(path).symlink;
}

FatalError FailureOf(Platform& sys, const std::string& path,
                     FatalError (*make)(const std::string&, int)) {
  const int code = sys.LastError();
  if (RefusedLink(sys, path, code)) return NotFollowed(sys.Resolve(path));
  return make(sys.Resolve(path), code);
}

}  // namespace

void NoteFailure(Platform& sys, const std::string& path, StepFailure* failure) {
  const int code = sys.LastError();
  if (failure == nullptr) return;
  failure->code = code;
  failure->link = RefusedLink(sys, path, code);
  failure->path = sys.Resolve(path);
}

std::unique_ptr<File> OpenOwnFile(Platform& sys, const std::string& path) {
  std::unique_ptr<File> file = sys.Open(path, OpenMode::kReadNoFollow);
  if (!file && RefusedLink(sys, path, sys.LastError())) throw NotFollowed(sys.Resolve(path));
  return file;
}

bool WriteTempFile(Platform& sys, const std::string& temp, std::string_view bytes,
                   StepFailure* failure) {
  sys.Delete(temp);
  std::unique_ptr<File> file = sys.Open(temp, OpenMode::kCreateNew);
  if (!file) {
    NoteFailure(sys, temp, failure);
    return false;
  }
  bool ok = file->Write(bytes.data(), static_cast<int64_t>(bytes.size())) && file->Sync();
  if (!ok) NoteFailure(sys, temp, failure);
  if (!file->Close() && ok) {
    NoteFailure(sys, temp, failure);
    ok = false;
  }
  file.reset();
  if (!ok) sys.Delete(temp);
  return ok;
}

bool ReplaceFile(Platform& sys, const std::string& path, const std::string& temp,
                 std::string_view bytes, const std::string& dir, bool keep_mode,
                 StepFailure* failure) {
  if (!WriteTempFile(sys, temp, bytes, failure)) return false;
  if (keep_mode) {
    const FileInfo old = sys.Stat(path);
    if (old.regular && !sys.SetMode(temp, old.mode)) {
      NoteFailure(sys, temp, failure);
      sys.Delete(temp);
      return false;
    }
  }
  if (!sys.Rename(temp, path)) {
    NoteFailure(sys, path, failure);
    sys.Delete(temp);
    return false;
  }
  if (!sys.SyncDir(dir)) {
    NoteFailure(sys, dir, failure);
    return false;
  }
  return true;
}

int NameFirstFree(Platform& sys, const std::string& temp, const std::vector<std::string>& names,
                  const std::string& dir, size_t first) {
  StepFailure failure;
  for (size_t k = first; k < names.size(); ++k) {
    const RenameResult r = sys.RenameNoReplace(temp, names[k]);
    if (r == RenameResult::kExists) continue;
    if (r == RenameResult::kError) {
      NoteFailure(sys, names[k], &failure);
      throw failure.Error();
    }
    if (!sys.SyncDir(dir)) {
      NoteFailure(sys, dir, &failure);
      throw failure.Error();
    }
    return static_cast<int>(k);
  }
  return -1;
}

bool AppendDurably(Platform& sys, const std::string& path, std::string_view bytes,
                   const std::string& dir, StepFailure* failure) {
  const bool fresh = !sys.Stat(path).exists;
  std::unique_ptr<File> file = sys.Open(path, OpenMode::kAppend);
  if (!file) {
    NoteFailure(sys, path, failure);
    return false;
  }
  bool ok = file->Write(bytes.data(), static_cast<int64_t>(bytes.size())) && file->Sync();
  if (!ok) NoteFailure(sys, path, failure);
  if (!file->Close() && ok) {
    NoteFailure(sys, path, failure);
    ok = false;
  }
  if (ok && fresh && !sys.SyncDir(dir)) {
    NoteFailure(sys, dir, failure);
    ok = false;
  }
  return ok;
}

bool RemoveDurably(Platform& sys, const std::string& path, const std::string& dir,
                   StepFailure* failure) {
  if (!sys.Delete(path) && sys.Stat(path).exists) {
    NoteFailure(sys, path, failure);
    return false;
  }
  if (!sys.SyncDir(dir)) {
    NoteFailure(sys, dir, failure);
    return false;
  }
  return true;
}

FatalError WriteFailure(Platform& sys, const std::string& path) {
  return FailureOf(sys, path, CantWrite);
}

FatalError OpenFailure(Platform& sys, const std::string& path) {
  return FailureOf(sys, path, ErrorOpening);
}

FatalError ReadFailure(Platform& sys, const std::string& path) {
  return FailureOf(sys, path, CantRead);
}

FatalError ReadingFailure(Platform& sys, const std::string& path) {
  return FailureOf(sys, path, ErrorReading);
}

FatalError MarkFailure(Platform& sys, const std::string& path) {
  return FailureOf(sys, path, CantMarkMessage);
}

void ThrowIfFailed(bool done, const StepFailure& failure) {
  if (!done) throw failure.Error();
}

}  // namespace zantor
