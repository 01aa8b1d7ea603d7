#include "platform/posix_platform.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <signal.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <syslog.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <set>
#include <string>

#include "platform/calendar.h"
#include "platform/dos_names.h"

namespace zantor {

namespace {

// Unbuffered file on a descriptor; every call is one or a few system calls.
class PosixFile : public File {
 public:
  // `unnamed_open`, for an unnamed file, counts it while it is open.
  PosixFile(int fd, std::shared_ptr<int> last_error, std::shared_ptr<size_t> unnamed_open = nullptr)
      : fd_(fd), last_error_(std::move(last_error)), unnamed_open_(std::move(unnamed_open)) {
    if (unnamed_open_) ++*unnamed_open_;
  }
  // `opened`: the file's status taken right after it was opened.
  PosixFile(int fd, std::shared_ptr<int> last_error, const struct stat& opened)
      : PosixFile(fd, std::move(last_error)) {
    opened_ = opened;
    has_opened_ = true;
  }
  ~PosixFile() override {
    if (fd_ >= 0) close(fd_);
    Forget();
  }
  int fd() const { return fd_; }

  int64_t Read(void* buf, int64_t n) override {
    int64_t r = DoRead(buf, n);
    *last_error_ = (r < 0) ? errno : 0;
    return r;
  }

  bool Write(const void* buf, int64_t n) override {
    bool r = DoWrite(buf, n);
    *last_error_ = (!r) ? errno : 0;
    return r;
  }

  bool WriteAt(int64_t offset, const void* buf, int64_t n) override {
    bool r = DoWriteAt(offset, buf, n);
    *last_error_ = (!r) ? errno : 0;
    return r;
  }

  int64_t ReadAt(int64_t offset, void* buf, int64_t n) override {
    int64_t r = DoReadAt(offset, buf, n);
    *last_error_ = (r < 0) ? errno : 0;
    return r;
  }

  bool Seek(int64_t offset) override {
    bool r = DoSeek(offset);
    *last_error_ = (!r) ? errno : 0;
    return r;
  }

  int64_t Size() override {
    int64_t r = DoSize();
    *last_error_ = (r < 0) ? errno : 0;
    return r;
  }

  bool Sync() override {
    bool r = DoSync();
    *last_error_ = (!r) ? errno : 0;
    return r;
  }

  bool Status(FileStatus& out, bool now) override {
    struct stat st;
    if (now || !has_opened_) {
      const bool r = fd_ >= 0 && fstat(fd_, &st) == 0;
      *last_error_ = (!r) ? errno : 0;
      if (!r) return false;
    } else {
      st = opened_;
    }
    out.device = static_cast<uint64_t>(st.st_dev);
    out.inode = static_cast<uint64_t>(st.st_ino);
    out.size = static_cast<int64_t>(st.st_size);
    out.mtime_ns = Nanoseconds(st.st_mtim);
    out.ctime_ns = Nanoseconds(st.st_ctim);
    return true;
  }

  bool Close() override {
    bool r = DoClose();
    *last_error_ = (!r) ? errno : 0;
    return r;
  }

  bool Lock(LockKind kind, int wait_ms) override {
    bool r = DoLock(kind, wait_ms);
    *last_error_ = (!r) ? errno : 0;
    return r;
  }

  bool Truncate(int64_t size) override {
    bool r = DoTruncate(size);
    *last_error_ = (!r) ? errno : 0;
    return r;
  }

  int64_t Tell() override { return fd_ < 0 ? -1 : static_cast<int64_t>(lseek(fd_, 0, SEEK_CUR)); }

 private:
  int64_t DoRead(void* buf, int64_t n) {
    if (fd_ < 0 || n < 0) return -1;
    char* p = static_cast<char*>(buf);
    int64_t done = 0;
    while (done < n) {
      ssize_t r = read(fd_, p + done, static_cast<size_t>(n - done));
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) return -1;
      // A regular file (the only kind opened) reads short only at its
      // end: no second call to learn so.
      const bool at_end = r < n - done;
      done += r;
      if (at_end) break;
    }
    return done;
  }

  int64_t DoReadAt(int64_t offset, void* buf, int64_t n) {
    if (fd_ < 0 || n < 0 || offset < 0) return -1;
    char* p = static_cast<char*>(buf);
    int64_t done = 0;
    while (done < n) {
      ssize_t r = pread(fd_, p + done, static_cast<size_t>(n - done), offset + done);
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) return -1;
      const bool at_end = r < n - done;  // as in DoRead
      done += r;
      if (at_end) break;
    }
    return done;
  }

  bool DoWrite(const void* buf, int64_t n) {
    if (fd_ < 0 || n < 0) return false;
    const char* p = static_cast<const char*>(buf);
    int64_t done = 0;
    while (done < n) {
      ssize_t w = write(fd_, p + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return false;
      done += w;
    }
    return true;
  }

  bool DoWriteAt(int64_t offset, const void* buf, int64_t n) {
    if (fd_ < 0 || n < 0 || offset < 0) return false;
    const char* p = static_cast<const char*>(buf);
    int64_t done = 0;
    while (done < n) {
      ssize_t w = pwrite(fd_, p + done, static_cast<size_t>(n - done), offset + done);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return false;
      done += w;
    }
    return true;
  }

  bool DoSeek(int64_t offset) {
    return fd_ >= 0 && offset >= 0 && lseek(fd_, static_cast<off_t>(offset), SEEK_SET) >= 0;
  }

  int64_t DoSize() {
    struct stat st;
    if (fd_ < 0 || fstat(fd_, &st) != 0) return -1;
    return static_cast<int64_t>(st.st_size);
  }

  bool DoSync() { return fd_ >= 0 && fsync(fd_) == 0; }

  // Polled without blocking, so a process that never lets go cannot hold
  // the run for good.
  bool DoLock(LockKind kind, int wait_ms) {
    if (fd_ < 0) return false;
    const int how = (kind == LockKind::kShared ? LOCK_SH : LOCK_EX) | LOCK_NB;
    constexpr long kPollNs = 2'000'000;
    for (long waited_ns = 0;; waited_ns += kPollNs) {
      if (flock(fd_, how) == 0) return true;
      if (errno != EWOULDBLOCK && errno != EINTR) return false;
      if (waited_ns >= static_cast<long>(wait_ms) * 1'000'000) {
        errno = EWOULDBLOCK;
        return false;
      }
      const struct timespec pause = {0, kPollNs};
      nanosleep(&pause, nullptr);
    }
  }

  bool DoTruncate(int64_t size) {
    if (fd_ < 0 || size < 0) return false;
    int r;
    do {
      r = ftruncate(fd_, static_cast<off_t>(size));
    } while (r != 0 && errno == EINTR);
    return r == 0;
  }

  bool DoClose() {
    if (fd_ < 0) return false;
    int fd = fd_;
    fd_ = -1;
    Forget();
    // On Linux the descriptor is gone even when close is interrupted.
    return close(fd) == 0 || errno == EINTR;
  }

  void Forget() {
    if (unnamed_open_) --*unnamed_open_;
    unnamed_open_.reset();
  }
  static int64_t Nanoseconds(const struct timespec& t) {
    return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + static_cast<int64_t>(t.tv_nsec);
  }

  int fd_;
  std::shared_ptr<int> last_error_;
  std::shared_ptr<size_t> unnamed_open_;
  struct stat opened_ {};
  bool has_opened_ = false;
};

class PosixLock : public Lock {
 public:
  explicit PosixLock(int fd) : fd_(fd) {}
  ~PosixLock() override { close(fd_); }

 private:
  int fd_;
};

bool LstatPath(const std::string& path, struct stat& st) {
  return lstat(path.c_str(), &st) == 0;
}

// The "*.MSG" regular files of a directory with their sizes; false when it
// cannot be read. Each entry's status is asked relative to the open
// directory, so no path is walked again per file.
bool ListMsgFiles(const std::string& dir, std::vector<DirEntry>& entries) {
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return false;
  const int fd = dirfd(d);
  while (struct dirent* e = readdir(d)) {
    struct stat st;
    if (!IsMsgName(e->d_name) || fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(st.st_mode)) {
      continue;
    }
    entries.push_back(
        {e->d_name, static_cast<int64_t>(st.st_size), static_cast<int64_t>(st.st_mtim.tv_sec)});
  }
  closedir(d);
  return true;
}

int OpenFlags(OpenMode mode) {
  // O_NONBLOCK keeps a FIFO from hanging the open; only regular files are
  // kept, for which the flag means nothing. Only kRead follows a symbolic
  // link, so a planted link cannot redirect a write.
  const int common = O_CLOEXEC | O_NONBLOCK;
  switch (mode) {
    case OpenMode::kRead:
      return common | O_RDONLY;
    case OpenMode::kReadNoFollow:
      return common | O_RDONLY | O_NOFOLLOW;
    case OpenMode::kReadWrite:
      return common | O_RDWR | O_NOFOLLOW;
    case OpenMode::kCreateNew:
      // Only a new regular file can come of it: no FIFO to guard against.
      return O_CLOEXEC | O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW;
    case OpenMode::kTruncate:
      return common | O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW;
    case OpenMode::kAppend:
      return common | O_RDWR | O_CREAT | O_APPEND | O_NOFOLLOW;
  }
  return -1;
}

// Opens and checks that the result is a regular file; -1 otherwise. The
// status taken for the check goes to `opened`, when given and taken.
int OpenRegular(const std::string& path, int flags, struct stat* opened = nullptr) {
  int fd;
  do {
    fd = open(path.c_str(), flags, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return -1;
  if ((flags & (O_CREAT | O_EXCL)) == (O_CREAT | O_EXCL)) return fd;  // made new: regular
  struct stat st;
  // O_NONBLOCK stays set: Linux ignores it in the reads and writes of a
  // regular file, the only kind kept, so clearing it would cost a call
  // per file for nothing.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    errno = EINVAL;
    return -1;
  }
  if (opened != nullptr) *opened = st;
  return fd;
}

int OpenUnnamedIn(const std::string& dir) {
  int fd;
  do {
    fd = open(dir.empty() ? "." : dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Gives `from` the name `to` with link and unlink, for file systems without
// an atomic rename that refuses to replace.
RenameResult LinkAndUnlink(const std::string& from, const std::string& to) {
  if (link(from.c_str(), to.c_str()) != 0) {
    return errno == EEXIST ? RenameResult::kExists : RenameResult::kError;
  }
  if (unlink(from.c_str()) != 0) {
    unlink(to.c_str());
    return RenameResult::kError;
  }
  return RenameResult::kOk;
}

}  // namespace

PosixPlatform::PosixPlatform() {
  LoadTimeZoneOnce();
}

std::string PosixPlatform::Resolve(const std::string& path) {
  struct stat st;
  bool exists = false;
  return Locate(path, st, exists);
}

// Most names the gateway uses exist as written, so the first status query
// answers both the resolution and the caller's question about the file. A
// name about to be made (`fresh`) mostly does not exist in any case: the
// directory's cached names tell so without a query of the name itself.
std::string PosixPlatform::Locate(const std::string& path, struct stat& st, bool& exists,
                                  bool fresh) {
  std::string p = path;
  std::replace(p.begin(), p.end(), '\\', '/');
  exists = false;
  if (p.empty()) return p;
  if (!fresh && LstatPath(p, st)) {
    exists = true;
    return p;
  }
  // A name in a directory named as it is on disk: only the last part is
  // looked up, with the directory's status taken once for both.
  const size_t slash = p.rfind('/');
  if (slash != std::string::npos && slash > 0 && slash + 1 < p.size()) {
    const std::string parent = p.substr(0, slash);
    const std::string base = p.substr(slash + 1);
    struct stat dir;
    if (base != "." && base != ".." && stat(parent.c_str(), &dir) == 0 && S_ISDIR(dir.st_mode)) {
      std::optional<std::string> match = names_.Find(parent, base, &dir);
      if (!match) return p;
      // An exact match wins over the first variant.
      if (fresh && LstatPath(p, st)) {
        exists = true;
        return p;
      }
      std::string resolved = parent + "/" + *match;
      exists = LstatPath(resolved, st);
      return resolved;
    }
  }
  if (fresh && LstatPath(p, st)) {
    exists = true;
    return p;
  }
  std::string resolved = ResolveDosPath(
      p,
      [&p](const std::string& q) {
        struct stat s;
        return q != p && LstatPath(q, s);  // p itself is known to be absent
      },
      [this](const std::string& dir, const std::string& name) { return names_.Find(dir, name); });
  exists = resolved != p && LstatPath(resolved, st);
  return resolved;
}

std::unique_ptr<File> PosixPlatform::DoOpen(const std::string& path, OpenMode mode) {
  names_.NewOperation();
  const bool creates = !OpensExisting(mode);
  if (!creates) {
    // An existing file is mostly named as it is on disk: tried as written
    // first, it needs no status query to resolve.
    std::string p = path;
    std::replace(p.begin(), p.end(), '\\', '/');
    struct stat opened;
    int fd = p.empty() ? -1 : OpenRegular(p, OpenFlags(mode), &opened);
    if (fd >= 0) return std::make_unique<PosixFile>(fd, last_error_, opened);
    if (errno != ENOENT && errno != ENOTDIR) return nullptr;
  }
  struct stat st;
  bool exists = false;
  const std::string p = Locate(path, st, exists, creates);
  if (creates) names_.BeforeChange(p);
  struct stat opened {};
  int fd = OpenRegular(p, OpenFlags(mode), &opened);
  // A file made and then refused is still there.
  if (creates && !exists && (fd >= 0 || LstatPath(p, st))) names_.Added(p);
  if (fd < 0) return nullptr;
  // A file made new was not checked: its status is taken when asked for.
  if (!S_ISREG(opened.st_mode)) return std::make_unique<PosixFile>(fd, last_error_);
  return std::make_unique<PosixFile>(fd, last_error_, opened);
}

bool PosixPlatform::DoRename(const std::string& from, const std::string& to) {
  names_.NewOperation();
  struct stat st;
  bool from_exists = false, to_exists = false;
  const std::string f = Locate(from, st, from_exists), t = Locate(to, st, to_exists);
  names_.BeforeChange(f);
  names_.BeforeChange(t);
  if (rename(f.c_str(), t.c_str()) != 0) return false;
  names_.Moved(f, t, to_exists);
  return true;
}

RenameResult PosixPlatform::DoRenameNoReplace(const std::string& from, const std::string& to) {
  names_.NewOperation();
  struct stat st;
  bool to_exists = false;
  const std::string t = Locate(to, st, to_exists, true);
  names_.BeforeChange(t);
  // The file renamed is mostly named as it is on disk: tried as written
  // first, it needs no status query to resolve.
  std::string f = from;
  std::replace(f.begin(), f.end(), '\\', '/');
  names_.BeforeChange(f);
  int renamed = renameat2(AT_FDCWD, f.c_str(), AT_FDCWD, t.c_str(), RENAME_NOREPLACE);
  if (renamed != 0 && errno == ENOENT) {
    bool from_exists = false;
    const std::string resolved = Locate(from, st, from_exists);
    if (resolved != f) {
      f = resolved;
      names_.BeforeChange(f);
      renamed = renameat2(AT_FDCWD, f.c_str(), AT_FDCWD, t.c_str(), RENAME_NOREPLACE);
    } else {
      errno = ENOENT;
    }
  }
  RenameResult result = RenameResult::kOk;
  if (renamed != 0) {
    if (errno == EEXIST) return RenameResult::kExists;
    if (errno != EINVAL && errno != ENOSYS) return RenameResult::kError;
    result = LinkAndUnlink(f, t);
    if (result != RenameResult::kOk) return result;
  }
  names_.Moved(f, t, false);
  return result;
}

bool PosixPlatform::DoDelete(const std::string& path) {
  names_.NewOperation();
  const std::string p = Resolve(path);
  names_.BeforeChange(p);
  if (unlink(p.c_str()) != 0) return false;
  names_.Removed(p);
  return true;
}

FileInfo PosixPlatform::Stat(const std::string& path) {
  names_.NewOperation();
  FileInfo info;
  struct stat st;
  bool exists = false;
  Locate(path, st, exists);
  if (!exists) return info;
  info.exists = true;
  info.regular = S_ISREG(st.st_mode);
  info.directory = S_ISDIR(st.st_mode);
  info.symlink = S_ISLNK(st.st_mode);
  info.size = static_cast<int64_t>(st.st_size);
  info.mode = static_cast<uint32_t>(st.st_mode & 07777);
  info.mtime = static_cast<int64_t>(st.st_mtim.tv_sec);
  return info;
}

bool PosixPlatform::SameFile(const std::string& a, const std::string& b) {
  names_.NewOperation();
  struct stat sa, sb;
  bool a_exists = false, b_exists = false;
  Locate(a, sa, a_exists);
  Locate(b, sb, b_exists);
  return a_exists && b_exists && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool PosixPlatform::Writable(const std::string& path) {
  names_.NewOperation();
  struct stat st;
  bool exists = false;
  const std::string p = Locate(path, st, exists);
  if (!exists) return false;
  // A directory must also be searchable for its files to be made.
  const int want = S_ISDIR(st.st_mode) ? W_OK | X_OK : W_OK;
  return access(p.c_str(), want) == 0;
}

bool PosixPlatform::DoSetMode(const std::string& path, uint32_t mode) {
  names_.NewOperation();
  struct stat st;
  bool exists = false;
  const std::string p = Locate(path, st, exists);
  // chmod follows links and Linux has no chmod that does not; refuse links.
  if (!exists || S_ISLNK(st.st_mode)) return false;
  return chmod(p.c_str(), static_cast<mode_t>(mode & 07777)) == 0;
}

bool PosixPlatform::DoSyncDir(const std::string& dir) {
  names_.NewOperation();
  std::string d = Resolve(dir);
  int fd = open(d.empty() ? "." : d.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = fsync(fd) == 0;
  return close(fd) == 0 && ok;
}

// One syncfs for each file system: far cheaper than a flush per file, each
// of which waits for its own journal commit.
FlushResult PosixPlatform::DoSyncFileSystems(const std::vector<std::string>& dirs) {
  names_.NewOperation();
  std::set<dev_t> done;
  for (const std::string& dir : dirs) {
    const std::string d = Resolve(dir);
    const int fd = open(d.empty() ? "." : d.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return FlushResult::kFailed;
    struct stat st;
    bool ok = fstat(fd, &st) == 0;
    if (ok && done.insert(st.st_dev).second) ok = syncfs(fd) == 0;
    if (close(fd) != 0 || !ok) return FlushResult::kFailed;
  }
  return FlushResult::kOk;
}

constexpr rlim_t kMostDescriptors = 16384;

// O_TMPFILE, named with linkat by its descriptor or else through
// /proc/self/fd, which must be there. Half the descriptors the process may
// open at most are held this way, the rest stay for the named files.
std::unique_ptr<File> PosixPlatform::DoCreateUnnamed(const std::string& dir) {
  names_.NewOperation();
  if (!unnamed_checked_) {
    unnamed_checked_ = true;
    struct rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && access("/proc/self/fd", X_OK) == 0) {
      // A batch holds thousands of files: the soft limit (often 1024) is
      // raised as far as the hard one allows, up to kMostDescriptors.
      const rlim_t want = std::min<rlim_t>(limit.rlim_max, kMostDescriptors);
      if (limit.rlim_cur < want) {
        struct rlimit raised = limit;
        raised.rlim_cur = want;
        if (setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
      }
      unnamed_most_ = static_cast<size_t>(std::min<rlim_t>(limit.rlim_cur, kMostDescriptors) / 2);
    }
  }
  if (*unnamed_open_ >= unnamed_most_) return nullptr;
  // The directory is mostly named as it is on disk: tried as written
  // first, it needs no status query to resolve.
  std::string d = dir;
  std::replace(d.begin(), d.end(), '\\', '/');
  int fd = OpenUnnamedIn(d);
  if (fd < 0 && (errno == ENOENT || errno == ENOTDIR)) fd = OpenUnnamedIn(Resolve(dir));
  if (fd < 0) return nullptr;
  return std::make_unique<PosixFile>(fd, last_error_, unnamed_open_);
}

RenameResult PosixPlatform::DoLinkUnnamed(File& file, const std::string& to) {
  names_.NewOperation();
  const PosixFile* posix = dynamic_cast<const PosixFile*>(&file);
  if (posix == nullptr || posix->fd() < 0) return RenameResult::kError;
  struct stat st;
  bool exists = false;
  const std::string t = Locate(to, st, exists, true);
  if (exists) return RenameResult::kExists;
  names_.BeforeChange(t);
  // Newer kernels let the file's opener link it by its descriptor, which
  // spares the walk through /proc; older ones refuse (ENOENT).
  if (link_by_descriptor_ && linkat(posix->fd(), "", AT_FDCWD, t.c_str(), AT_EMPTY_PATH) == 0) {
    names_.Added(t);
    return RenameResult::kOk;
  }
  if (link_by_descriptor_ && errno == EEXIST) return RenameResult::kExists;
  const std::string self = "/proc/self/fd/" + std::to_string(posix->fd());
  if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, t.c_str(), AT_SYMLINK_FOLLOW) != 0) {
    return errno == EEXIST ? RenameResult::kExists : RenameResult::kError;
  }
  link_by_descriptor_ = false;
  names_.Added(t);
  return RenameResult::kOk;
}

std::vector<DirEntry> PosixPlatform::ScanMsg(const std::string& dir) {
  names_.NewOperation();
  std::string d = Resolve(dir);
  std::vector<DirEntry> entries;
  if (!ListMsgFiles(d.empty() ? "." : d, entries)) return {};
  SortByMessageNumber(entries);
  return entries;
}

// A lock file may be unlinked or replaced between its open and its flock
// (by a sysop, or by a run that held it and cleaned up): the lock is only
// held once the name still leads to the locked file. A lock file the user
// may not write is locked through a read-only descriptor, which flock
// allows, so that a run that cannot write the data path learns so from the
// step that writes, not from the lock.
std::unique_ptr<Lock> PosixPlatform::DoTryLock(const std::string& path) {
  names_.NewOperation();
  struct stat st;
  bool exists = false;
  const std::string p = Locate(path, st, exists);
  if (exists && S_ISDIR(st.st_mode)) {
    const int fd = open(p.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const int saved = errno;
      close(fd);
      errno = saved;
      return nullptr;
    }
    return std::make_unique<PosixLock>(fd);
  }
  names_.BeforeChange(p);
  for (int attempt = 0; attempt < 8; ++attempt) {
    int fd = OpenRegular(p, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0 && errno == EACCES) {
      if (!LstatPath(p, st)) {
        errno = EACCES;  // not there, and not to be made
        return nullptr;
      }
      fd = OpenRegular(p, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    }
    const int open_error = errno;
    if (!exists && (fd >= 0 || LstatPath(p, st))) names_.Added(p);
    errno = open_error;
    if (fd < 0) return nullptr;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const int refused = errno;
      close(fd);
      errno = refused;
      return nullptr;
    }
    struct stat held, named;
    if (fstat(fd, &held) == 0 && LstatPath(p, named) && held.st_dev == named.st_dev &&
        held.st_ino == named.st_ino) {
      return std::make_unique<PosixLock>(fd);
    }
    close(fd);
    exists = LstatPath(p, st);
  }
  errno = EWOULDBLOCK;
  return nullptr;
}

// Read only, so a shared lock needs no right to write and makes nothing.
std::unique_ptr<Lock> PosixPlatform::DoTryLockShared(const std::string& path) {
  names_.NewOperation();
  struct stat st;
  bool exists = false;
  const std::string p = Locate(path, st, exists);
  if (!exists) {
    errno = ENOENT;
    return nullptr;
  }
  const int flags = S_ISDIR(st.st_mode) ? O_RDONLY | O_DIRECTORY | O_CLOEXEC
                                        : O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
  int fd;
  do {
    fd = open(p.c_str(), flags);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return nullptr;
  if (flock(fd, LOCK_SH | LOCK_NB) != 0) {
    const int refused = errno;
    close(fd);
    errno = refused;
    return nullptr;
  }
  return std::make_unique<PosixLock>(fd);
}

// Each operation notes why it failed, or that it did not: a failure
// decided without a system call (a name that exists, a file that is not
// regular) keeps the errno the check set, and internal lookups that fail
// on the way to a success leave nothing behind.
void PosixPlatform::Noted(bool failed) {
  *last_error_ = failed ? errno : 0;
}

int PosixPlatform::LastError() {
  return *last_error_;
}

std::unique_ptr<File> PosixPlatform::Open(const std::string& path, OpenMode mode) {
  std::unique_ptr<File> r = DoOpen(path, mode);
  Noted(r == nullptr);
  return r;
}

bool PosixPlatform::Rename(const std::string& from, const std::string& to) {
  bool r = DoRename(from, to);
  Noted(!r);
  return r;
}

RenameResult PosixPlatform::RenameNoReplace(const std::string& from, const std::string& to) {
  RenameResult r = DoRenameNoReplace(from, to);
  Noted(r != RenameResult::kOk);
  return r;
}

bool PosixPlatform::Delete(const std::string& path) {
  bool r = DoDelete(path);
  Noted(!r);
  return r;
}

bool PosixPlatform::SetMode(const std::string& path, uint32_t mode) {
  bool r = DoSetMode(path, mode);
  Noted(!r);
  return r;
}

bool PosixPlatform::SyncDir(const std::string& dir) {
  bool r = DoSyncDir(dir);
  Noted(!r);
  return r;
}

FlushResult PosixPlatform::SyncFileSystems(const std::vector<std::string>& dirs) {
  FlushResult r = DoSyncFileSystems(dirs);
  Noted(r == FlushResult::kFailed);
  return r;
}

std::unique_ptr<File> PosixPlatform::CreateUnnamed(const std::string& dir) {
  std::unique_ptr<File> r = DoCreateUnnamed(dir);
  Noted(r == nullptr);
  return r;
}

RenameResult PosixPlatform::LinkUnnamed(File& file, const std::string& to) {
  RenameResult r = DoLinkUnnamed(file, to);
  Noted(r != RenameResult::kOk);
  return r;
}

std::unique_ptr<Lock> PosixPlatform::TryLock(const std::string& path) {
  std::unique_ptr<Lock> r = DoTryLock(path);
  Noted(r == nullptr);
  return r;
}

std::unique_ptr<Lock> PosixPlatform::TryLockShared(const std::string& path) {
  std::unique_ptr<Lock> r = DoTryLockShared(path);
  Noted(r == nullptr);
  return r;
}

std::string PosixPlatform::WorkingDirectory() {
  std::unique_ptr<char, decltype(&free)> dir(getcwd(nullptr, 0), &free);
  if (!dir || dir.get()[0] != '/') return "";
  return dir.get();
}

int64_t PosixPlatform::ProcessId() {
  return static_cast<int64_t>(getpid());
}

bool PosixPlatform::ProcessAlive(int64_t pid) {
  if (pid <= 0 || pid > INT32_MAX) return false;
  // EPERM: there, but another user's.
  return kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

void PosixPlatform::Pause(int64_t milliseconds) {
  struct timespec t;
  t.tv_sec = static_cast<time_t>(milliseconds / 1000);
  t.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000L;
  while (nanosleep(&t, &t) != 0 && errno == EINTR) {
  }
}

std::vector<std::string> PosixPlatform::ListNames(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = opendir(Resolve(dir).c_str());
  if (d == nullptr) return names;
  while (struct dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

int64_t PosixPlatform::Now() {
  return static_cast<int64_t>(time(nullptr));
}

CalendarTime PosixPlatform::LocalTime(int64_t t) {
  return LocalCalendar(t);
}

int64_t PosixPlatform::MakeTime(const CalendarTime& c) {
  return LocalSeconds(c);
}

void PosixPlatform::Print(std::string_view text) {
  fwrite(text.data(), 1, text.size(), stdout);
}

// The environment's LC_ALL, LC_CTYPE or LANG, for the character type alone:
// numbers, dates and messages keep the C library's defaults.
std::string PosixPlatform::ConsoleCharset() {
  if (setlocale(LC_CTYPE, "") == nullptr) return {};
  std::string codeset = nl_langinfo(CODESET);
  setlocale(LC_CTYPE, "C");
  if (codeset.empty() || codeset == "ANSI_X3.4-1968") return {};
  return codeset;
}

bool PosixPlatform::ConsoleIsTerminal() {
  return isatty(STDOUT_FILENO) == 1 && isatty(STDERR_FILENO) == 1;
}

void PosixPlatform::ShowProgress(std::string_view text) {
  // The listing on standard output comes first, so the two never mix.
  fflush(stdout);
  fwrite(text.data(), 1, text.size(), stderr);
}

void PosixPlatform::PrintError(std::string_view text) {
  // After what standard output holds so far, so the two keep their order.
  fflush(stdout);
  fwrite(text.data(), 1, text.size(), stderr);
}

void PosixPlatform::Syslog(char level, std::string_view line) {
  static bool opened = false;
  if (!opened) {
    openlog("zantor", LOG_PID, LOG_DAEMON);
    opened = true;
  }
  const int priority = level == '!' ? LOG_ERR : level == '?' ? LOG_WARNING : LOG_INFO;
  syslog(priority, "%.*s", static_cast<int>(line.size()), line.data());
}

}  // namespace zantor
