/*
 * Writes files so that a name appears only over finished contents. StagedFile carries a temporary
 * through Create, Write, Finish and then Replace or Name; its closed_ flag links the halves, since
 * the naming methods assert it and a failed step leaves it false. ReplaceFile, WriteTempFile and
 * the fallback branch of WriteNewFile drive that sequence, while the append and remove functions
 * work on the final name directly. Failures are either noted in a StepFailure for the caller or
 * thrown as a FatalError, and both ways ask LastError() before Stat or Resolve can disturb it.
 */
#include "core/durable.h"

#include <cassert>
#include <cerrno>
#include <memory>

#include "formats/file_names.h"
#include "platform/case_index.h"
#include "platform/read_file.h"

namespace zantor {

namespace {

// A step refuses a symbolic link with ELOOP, which a loop among the
// directories above the name gives too: the name itself tells the two apart.
bool RefusedLink(Platform& sys, const std::string& path, int code) {
  return code == ELOOP && sys.Stat(path).symlink;
}

// Notes the failure of a step on `path`, with the reason the platform
// gives for its last operation (asked first, before anything else runs).
void NoteFailure(Platform& sys, const std::string& path, StepFailure* failure) {
  const int code = sys.LastError();
  if (failure == nullptr) return;
  failure->code = code;
  failure->link = RefusedLink(sys, path, code);
  failure->path = sys.Resolve(path);
}

// The gateway's own records, the only files a rename may replace (2).
[[maybe_unused]] bool OwnRecord(const std::string& path) {
  // Both separators are accepted, and a bare name is used whole: "data/X.DAT" and "data\X.DAT" are
  // both judged as "X.DAT".
  const size_t slash = path.find_last_of("/\\");
  switch (KindOfDataFile(slash == std::string::npos ? path : path.substr(slash + 1))) {
    case DataFileKind::kStats:
    case DataFileKind::kJournal:
    case DataFileKind::kIntent:
    case DataFileKind::kDeadRecord:
    case DataFileKind::kPostDates:
    case DataFileKind::kSerials:
    case DataFileKind::kDupeRing:
    case DataFileKind::kOwedLines:
      return true;
    default:
      return false;
  }
}

}  // namespace

std::unique_ptr<File> OpenOwnFile(Platform& sys, const std::string& path) {
  std::unique_ptr<File> file = sys.Open(path, OpenMode::kReadNoFollow);
  if (!file && RefusedLink(sys, path, sys.LastError())) throw NotFollowed(sys.Resolve(path));
  return file;
}

std::unique_ptr<File> OpenOwnRecord(Platform& sys, const std::string& path, FileStep wording) {
  std::unique_ptr<File> file = OpenOwnFile(sys, path);
  if (file) return file;
  // The reason is saved before Stat runs, because Stat is what tells an absent record (nullptr)
  // from one that is there but would not open (throw).
  const int code = sys.LastError();
  if (!sys.Stat(path).exists) return nullptr;
  throw FileFailure(wording, sys.Resolve(path), code);
}

bool ReadOwnRecord(Platform& sys, const std::string& path, std::string& bytes, FileStep wording,
                   int64_t size_hint, int64_t limit) {
  std::unique_ptr<File> file = OpenOwnRecord(sys, path, wording);
  if (!file) return false;
  if (!ReadFile(*file, bytes, size_hint, limit)) throw ReadFailure(sys, path);
  file->Close();
  return true;
}

// The first failure since Create is the one told (7).
bool StagedFile::Failed(const std::string& path) {
  // The result is false every time, so a step can be written as `call || Failed(path)`. If a flush
  // fails and the close after it fails too, broken_ is already set and the flush's reason stays.
  if (!broken_) NoteFailure(sys_, path, &failure_);
  broken_ = true;
  return false;
}

bool StagedFile::Create(Leftover leftover) {
  // Clearing both flags lets one object stage another file: a failure of the previous one no
  // longer blocks naming or hides a new reason.
  broken_ = false;
  closed_ = false;
  if (leftover == Leftover::kRemoveOnClash) {
    file_ = sys_.Open(temp_, OpenMode::kCreateNew);
    if (file_) return true;
    // Should the left-over not go, the create's reason is the one told.
    const int code = sys_.LastError();
    if (!sys_.Delete(temp_)) {
      failure_ = {sys_.Resolve(temp_), code, false};
      broken_ = true;
      return false;
    }
  } else if (!sys_.Delete(temp_) && leftover == Leftover::kMustGo) {
    // Delete also fails when there was nothing to remove, so the step fails only if Stat still
    // finds the name; otherwise the create below goes ahead.
    const int code = sys_.LastError();
    if (sys_.Stat(temp_).exists) {
      failure_ = {sys_.Resolve(temp_), code, false};
      broken_ = true;
      return false;
    }
  }
  // Reached by all three modes once the name should be free. Under kRemoveFirst the result of
  // Delete was ignored, so a left-over that stayed shows up here as a failed create.
  file_ = sys_.Open(temp_, OpenMode::kCreateNew);  // (4)
  return file_ ? true : Failed(temp_);
}

bool StagedFile::WriteWhole(std::string_view bytes) {
  if (!Create()) return false;
  bool ok = Write(bytes);
  // Finish runs even after a failed write, so that the file is closed before Remove; passing `ok`
  // as its argument skips a pointless flush then.
  ok = Finish(ok) && ok;
  if (!ok) Remove();
  return ok;
}

bool StagedFile::Write(const void* data, size_t size) {
  assert(file_);
  return file_->Write(data, static_cast<int64_t>(size)) || Failed(temp_);
}

bool StagedFile::Finish(bool flush) {
  assert(file_);
  bool ok = !flush || file_->Sync() || Failed(temp_);
  // Close stands to the left of `&& ok` so that it is called even when the flush failed.
  ok = (file_->Close() || Failed(temp_)) && ok;
  file_.reset();
  // broken_ also remembers an earlier failed Write, so a file with a gap in it cannot take a name
  // although its flush and close went well. With `flush` false this still becomes true, and the
  // caller must flush the data before naming.
  closed_ = ok && !broken_;
  return closed_;
}

bool StagedFile::Replace(const std::string& path) {
  assert(closed_);  // (1)
  return ReplaceWith(sys_, temp_, path) || Failed(path);
}

bool StagedFile::FlushDirectory(const std::string& dir) {
  return sys_.SyncDir(dir) || Failed(dir);
}

RenameResult StagedFile::Name(const std::string& path) {
  assert(closed_);  // (1)
  const RenameResult r = NameWithoutReplacing(sys_, temp_, path);
  if (r == RenameResult::kError) Failed(path);
  return r;
}

int StagedFile::NameFirstFree(const std::vector<std::string>& names, const std::string& dir,
                              size_t first) {
  assert(closed_);  // (1)
  // The qualifier picks the free function over this method. Its failures are thrown and do not
  // reach failure_.
  return zantor::NameFirstFree(sys_, temp_, names, dir, first);
}

void StagedFile::Abandon() {
  file_.reset();
  closed_ = false;
}

bool StagedFile::Remove() {
  // A failed delete is not noted, so failure() goes on telling of the step that made the caller
  // give up.
  Abandon();
  return sys_.Delete(temp_);
}

bool ReplaceWith(Platform& sys, const std::string& temp, const std::string& path) {
  assert(OwnRecord(path));  // (2)
  return sys.Rename(temp, path);
}

RenameResult NameWithoutReplacing(Platform& sys, const std::string& temp, const std::string& path) {
  return sys.RenameNoReplace(temp, path);  // (2)
}

bool WriteTempFile(Platform& sys, const std::string& temp, std::string_view bytes,
                   StepFailure* failure) {
  StagedFile file(sys, temp);
  if (file.WriteWhole(bytes)) return true;
  if (failure != nullptr) *failure = file.failure();
  return false;
}

RenameResult WriteNewFile(Platform& sys, const std::string& path, const std::string& temp,
                          std::string_view bytes) {
  const auto size = static_cast<int64_t>(bytes.size());
  // No name exists until LinkUnnamed, so this branch has no temporary to remove on failure. A null
  // result means going on with `temp` below.
  if (std::unique_ptr<File> unnamed = sys.CreateUnnamed(DirectoryOf(path))) {
    if (!unnamed->Write(bytes.data(), size) || !unnamed->Sync()) throw WriteFailure(sys, path);
    const RenameResult named = sys.LinkUnnamed(*unnamed, path);  // (1, 2)
    if (named == RenameResult::kError) throw WriteFailure(sys, path);
    unnamed->Close();
    return named;
  }
  StagedFile file(sys, temp);
  if (!file.Create(Leftover::kMustGo)) throw file.Error();
  if (!file.Write(bytes) || !file.Finish()) {
    file.Remove();
    throw file.Error();
  }
  const RenameResult named = file.Name(path);
  // The temporary goes both when `path` is taken and when the rename failed; the error thrown next
  // was noted by Name before this delete.
  if (named != RenameResult::kOk) file.Remove();
  if (named == RenameResult::kError) throw file.Error();
  return named;
}

bool ReplaceFile(Platform& sys, const std::string& path, const std::string& temp,
                 std::string_view bytes, const std::string& dir, bool keep_mode,
                 StepFailure* failure) {
  StagedFile file(sys, temp);
  if (!file.WriteWhole(bytes)) {
    if (failure != nullptr) *failure = file.failure();
    return false;
  }
  // The mode is set before the rename, so the new file never stands at `path` with other
  // permissions. When no regular file is there yet, the temporary keeps the mode it was created
  // with.
  if (keep_mode) {
    const FileInfo old = sys.Stat(path);
    if (old.regular && !sys.SetMode(temp, old.mode)) {
      // Noted before the delete, which could replace the reason LastError() gives.
      NoteFailure(sys, temp, failure);
      sys.Delete(temp);
      return false;
    }
  }
  bool ok = file.Replace(path);
  if (!ok) sys.Delete(temp);
  // Skipped after a failed rename. If only this flush fails the result is false, yet the new
  // contents already stand at `path`.
  ok = ok && file.FlushDirectory(dir);  // (3)
  if (!ok && failure != nullptr) *failure = file.failure();
  return ok;
}

int NameFirstFree(Platform& sys, const std::string& temp, const std::vector<std::string>& names,
                  const std::string& dir, size_t first) {
  StepFailure failure;
  // With three names, `first` 1 and names[1] taken, the loop passes over 1 and returns 2. A
  // `first` at or past the end returns -1 without trying a rename.
  for (size_t k = first; k < names.size(); ++k) {
    const RenameResult r = NameWithoutReplacing(sys, temp, names[k]);
    if (r == RenameResult::kExists) continue;
    if (r == RenameResult::kError) {
      NoteFailure(sys, names[k], &failure);
      throw failure.Error();
    }
    // By now the file has its new name, so an error thrown here does not mean that the name was
    // not given.
    if (!sys.SyncDir(dir)) {
      NoteFailure(sys, dir, &failure);
      throw failure.Error();
    }
    return static_cast<int>(k);
  }
  return -1;
}

bool FlushFile(Platform& sys, const std::string& path, OpenMode mode) {
  std::unique_ptr<File> file = sys.Open(path, mode);
  bool ok = file && file->Sync();
  // Close comes before `ok` so that it runs after a failed flush as well; a file that did not open
  // gives false on both lines.
  ok = file && file->Close() && ok;
  return ok;
}

bool AppendDurably(Platform& sys, const std::string& path, std::string_view bytes,
                   const std::string& dir, StepFailure* failure) {
  // Asked before the open, since kAppend creates the file and Stat would then always find it.
  const bool fresh = !sys.Stat(path).exists;
  std::unique_ptr<File> file = sys.Open(path, OpenMode::kAppend);
  if (!file) {
    NoteFailure(sys, path, failure);
    return false;
  }
  bool ok = file->Write(bytes.data(), static_cast<int64_t>(bytes.size())) && file->Sync();
  if (!ok) NoteFailure(sys, path, failure);
  // The file is closed whatever happened before, but a failed close is noted only when the write
  // and flush succeeded, which keeps the first reason.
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
  // A name that was already gone counts as removed, and the directory is still flushed, since an
  // earlier removal may not have reached the disk.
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

FatalError FailureOf(Platform& sys, FileStep step, const std::string& path) {
  const int code = sys.LastError();
  if (RefusedLink(sys, path, code)) return NotFollowed(sys.Resolve(path));
  return FileFailure(step, sys.Resolve(path), code);
}

FatalError FailureOf(Platform& sys, FileStep step, const std::string& path, int code) {
  // The given code is used as it is, with no check for a symbolic link, because it need not come
  // from the platform's last operation.
  return FileFailure(step, sys.Resolve(path), code);
}

FatalError WriteFailure(Platform& sys, const std::string& path) {
  return FailureOf(sys, FileStep::kWrite, path);
}

FatalError OpenFailure(Platform& sys, const std::string& path) {
  return FailureOf(sys, FileStep::kOpenFile, path);
}

FatalError ReadFailure(Platform& sys, const std::string& path) {
  return FailureOf(sys, FileStep::kRead, path);
}

FatalError ReadingFailure(Platform& sys, const std::string& path) {
  return FailureOf(sys, FileStep::kReading, path);
}

FatalError MarkFailure(Platform& sys, const std::string& path) {
  return FailureOf(sys, FileStep::kMark, path);
}

void ThrowIfFailed(bool done, const StepFailure& failure) {
  if (!done) throw failure.Error();
}

}  // namespace zantor
