// The one seam between the gateway and the operating system: files, directory
// scans, the clock and the console. The gateway was born on MS-DOS, so this
// layer gives it DOS behaviour on Linux: file names that match whatever their
// letter case, "/" and "\" both separating directories, and local time in the
// zone of the TZ variable (the system's zone when it is unset).
//
// PosixPlatform is the real thing; ForwardingPlatform is the base of every
// wrapper. The test doubles (files in memory, failing or killing at a chosen
// operation) live with the tests, outside the gateway's own build.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zantor {

// Every operation the platform counts, for fault injection.
enum class Op {
  kOpen,    // opening an existing file
  kCreate,  // creating a file (exclusive, truncating or appending)
  kRead,
  kWrite,
  kSeek,
  kSync,    // flushing a file or a directory to disk
  kRename,  // replacing rename and rename that never replaces
  kDelete,
  kScan,
  kStat,  // status of a name or the size of an open file (Stat, SameFile, Size)
  kLock,
  kSetMode,  // changing permission bits
  kClose,    // closing a file (a deferred write error shows up here)
  // Not an operation: the number of kinds above, for tables indexed by Op.
  kKindCount,
};
inline constexpr size_t kOpKinds = static_cast<size_t>(Op::kKindCount);
const char* OpName(Op op);

// The system's text for an errno value ("Permission denied", "No space
// left on device"); empty for 0.
std::string ErrorReason(int code);

// Every mode but kRead refuses a symbolic link in the file's place (the
// open fails with ELOOP): a planted link redirects no write, and none of
// the gateway's own files is read through one.
enum class OpenMode {
  kRead,          // "rb": existing file, read only, through a symbolic link too
  kReadNoFollow,  // as kRead, but never through a symbolic link
  kReadWrite,     // "r+b": existing file, read and write, no truncation
  kCreateNew,     // new file, fails when the name exists (O_EXCL), read and write
  kTruncate,      // "w+b": created or emptied, read and write
  kAppend,        // "a+b": created if absent, every write goes to the end
};
// The modes that open only a file already there, and those that never write.
inline bool OpensExisting(OpenMode m) {
  return m == OpenMode::kRead || m == OpenMode::kReadNoFollow || m == OpenMode::kReadWrite;
}
inline bool ReadsOnly(OpenMode m) {
  return m == OpenMode::kRead || m == OpenMode::kReadNoFollow;
}

// An advisory lock on an open file (flock), the way WWIV 5's tools guard
// the files they share with the gateway: a shared lock to read, an
// exclusive one to change.
enum class LockKind { kShared, kExclusive };

// What tells one state of a file from another: the file itself (device and
// inode), its size and its last changes to the nanosecond, the contents'
// (mtime) and the inode's (ctime, which no program can set back).
struct FileStatus {
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t size = 0;
  int64_t mtime_ns = 0;
  int64_t ctime_ns = 0;
};

// An open file. Reads and writes are unbuffered calls on the underlying file;
// use ByteReader (platform/byte_reader.h) for byte-at-a-time reading.
class File {
 public:
  virtual ~File() = default;
  // Reads up to n bytes at the current position; returns the count read
  // (fewer than n only at the end of the file, 0 there), or -1 on error.
  virtual int64_t Read(void* buf, int64_t n) = 0;
  // Writes all n bytes at the current position (or at the end in append
  // mode); false when not all of them could be written.
  virtual bool Write(const void* buf, int64_t n) = 0;
  virtual bool Seek(int64_t offset) = 0;  // absolute position
  // Writes all n bytes at `offset`; the position afterwards is not
  // defined, so a caller seeks before its next read or write. One call
  // where the platform can (this default seeks, then writes).
  virtual bool WriteAt(int64_t offset, const void* buf, int64_t n) {
    return Seek(offset) && Write(buf, n);
  }
  // Reads up to n bytes at `offset`, as Read does; the position afterwards
  // is not defined. One call where the platform can (this default seeks,
  // then reads).
  virtual int64_t ReadAt(int64_t offset, void* buf, int64_t n) {
    return Seek(offset) ? Read(buf, n) : -1;
  }
  virtual int64_t Tell() = 0;
  virtual int64_t Size() = 0;  // -1 on error
  virtual bool Sync() = 0;     // data on disk (fsync)
  // The file's status as it was opened, or with `now` as it is now; false
  // where the platform cannot tell (this default).
  virtual bool Status(FileStatus& /*out*/, bool /*now*/) { return false; }
  virtual bool Close() = 0;  // false when a deferred write error shows up
  // Takes a lock of `kind` on the file, waiting while another process holds
  // one that conflicts, for at most `wait_ms` milliseconds; the lock lasts
  // until Close. False when it was not got in that time or cannot be had.
  virtual bool Lock(LockKind kind, int wait_ms) = 0;
  // Cuts the file to `size` bytes in place: it keeps its inode, its name
  // and every lock on it, so a writer waiting on the lock writes into it.
  virtual bool Truncate(int64_t size) = 0;
};

struct FileInfo {
  bool exists = false;
  bool regular = false;
  bool directory = false;
  bool symlink = false;  // the name itself is a symbolic link
  int64_t size = 0;
  uint32_t mode = 0;  // permission bits
  int64_t mtime = 0;  // last change of the contents, seconds since 1970
};

struct DirEntry {
  std::string name;
  int64_t size = 0;
  int64_t mtime = 0;  // last change of the contents, seconds since 1970
};

// Broken-down local time, as the DOS calendar functions gave it.
struct CalendarTime {
  int year = 1970;  // full year, e.g. 1990
  int month = 1;    // 1..12
  int day = 1;      // 1..31
  int hour = 0;
  int minute = 0;
  int second = 0;
  int weekday = 4;  // 0 = Sunday
};

// The zone DOS assumed without TZ: five hours behind UTC, with daylight
// saving time, zone names EST and EDT. The in-memory platform's fixed zone.
inline constexpr const char* kDefaultTimeZone = "EST5EDT,M3.2.0,M11.1.0";

enum class RenameResult { kOk, kExists, kError };
enum class FlushResult { kOk, kFailed, kUnsupported };

// An exclusive lock held while the object lives; the system drops it when
// the process dies.
class Lock {
 public:
  virtual ~Lock() = default;
};

class Platform {
 public:
  virtual ~Platform() = default;

  // The path an operation on `path` uses: "\" turned into "/", and each
  // component that does not exist as written matched against the directory
  // entries case-insensitively (an exact match wins; among several others the
  // first in byte order). A last component that matches nothing stays as
  // written, so a new file gets the name the gateway built. Every operation
  // below resolves its paths this way itself.
  virtual std::string Resolve(const std::string& path) = 0;

  // nullptr when the file cannot be opened or created.
  virtual std::unique_ptr<File> Open(const std::string& path, OpenMode mode) = 0;
  // Replaces `to` when it exists (atomic on the same file system).
  virtual bool Rename(const std::string& from, const std::string& to) = 0;
  // Gives `from` the name `to` only when `to` does not exist.
  virtual RenameResult RenameNoReplace(const std::string& from, const std::string& to) = 0;
  virtual bool Delete(const std::string& path) = 0;
  // Status of the name itself (a symbolic link is not followed).
  virtual FileInfo Stat(const std::string& path) = 0;
  // True when the user running the program may change the file `path`, or
  // make and change files in it when it is a directory. This default reads
  // the owner's permission bits only.
  virtual bool Writable(const std::string& path);
  // True when both names are links to one and the same file.
  virtual bool SameFile(const std::string& a, const std::string& b) = 0;
  // Sets the permission bits of a file (a rewritten file keeps its own).
  virtual bool SetMode(const std::string& path, uint32_t mode) = 0;
  // Flushes a directory's entries to disk (after renames and creates).
  virtual bool SyncDir(const std::string& dir) = 0;
  // Flushes to disk the data of every file on the file systems that hold
  // the directories `dirs` (syncfs, once for each file system): one flush
  // for a whole batch of files written without one each. A platform that
  // cannot (this default) says kUnsupported, and the caller flushes each
  // of its files instead.
  virtual FlushResult SyncFileSystems(const std::vector<std::string>& dirs);
  // A new regular file in `dir` that has no name yet, open for reading and
  // writing; it is gone when closed unless LinkUnnamed named it first. A
  // reader never sees it while it is being written, and naming it needs no
  // temporary name. nullptr where the file system or the platform cannot
  // make one (this default), or no more can be held open: the caller then
  // writes under a temporary name and renames it.
  virtual std::unique_ptr<File> CreateUnnamed(const std::string& dir);
  // Gives a file from CreateUnnamed the name `to` only when no name equal
  // to `to` but for case exists (kExists then): it never replaces one.
  virtual RenameResult LinkUnnamed(File& file, const std::string& to);
  // The regular files of `dir` whose names match "*.MSG" in any letter case
  // (no directories, no dot-files, no links or devices), with their sizes,
  // in ascending message number, then name. Empty when `dir` cannot be read.
  virtual std::vector<DirEntry> ScanMsg(const std::string& dir) = 0;
  // The names in `dir` (files, directories, anything; no "." or ".."), in
  // byte order; empty when it cannot be read. This default knows none.
  virtual std::vector<std::string> ListNames(const std::string& dir);
  // Takes an exclusive lock on `path` (created if absent), or on the
  // directory `path` names; nullptr when another process holds it (then
  // LastError() gives EWOULDBLOCK) or it cannot be opened or made. A lock
  // taken on a file is on the file that bears the name once it is held.
  virtual std::unique_ptr<Lock> TryLock(const std::string& path) = 0;
  // Takes a shared lock on the existing file or directory `path`, never
  // making it: readers share it, and it keeps out (and is kept out by) an
  // exclusive TryLock. nullptr when `path` does not exist (LastError()
  // gives ENOENT) or another process holds it exclusively (EWOULDBLOCK).
  virtual std::unique_ptr<Lock> TryLockShared(const std::string& path) = 0;

  // Why the last operation that failed did: an errno value (EACCES,
  // ENOSPC, ...), or 0 when the platform cannot tell. Asked right after
  // the failure, before any other call. ErrorReason (below) gives its text.
  virtual int LastError() { return 0; }

  // The process's working directory, absolute, against which relative
  // paths are taken; "" when it cannot be told (removed, unreadable). This
  // default, for platforms with no working directory of their own, is "/".
  virtual std::string WorkingDirectory();

  // This process, and whether a process of that id is running now.
  virtual int64_t ProcessId() { return 0; }
  virtual bool ProcessAlive(int64_t pid) { return pid == ProcessId(); }
  // Waits about `milliseconds` (a test double advances its clock instead).
  virtual void Pause(int64_t milliseconds) = 0;

  // Seconds since 1970-01-01 00:00 UTC.
  virtual int64_t Now() = 0;
  virtual CalendarTime LocalTime(int64_t t) = 0;
  // Local calendar time to seconds since 1970 (weekday ignored).
  virtual int64_t MakeTime(const CalendarTime& c) = 0;

  // Console output (standard output).
  virtual void Print(std::string_view text) = 0;
  // Errors and warnings of a quiet run (standard error), so that a cron
  // line that sends the output away still mails them. This default prints
  // them with the rest.
  virtual void PrintError(std::string_view text);
  // True when standard output is a terminal a person watches (not a pipe,
  // a file or cron's mail): only then is a progress line worth drawing.
  // This default says no.
  virtual bool ConsoleIsTerminal();
  // The character set of the console and the log, as the locale names it
  // for the C library's iconv ("UTF-8", "ISO-8859-15"); "" for the C
  // locale (and this default): bytes go out unchanged.
  virtual std::string ConsoleCharset();
  // Progress text for the terminal (standard error), drawn over itself with
  // carriage returns; this default drops it.
  virtual void ShowProgress(std::string_view text);

  // One line to the system log under the name "zantor", with the priority
  // of `level`: '!' error, '?' warning, anything else information. This
  // default drops it.
  virtual void Syslog(char level, std::string_view line);
};

// `path` as an absolute path: as it is when it begins with "/" (or "\\"),
// else taken in the directory `base` (absolute). Components "." and empty
// ones are dropped; ".." is kept, since a directory it leaves may be a link.
// `path` as it is when `base` is "".
std::string AbsolutePath(const std::string& base, const std::string& path);

}  // namespace zantor
