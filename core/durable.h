// The durable steps every file protocol of the gateway is built from, after
// LevelDB's WriteStringToFileSync: a file written, whole or in pieces, under
// a temporary name and flushed, then given its name (replacing only a file
// of the gateway's own, never one of WWIV's or a tosser's), its directory
// flushed; a record of the gateway's read back whole; a file removed and
// its directory flushed. No other code renames a file.
//
// The invariants these steps keep, cited by number where they are used:
//
//  (1) A file another program may read (a packet P<n>.NET, a stored
//      message, ZANTOR.DAT) takes its name only when it is whole and on
//      disk: written under a temporary name (or with no name at all),
//      flushed, closed, and only then named.
//  (2) Naming never replaces a file the gateway did not make: a packet or
//      a stored message takes a free name with a rename that refuses to
//      replace (or a link). Only the gateway's own records (ZANTOR.DAT, the
//      journal, the intent record) are replaced, by one atomic rename.
//  (3) After a name is given, replaced or removed, the directory is
//      flushed before the step counts as done, so that a power cut cannot
//      undo it once anything that depends on it has happened.
//  (4) A temporary is always created new: a left-over one is removed
//      first, never opened, since it might be a link to someone's file.
//  (5) A record that describes a change is on disk before the change
//      begins, and goes only once the change is on disk.
//  (6) Once named, a packet is never written, replaced or removed by the
//      gateway: the WWIV side may be reading it.
//  (7) A step that fails says so in one message naming the file as it is
//      on disk and the system's reason, the same message wherever the step
//      is taken.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "platform/platform.h"

namespace zantor {

// Where a step failed: the file (as it is on disk) and the errno value.
struct StepFailure {
  std::string path;
  int code = 0;
  bool link = false;  // a symbolic link stands at `path` and was not followed
  bool failed() const { return !path.empty(); }
  FatalError Error() const {
    return link ? NotFollowed(path) : FileFailure(FileStep::kWrite, path, code);
  }
};

// Opens `path`, one of the gateway's own files of the data path (its
// records, the statistics, a temporary), to read, never through a symbolic
// link. nullptr when it cannot be opened, LastError() telling why; a
// symbolic link in its place throws NotFollowed.
std::unique_ptr<File> OpenOwnFile(Platform& sys, const std::string& path);

// Opens the gateway's record `path` to read (OpenOwnFile). nullptr when it
// is not there; one that is there but will not open throws, with the
// reason asked right after the failed open (7): a record that cannot be
// read is never taken for absent. `wording`: "Error opening file" (the
// recovery records: the journal, the intent record, ZANTOR.DNT) or
// "Can't open" (FileStep::kOpen: the gateway's other records).
std::unique_ptr<File> OpenOwnRecord(Platform& sys, const std::string& path,
                                    FileStep wording = FileStep::kOpenFile);

// The whole record `path` into `bytes` (at most `limit` bytes; `size_hint`
// as ReadFile takes it): false when it is not there, and as OpenOwnRecord
// when it will not open; a failed read throws "Can't read".
bool ReadOwnRecord(Platform& sys, const std::string& path, std::string& bytes,
                   FileStep wording = FileStep::kOpenFile, int64_t size_hint = 0,
                   int64_t limit = INT64_MAX);

// What a new temporary does with one a stopped run left under its name
// (4): never opened, always removed.
enum class Leftover {
  kRemoveFirst,  // removed before the temporary is made
  // Made at once, the name removed and made again only when it is taken:
  // one call less for each of the many files of an export batch.
  kRemoveOnClash,
  // Removed first, and one that will not go is the step's failure (the
  // create would fail on it anyway, with a reason that says less).
  kMustGo,
};

// A file written in pieces under its temporary name and named only once it
// is whole: created new (4), written, flushed and closed (1), then renamed
// over one of the gateway's own records or to a name it never replaces
// (2), its directory flushed (3). Each step returns false when it fails,
// the failure noted (failure(): the file and the system's reason, asked
// right after the failed call, (7)); no step removes the temporary unless
// asked to (Remove), since after a failed rename only the disk knows
// whether it happened.
class StagedFile {
 public:
  StagedFile(Platform& sys, std::string temp) : sys_(sys), temp_(std::move(temp)) {}

  const std::string& temp() const { return temp_; }
  bool Create(Leftover leftover = Leftover::kRemoveFirst);
  bool is_open() const { return file_ != nullptr; }
  // The open file, for a caller that writes it its own way.
  File& file() { return *file_; }
  bool Write(const void* data, size_t size);
  bool Write(std::string_view bytes) { return Write(bytes.data(), bytes.size()); }
  // Create, Write and Finish in one: `bytes` as the whole file, flushed; a
  // temporary left half written is removed.
  bool WriteWhole(std::string_view bytes);
  // Flushes the file to disk and closes it; closed even when the flush
  // fails. `flush` false: only closed, for the files of a batch that one
  // flush of their file systems takes to disk (FlushFiles) before any of
  // them is named.
  bool Finish(bool flush = true);
  // The whole, closed file renamed over `path`, one of the gateway's own
  // records (2); the caller flushes the directory next (3).
  bool Replace(const std::string& path);
  // Flushes the directory `dir` of a name given, replaced or removed (3).
  bool FlushDirectory(const std::string& dir);
  // The whole, closed file given the name `path` only when it is free (2);
  // the caller flushes the directory (3), once for all it names.
  RenameResult Name(const std::string& path);
  // NameFirstFree (below) for this file.
  int NameFirstFree(const std::vector<std::string>& names, const std::string& dir,
                    size_t first = 0);
  // Closes the file if it is open, leaving the temporary as it is.
  void Abandon();
  // Closes the file if it is open and removes the temporary; true when it
  // is gone.
  bool Remove();

  const StepFailure& failure() const { return failure_; }
  FatalError Error() const { return failure_.Error(); }

 private:
  bool Failed(const std::string& path);

  Platform& sys_;
  std::string temp_;
  std::unique_ptr<File> file_;
  bool broken_ = false;  // a step failed since Create: failure_ tells which
  bool closed_ = false;  // written whole and closed: it may take a name
  StepFailure failure_;
};

// Renames the whole, flushed file `temp` over `path`, one of the gateway's
// own records (2); the caller flushes the directory (3). False, LastError()
// telling why, when the rename fails.
bool ReplaceWith(Platform& sys, const std::string& temp, const std::string& path);

// Gives the whole, closed file `temp` the name `path` only when no file
// has it (2); the caller flushes the directory (3).
RenameResult NameWithoutReplacing(Platform& sys, const std::string& temp, const std::string& path);

// Takes the data of `files`, written unflushed, to disk: one flush of the
// file systems that hold the directories `dirs`, or, where the platform
// cannot, each file opened (`mode`) and flushed in turn, then, with
// `with_dirs`, each of `dirs`. `files` is asked for only then. False when a
// flush fails.
template <class Files>
bool FlushFiles(Platform& sys, const std::vector<std::string>& dirs, Files files, OpenMode mode,
                bool with_dirs);

// Writes `bytes` to `temp`, created new (4), flushed and closed (a
// StagedFile written whole). False, with the failure noted, when any of it
// fails; a temporary left half written is removed.
bool WriteTempFile(Platform& sys, const std::string& temp, std::string_view bytes,
                   StepFailure* failure = nullptr);

// Makes the file `path` with `bytes` in it, never replacing one there (2)
// and never showing it empty or part written: written with no name where
// the platform can and linked to `path`, else under `temp` (made new, one
// left over that will not go being the failure) and renamed to `path`,
// flushed before it has its name (1). The directory is not flushed: for a
// file that lives only as long as the run that made it. kExists when
// `path` is there; a failed step throws its error (7).
RenameResult WriteNewFile(Platform& sys, const std::string& path, const std::string& temp,
                          std::string_view bytes);

// Replaces `path`, a file of the gateway's own, with `bytes`: written as
// `temp` (1), renamed over `path` (2), the directory `dir` flushed (3). With
// `keep_mode` the new file keeps the permission bits of the old one.
bool ReplaceFile(Platform& sys, const std::string& path, const std::string& temp,
                 std::string_view bytes, const std::string& dir, bool keep_mode = false,
                 StepFailure* failure = nullptr);

// Gives the whole, flushed file `temp` the first of `names` from `first` on
// that is free, never replacing one (2), and flushes `dir` (3). The index
// of the name taken, or -1 when every one is taken (`temp` then stays).
// Throws the step's error when the rename or the flush fails: whether a
// failed rename happened is then for the next run to find out.
int NameFirstFree(Platform& sys, const std::string& temp, const std::vector<std::string>& names,
                  const std::string& dir, size_t first = 0);

// Appends `bytes` to `path` (created if absent) and flushes it, and `dir`
// when the file is new (3).
bool AppendDurably(Platform& sys, const std::string& path, std::string_view bytes,
                   const std::string& dir, StepFailure* failure = nullptr);

// Removes `path` and flushes `dir` (3); true when the name is gone
// afterwards (also when it was never there).
bool RemoveDurably(Platform& sys, const std::string& path, const std::string& dir,
                   StepFailure* failure = nullptr);

// The error of a step on `path` that just failed, with the reason the
// platform gives for it (asked first) and the path as it is on disk;
// NotFollowed for a symbolic link that a step refused. With `code`, for a
// reason known otherwise (asked earlier, or the step's own: EEXIST when
// every name is taken).
FatalError FailureOf(Platform& sys, FileStep step, const std::string& path);
FatalError FailureOf(Platform& sys, FileStep step, const std::string& path, int code);
// FailureOf for the usual steps: "Can't write to", "Error opening file",
// "Can't read".
FatalError WriteFailure(Platform& sys, const std::string& path);
FatalError OpenFailure(Platform& sys, const std::string& path);
FatalError ReadFailure(Platform& sys, const std::string& path);
// The same for a packet: "Error reading", "Can't mark message in".
FatalError ReadingFailure(Platform& sys, const std::string& path);
FatalError MarkFailure(Platform& sys, const std::string& path);

// Throws the error of a step that failed.
void ThrowIfFailed(bool done, const StepFailure& failure);

// Flushes the file `path`, opened with `mode`; false when it will not open
// or the flush or the close fails.
bool FlushFile(Platform& sys, const std::string& path, OpenMode mode);

template <class Files>
bool FlushFiles(Platform& sys, const std::vector<std::string>& dirs, Files files, OpenMode mode,
                bool with_dirs) {
  const FlushResult result = sys.SyncFileSystems(dirs);
  if (result != FlushResult::kUnsupported) return result == FlushResult::kOk;
  for (const std::string& path : files()) {
    if (!FlushFile(sys, path, mode)) return false;
  }
  if (!with_dirs) return true;
  for (const std::string& dir : dirs) {
    if (!sys.SyncDir(dir)) return false;
  }
  return true;
}

}  // namespace zantor
