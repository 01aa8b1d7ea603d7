// The durable steps every file protocol of the gateway is built from, after
// LevelDB's WriteStringToFileSync: write a file whole under a temporary
// name and flush it, give it its name (replacing only a file of the
// gateway's own, never one of WWIV's or a tosser's), flush the directory;
// append to a file and flush it; remove a file and flush the directory.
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
  FatalError Error() const { return link ? NotFollowed(path) : CantWrite(path, code); }
};

// Notes the failure of a step on `path`, with the reason the platform
// gives for its last operation (asked first, before anything else runs).
void NoteFailure(Platform& sys, const std::string& path, StepFailure* failure);

// Opens `path`, one of the gateway's own files of the data path (its
// records, the statistics, a temporary), to read, never through a symbolic
// link. nullptr when it cannot be opened, LastError() telling why; a
// symbolic link in its place throws NotFollowed.
std::unique_ptr<File> OpenOwnFile(Platform& sys, const std::string& path);

// Writes `bytes` to `temp`, created new (4), flushed and closed. False, with
// the failure noted, when any of it fails; a temporary left half written
// is removed.
bool WriteTempFile(Platform& sys, const std::string& temp, std::string_view bytes,
                   StepFailure* failure = nullptr);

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
// when the file is new.
bool AppendDurably(Platform& sys, const std::string& path, std::string_view bytes,
                   const std::string& dir, StepFailure* failure = nullptr);

// Removes `path` and flushes `dir` (3); true when the name is gone
// afterwards (also when it was never there).
bool RemoveDurably(Platform& sys, const std::string& path, const std::string& dir,
                   StepFailure* failure = nullptr);

// The error of a step on `path` that just failed, with the reason the
// platform gives for it and the path as it is on disk: "Can't write to",
// "Error opening file", "Can't read"; NotFollowed for a symbolic link that
// a step refused.
FatalError WriteFailure(Platform& sys, const std::string& path);
FatalError OpenFailure(Platform& sys, const std::string& path);
FatalError ReadFailure(Platform& sys, const std::string& path);
// The same for a packet: "Error reading", "Can't mark message in".
FatalError ReadingFailure(Platform& sys, const std::string& path);
FatalError MarkFailure(Platform& sys, const std::string& path);

// Throws the error of a step that failed.
void ThrowIfFailed(bool done, const StepFailure& failure);

}  // namespace zantor
