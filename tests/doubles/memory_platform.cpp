/*
 * Keeps a whole file system in tables keyed by normalized absolute path: files, directories and
 * symbolic links. Operations under test pass their paths through Resolve, which clears the last
 * error and finds names that differ only in case; the set-up and inspection calls only normalize,
 * so they need the exact spelling. A file's contents sit in a shared node that both the table and
 * each open MemoryFile hold. Locks are entries in shared sets, removed when the lock object dies.
 */
#include "tests/doubles/memory_platform.h"

#include <algorithm>
#include <cerrno>
#include <string_view>

#include "platform/calendar.h"
#include "platform/dos_names.h"

namespace zantor {

namespace {

// Files in memory stay far below this; a seek-and-write beyond it fails
// instead of allocating the gap.
constexpr int64_t kMaxFileSize = int64_t{1} << 30;

// Holds the node, not the name, so an open file keeps working on the same bytes after it is
// renamed or deleted. Two opens of one file see each other's writes but have their own positions.
template <typename Node>
class MemoryFile : public File {
 public:
  MemoryFile(std::shared_ptr<Node> node, bool writable, bool append)
      : node_(std::move(node)), writable_(writable), append_(append) {}

  int64_t Read(void* buf, int64_t n) override {
    if (closed_ || n < 0) return -1;
    const std::string& b = node_->bytes;
    if (pos_ >= static_cast<int64_t>(b.size())) return 0;
    // Short at the end: 10 bytes, position 8 and n = 5 give 2. The next read gives 0.
    int64_t count = std::min<int64_t>(n, static_cast<int64_t>(b.size()) - pos_);
    std::copy_n(b.data() + pos_, count, static_cast<char*>(buf));
    pos_ += count;
    return count;
  }

  bool Write(const void* buf, int64_t n) override {
    if (closed_ || !writable_ || n < 0) return false;
    std::string& b = node_->bytes;
    // Each append goes to the present end, whatever Seek set.
    if (append_) pos_ = static_cast<int64_t>(b.size());
    // Written as a subtraction so that a huge position cannot overflow the sum.
    if (pos_ > kMaxFileSize - n) return false;
    // A gap left by Seek becomes zeros: 4 bytes written at 100 into a 10-byte file make it 104
    // long, with 10 to 99 zero.
    if (static_cast<int64_t>(b.size()) < pos_ + n) b.resize(static_cast<size_t>(pos_ + n), '\0');
    std::copy_n(static_cast<const char*>(buf), n, b.data() + pos_);
    pos_ += n;
    return true;
  }

  bool Seek(int64_t offset) override {
    // A position past the end is allowed and does not change the size until something is written.
    if (closed_ || offset < 0) return false;
    pos_ = offset;
    return true;
  }

  int64_t Tell() override { return closed_ ? -1 : pos_; }
  int64_t Size() override { return closed_ ? -1 : static_cast<int64_t>(node_->bytes.size()); }
  bool Sync() override { return !closed_; }
  // One process: nothing else ever holds a lock.
  bool Lock(LockKind, int) override { return !closed_; }
  bool Truncate(int64_t size) override {
    if (closed_ || !writable_ || size < 0 || size > kMaxFileSize) return false;
    // The position stays where it was, even if it is now past the end.
    node_->bytes.resize(static_cast<size_t>(size), '\0');
    return true;
  }

  bool Close() override {
    if (closed_) return false;
    closed_ = true;
    return true;
  }

 private:
  std::shared_ptr<Node> node_;
  bool writable_;
  bool append_;
  bool closed_ = false;
  int64_t pos_ = 0;
};

template <typename Set>
class MemoryLock : public Lock {
 public:
  MemoryLock(std::shared_ptr<Set> locks, std::string path)
      : locks_(std::move(locks)), path_(std::move(path)) {}
  // Erases one entry through its iterator. Erasing by key would drop every shared holder of the
  // path at once.
  ~MemoryLock() override { locks_->erase(locks_->find(path_)); }

 private:
  std::shared_ptr<Set> locks_;
  std::string path_;
};

// Wants a normalized path: "/a/b" gives "/a", and both "/a" and "/" give "/".
std::string ParentOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

MemoryPlatform::MemoryPlatform()
    : locks_(std::make_shared<std::set<std::string>>()),
      shared_(std::make_shared<std::multiset<std::string>>()) {
  // The root must be there from the start, since AddDir climbs until it meets a directory that
  // exists.
  dirs_["/"] = 0755;
}

void MemoryPlatform::Reset() {
  files_.clear();
  dirs_.clear();
  dirs_["/"] = 0755;
  links_.clear();
  // New sets instead of cleared ones: a lock still held from before keeps the old set alive and
  // erases its entry there. In a cleared set it would find nothing to erase, which is undefined.
  locks_ = std::make_shared<std::set<std::string>>();
  shared_ = std::make_shared<std::multiset<std::string>>();
  alive_.clear();
  last_error_ = 0;
  now_ = 0;
  tz_ = kDefaultTimeZone;
  console_.clear();
  terminal_ = false;
  progress_.clear();
  syslog_.clear();
}

namespace {

// An absolute path with no empty, "." or ".." component, no backslash and no
// trailing "/": what Normalize makes of it is the path itself.
bool IsNormal(const std::string& path) {
  if (path.empty() || path[0] != '/') return false;
  if (path.size() == 1) return true;
  if (path.back() == '/') return false;
  size_t start = 1;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string_view comp(path.data() + start, end - start);
    if (comp.empty() || comp == "." || comp == ".." || comp.find('\\') != std::string_view::npos) {
      return false;
    }
    start = end + 1;
  }
  return true;
}

}  // namespace

// Relative paths start at "/", backslashes count as separators, and ".." at the root stays there:
// "data\..\.\x//y" gives "/x/y".
std::string MemoryPlatform::Normalize(const std::string& path) {
  if (IsNormal(path)) return path;
  std::vector<std::string> parts;
  std::string comp;
  // The added slash ends the last component, so the loop needs no extra step after it.
  std::string p = path + "/";
  for (char c : p) {
    if (c != '/' && c != '\\') {
      comp += c;
      continue;
    }
    if (comp == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!comp.empty() && comp != ".") {
      parts.push_back(comp);
    }
    comp.clear();
  }
  std::string out;
  for (const std::string& part : parts) out += "/" + part;
  return out.empty() ? "/" : out;
}

bool MemoryPlatform::ParentIsDir(const std::string& path) const {
  return path != "/" && IsDir(ParentOf(path));
}

bool MemoryPlatform::ListNamesOf(const std::string& dir, std::vector<std::string>& names) const {
  if (!IsDir(dir)) return false;
  // The closing slash keeps "/d2/x" out of a listing of "/d".
  const std::string prefix = dir == "/" ? "/" : dir + "/";
  auto collect = [&](const auto& table) {
    // Keys that share a prefix lie next to each other in the ordered table, so the scan can stop
    // at the first that lacks it.
    for (auto it = table.lower_bound(prefix);
         it != table.end() && it->first.compare(0, prefix.size(), prefix) == 0; ++it) {
      std::string rest = it->first.substr(prefix.size());
      // Drops the root's own entry, whose rest is empty, and whatever lies deeper than one level.
      if (!rest.empty() && rest.find('/') == std::string::npos) names.push_back(rest);
    }
  };
  collect(files_);
  collect(dirs_);
  collect(links_);
  return true;
}

// Puts a new node under the name even if one is there; files already open keep the old one. The
// callers see to the parent directory.
std::shared_ptr<MemoryPlatform::Node> MemoryPlatform::MakeFile(const std::string& path) {
  auto node = std::make_shared<Node>();
  node->mtime = now_;
  files_[path] = node;
  return node;
}

void MemoryPlatform::AddDir(const std::string& dir) {
  std::string d = Normalize(dir);
  // Adds missing parents from the bottom up: for "/a/b/c" in an empty tree, c, then b, then a.
  while (!IsDir(d)) {
    dirs_[d] = 0755;
    d = ParentOf(d);
  }
}

void MemoryPlatform::AddFile(const std::string& path, std::string bytes) {
  std::string p = Normalize(path);
  AddDir(ParentOf(p));
  const std::shared_ptr<Node> node = MakeFile(p);
  node->bytes = std::move(bytes);
  // Dated back, so files laid down by a test's set-up are older than those the run then makes.
  node->mtime = now_ - kSetUpAge;
}

void MemoryPlatform::AddSymlink(const std::string& path, const std::string& target) {
  std::string p = Normalize(path);
  AddDir(ParentOf(p));
  // A relative target is read from "/", not from the link's directory. It need not exist.
  links_[p] = Normalize(target);
}

void MemoryPlatform::SetModTime(const std::string& path, int64_t t) {
  // A name that is not there is passed over silently.
  if (auto it = files_.find(Normalize(path)); it != files_.end()) it->second->mtime = t;
}

void MemoryPlatform::SetAlive(int64_t pid, bool alive) {
  if (alive) {
    alive_.insert(pid);
  } else {
    alive_.erase(pid);
  }
}

bool MemoryPlatform::HasFile(const std::string& path) const {
  return IsFile(Normalize(path));
}

std::string MemoryPlatform::FileBytes(const std::string& path) const {
  auto it = files_.find(Normalize(path));
  // A missing file and an empty one both give ""; HasFile tells them apart.
  return it == files_.end() ? "" : it->second->bytes;
}

std::vector<std::string> MemoryPlatform::ListFiles() const {
  std::vector<std::string> names;
  for (const auto& [name, node] : files_) names.push_back(name);
  return names;
}

// Every operation resolves its paths first, so here the reason of an
// earlier failure is forgotten: an operation that fails without saying why
// (in a wrapper around this platform) gives none.
std::string MemoryPlatform::Resolve(const std::string& path) {
  last_error_ = 0;
  std::string p = Normalize(path);
  // A name that exists as written resolves to itself, with no listing.
  if (IsFile(p) || IsDir(p) || IsLink(p)) return p;
  return ResolveDosPath(
      p, [this](const std::string& q) { return IsFile(q) || IsDir(q) || IsLink(q); },
      [this](const std::string& dir, const std::string& name) { return CaseVariant(dir, name); });
}

// The first in byte order of the names in `dir` equal to `name` but for
// letter case, as FirstCaseVariant finds in a listing, without making one.
std::optional<std::string> MemoryPlatform::CaseVariant(const std::string& dir,
                                                       const std::string& name) const {
  if (!IsDir(dir)) return std::nullopt;
  const std::string prefix = dir == "/" ? "/" : dir + "/";
  // A view into a table's key, valid because nothing changes the tables before the copy at the
  // end.
  std::optional<std::string_view> best;
  auto search = [&](const auto& table) {
    for (auto it = table.lower_bound(prefix);
         it != table.end() && it->first.compare(0, prefix.size(), prefix) == 0; ++it) {
      const std::string_view rest = std::string_view(it->first).substr(prefix.size());
      // The three tables are searched one after another, so the smallest is kept across them:
      // "P1.NET" wins over "p1.net", as capitals come first in byte order.
      if (EqualNoCase(rest, name) && (!best || rest < *best)) best = rest;
    }
  };
  search(files_);
  search(dirs_);
  search(links_);
  if (!best) return std::nullopt;
  return std::string(*best);
}

std::vector<std::string> MemoryPlatform::ListNames(const std::string& dir) {
  std::vector<std::string> names;
  ListNamesOf(Resolve(dir), names);
  // ListNamesOf appends table by table, so the names are in order only within each.
  std::sort(names.begin(), names.end());
  return names;
}

// As O_NOFOLLOW: kRead opens the link's target, a new file refuses the
// name taken, and every other mode refuses the link.
std::unique_ptr<File> MemoryPlatform::OpenLink(const std::string& path, OpenMode mode) {
  // Goes back through Open, so the target is resolved by the same rules and may itself be a link.
  if (mode == OpenMode::kRead) return Open(links_[path], mode);
  last_error_ = mode == OpenMode::kCreateNew ? EEXIST : ELOOP;
  return nullptr;
}

std::unique_ptr<File> MemoryPlatform::Open(const std::string& path, OpenMode mode) {
  std::string p = Resolve(path);
  if (IsLink(p)) return OpenLink(p, mode);
  // Here and below, the reason is set before the check it belongs to, so that a refusal has it
  // ready; once all checks are passed it is cleared.
  last_error_ = EISDIR;
  if (IsDir(p)) return nullptr;
  auto it = files_.find(p);
  std::shared_ptr<Node> node = it == files_.end() ? nullptr : it->second;
  const bool may_create = !OpensExisting(mode);
  last_error_ = EEXIST;
  if (node && mode == OpenMode::kCreateNew) return nullptr;
  if (!node) {
    last_error_ = ENOENT;
    // A missing parent directory gives ENOENT too, as a missing file does.
    if (!may_create || !ParentIsDir(p)) return nullptr;
    node = MakeFile(p);
  }
  last_error_ = 0;
  // Empties the shared node, so files already open on it see the loss as well.
  if (mode == OpenMode::kTruncate) node->bytes.clear();
  return std::make_unique<MemoryFile<Node>>(node, !ReadsOnly(mode), mode == OpenMode::kAppend);
}

bool MemoryPlatform::Rename(const std::string& from, const std::string& to) {
  std::string f = Resolve(from), t = Resolve(to);
  if ((!IsFile(f) && !IsLink(f)) || IsDir(t) || !ParentIsDir(t)) return false;
  // Must come before the erasing: a file renamed to itself would otherwise be lost.
  if (f == t) return true;
  files_.erase(t);
  links_.erase(t);
  // The link itself moves, its target untouched.
  if (IsLink(f)) {
    links_[t] = links_[f];
    links_.erase(f);
    return true;
  }
  // The node moves whole, with its mode and time, and open files follow it.
  files_[t] = files_[f];
  files_.erase(f);
  return true;
}

RenameResult MemoryPlatform::RenameNoReplace(const std::string& from, const std::string& to) {
  std::string f = Resolve(from), t = Resolve(to);
  // Asked before the source is looked at, so a taken name gives kExists even when there is nothing
  // to rename.
  if (IsFile(t) || IsDir(t) || IsLink(t)) return RenameResult::kExists;
  if (!IsFile(f) || !ParentIsDir(t)) return RenameResult::kError;
  files_[t] = files_[f];
  files_.erase(f);
  return RenameResult::kOk;
}

bool MemoryPlatform::Delete(const std::string& path) {
  const std::string p = Resolve(path);
  // A link goes without its target. A directory is in neither table, so it stays and the answer is
  // false.
  return files_.erase(p) + links_.erase(p) == 1;
}

// Does not follow links: a link is told as a link, whether or not its target exists. A missing
// name leaves the result at its defaults.
FileInfo MemoryPlatform::Stat(const std::string& path) {
  std::string p = Resolve(path);
  FileInfo info;
  if (auto it = files_.find(p); it != files_.end()) {
    info.exists = info.regular = true;
    info.size = static_cast<int64_t>(it->second->bytes.size());
    info.mode = it->second->mode;
    info.mtime = it->second->mtime;
  } else if (auto d = dirs_.find(p); d != dirs_.end()) {
    info.exists = info.directory = true;
    info.mode = d->second;
  } else if (IsLink(p)) {
    info.exists = info.symlink = true;
    info.mode = 0777;
  }
  return info;
}

bool MemoryPlatform::SameFile(const std::string& a, const std::string& b) {
  std::string pa = Resolve(a), pb = Resolve(b);
  auto fa = files_.find(pa), fb = files_.find(pb);
  // Compares nodes, not names. Two missing names are not the same file.
  if (fa != files_.end() && fb != files_.end()) return fa->second == fb->second;
  return IsDir(pa) && pa == pb;
}

bool MemoryPlatform::SetMode(const std::string& path, uint32_t mode) {
  std::string p = Resolve(path);
  if (auto it = files_.find(p); it != files_.end()) {
    // Keeps the permission, set-id and sticky bits and drops the file type: 0100644 becomes 0644.
    it->second->mode = mode & 07777;
    return true;
  }
  if (auto d = dirs_.find(p); d != dirs_.end()) {
    d->second = mode & 07777;
    return true;
  }
  return false;
}

bool MemoryPlatform::SyncDir(const std::string&) {
  return true;
}

FlushResult MemoryPlatform::SyncFileSystems(const std::vector<std::string>& dirs) {
  // An empty list succeeds; one directory missing fails the whole call.
  for (const std::string& dir : dirs) {
    if (!IsDir(Normalize(Resolve(dir)))) return FlushResult::kFailed;
  }
  return FlushResult::kOk;
}

std::vector<DirEntry> MemoryPlatform::ScanMsg(const std::string& dir) {
  std::string d = Resolve(dir);
  std::vector<std::string> names;
  std::vector<DirEntry> entries;
  if (!ListNamesOf(d, names)) return entries;
  for (const std::string& name : names) {
    auto it = files_.find(JoinPath(d, name));
    // Only entries in the file table count, so a directory or link with a message's name is left
    // out.
    if (!IsMsgName(name) || it == files_.end()) continue;
    entries.push_back({name, static_cast<int64_t>(it->second->bytes.size()), it->second->mtime});
  }
  // The listing is in byte order, where "10.MSG" comes before "2.MSG".
  SortByMessageNumber(entries);
  return entries;
}

std::unique_ptr<Lock> MemoryPlatform::TryLock(const std::string& path) {
  std::string p = Resolve(path);
  last_error_ = ELOOP;
  if (IsLink(p)) return nullptr;
  last_error_ = EWOULDBLOCK;
  // An exclusive lock is refused while anyone holds the path, shared or not. Paths are resolved
  // first, so spellings that lead to one file contend for one lock.
  if (locks_->count(p) != 0 || shared_->count(p) != 0) return nullptr;
  if (!IsFile(p) && !IsDir(p)) {
    last_error_ = ENOENT;
    if (!ParentIsDir(p)) return nullptr;
    // The file made here stays after the lock is released.
    MakeFile(p);
  }
  last_error_ = 0;
  locks_->insert(p);
  return std::make_unique<MemoryLock<std::set<std::string>>>(locks_, p);
}

std::unique_ptr<Lock> MemoryPlatform::TryLockShared(const std::string& path) {
  std::string p = Resolve(path);
  last_error_ = ENOENT;
  if (!IsFile(p) && !IsDir(p)) return nullptr;
  last_error_ = EWOULDBLOCK;
  // Only an exclusive holder stands in the way. Shared holders each add an entry, and unlike
  // TryLock this never makes the file.
  if (locks_->count(p) != 0) return nullptr;
  last_error_ = 0;
  shared_->insert(p);
  return std::make_unique<MemoryLock<std::multiset<std::string>>>(shared_, p);
}

CalendarTime MemoryPlatform::LocalTime(int64_t t) {
  // The zone must be in force while the conversion runs. In the default zone 636545167 gives 4
  // March 1990 05:06:07.
  ScopedTimeZone zone(tz_);
  return LocalCalendar(t);
}

int64_t MemoryPlatform::MakeTime(const CalendarTime& c) {
  // Uses the same zone as LocalTime, so the two agree.
  ScopedTimeZone zone(tz_);
  return LocalSeconds(c);
}

}  // namespace zantor
