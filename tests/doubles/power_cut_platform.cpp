/*
 * Keeps two views of each file and name: what the program sees, and what would survive a cut. File
 * operations here first pass through Tick, which fails them once the power is off; successful
 * changes go to the wrapped platform and are then recorded in nodes_ (contents) and names_ (which
 * node a path names). Syncing a file makes its contents durable and syncing its directory makes
 * its name durable, independently of each other. PowerOn finally rebuilds the wrapped platform's
 * files from the durable side.
 */
#include "tests/doubles/power_cut_platform.h"

#include <algorithm>

#include "platform/read_file.h"

namespace zantor::test {

namespace {

constexpr int64_t kSector = 512;

// "a//b/./c" and "a/b/c" are one name.
std::string Normalise(const std::string& path) {
  std::string out;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string piece = path.substr(start, end - start);
    // A leading "/" survives because the first piece is joined without a slash only in a relative
    // path: "/a//b" gives "/a/b", "./a" gives "a". ".." is kept as an ordinary piece.
    if (!piece.empty() && piece != ".") out += (out.empty() && path[0] != '/' ? "" : "/") + piece;
    start = end + 1;
  }
  return out.empty() ? (path.empty() || path[0] != '/' ? "." : "/") : out;
}

std::string ParentOf(const std::string& key) {
  const size_t slash = key.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : key.substr(0, slash);
}

}  // namespace

// A file of the wrapped platform whose writes the model follows; once the
// power is off nothing it does reaches the wrapped file.
class PowerCutFile : public ForwardingFile {
 public:
  PowerCutFile(PowerCutPlatform& sys, int node, bool append, std::unique_ptr<File> target)
      : ForwardingFile(std::move(target)), sys_(sys), node_(node), append_(append) {}

  int64_t Read(void* buf, int64_t n) override {
    return sys_.Tick() ? ForwardingFile::Read(buf, n) : -1;
  }
  bool Write(const void* buf, int64_t n) override {
    if (!sys_.Tick()) return false;
    // The offset has to be taken before the wrapped write moves the position. An appending file
    // writes at the end of the live contents, wherever its position stands.
    const int64_t at =
        append_ ? static_cast<int64_t>(sys_.At(node_).live.size()) : ForwardingFile::Tell();
    if (!ForwardingFile::Write(buf, n)) return false;
    sys_.Write(node_, at, buf, n);
    return true;
  }
  bool Seek(int64_t offset) override { return sys_.Tick() && ForwardingFile::Seek(offset); }
  int64_t Size() override { return sys_.Tick() ? ForwardingFile::Size() : -1; }
  bool Sync() override {
    if (!sys_.Tick()) return false;
    sys_.SyncNode(node_);
    return true;
  }
  bool Close() override { return sys_.Tick() && ForwardingFile::Close(); }
  bool Lock(LockKind kind, int wait_ms) override {
    return sys_.Tick() && ForwardingFile::Lock(kind, wait_ms);
  }
  bool Truncate(int64_t size) override {
    if (!sys_.Tick() || node_ == PowerCutPlatform::kNone || !ForwardingFile::Truncate(size)) {
      return false;
    }
    sys_.Truncate(node_, size);
    return true;
  }

 private:
  PowerCutPlatform& sys_;
  int node_;  // kNone for a file only read
  bool append_;
};

PowerCutPlatform::PowerCutPlatform(Platform& target, int64_t off_at, uint32_t tear_seed)
    : ForwardingPlatform(target), off_at_(off_at), tear_(tear_seed), tearing_(tear_seed != 0) {}

PowerCutPlatform::~PowerCutPlatform() = default;

bool PowerCutPlatform::Tick() {
  if (off_) return false;
  // count_ is raised before the comparison, so with off_at_ 3 two operations succeed and the third
  // fails. With 0 the comparison never holds. Once the power is off, counting stops.
  if (++count_ == off_at_) off_ = true;
  return !off_;
}

std::string PowerCutPlatform::Key(const std::string& path) {
  return Normalise(target().Resolve(path));
}

int PowerCutPlatform::NewNode() {
  // Nodes are handed around as indexes, since growing the vector may move them and leave a Node
  // reference dangling.
  nodes_.emplace_back();
  return static_cast<int>(nodes_.size() - 1);
}

PowerCutPlatform::Name& PowerCutPlatform::Touch(const std::string& key) {
  // Only the first touch looks at the wrapped platform. Later calls return the entry as the run
  // has changed it, so callers must touch a name before they alter the file behind it.
  auto [it, fresh] = names_.try_emplace(key);
  if (!fresh) return it->second;
  const FileInfo info = target().Stat(key);
  if (info.exists && info.regular) {
    const int node = NewNode();
    std::unique_ptr<File> file = target().Open(key, OpenMode::kRead);
    if (file) ReadFile(*file, At(node).live);
    At(node).durable = At(node).live;
    it->second.live = it->second.durable = it->second.original = node;
  }
  return it->second;
}

void PowerCutPlatform::Write(int node, int64_t offset, const void* data, int64_t n) {
  Node& f = At(node);
  f.written = true;
  const size_t at = static_cast<size_t>(offset), count = static_cast<size_t>(n);
  // A write beyond the end fills the gap with zero bytes, then replaces the range in place.
  if (f.live.size() < at + count) f.live.resize(at + count);
  f.live.replace(at, count, static_cast<const char*>(data), count);
  f.unsynced.push_back({offset, std::string(static_cast<const char*>(data), count), false});
}

void PowerCutPlatform::Truncate(int node, int64_t size) {
  Node& f = At(node);
  f.written = true;
  f.live.resize(static_cast<size_t>(size), '\0');
  f.unsynced.push_back({size, "", true});
}

void PowerCutPlatform::SyncNode(int node) {
  At(node).durable = At(node).live;
  At(node).unsynced.clear();
}

std::unique_ptr<File> PowerCutPlatform::Open(const std::string& path, OpenMode mode) {
  if (!Tick()) return nullptr;
  if (ReadsOnly(mode)) {
    std::unique_ptr<File> file = target().Open(path, mode);
    if (!file) return nullptr;
    return std::make_unique<PowerCutFile>(*this, kNone, false, std::move(file));
  }
  const std::string key = Key(path);
  // Touched before the wrapped open, which may create or empty the file; afterwards the contents
  // from before the run could no longer be captured.
  Name& name = Touch(key);
  std::unique_ptr<File> file = target().Open(path, mode);
  if (!file) return nullptr;
  if (name.live == kNone || mode == OpenMode::kCreateNew) {
    // A new node starts with empty durable contents and the name's durable side is left alone.
    // After a cut, a file synced without its directory is therefore missing, and one whose
    // directory alone was synced is there but empty.
    name.live = NewNode();
  } else if (mode == OpenMode::kTruncate) {
    Node& f = At(name.live);
    f.live.clear();
    f.unsynced.push_back({0, "", true});
  }
  return std::make_unique<PowerCutFile>(*this, name.live, mode == OpenMode::kAppend,
                                        std::move(file));
}

bool PowerCutPlatform::Rename(const std::string& from, const std::string& to) {
  if (!Tick()) return false;
  const std::string a = Key(from), b = Key(to);
  Touch(a);
  Touch(b);
  if (!target().Rename(from, to)) return false;
  // Only the live side moves. Until a directory sync the old name still durably refers to the
  // node, and the new name to whatever it named before.
  names_[b].live = names_[a].live;
  names_[a].live = kNone;
  return true;
}

RenameResult PowerCutPlatform::RenameNoReplace(const std::string& from, const std::string& to) {
  if (!Tick()) return RenameResult::kError;
  const std::string a = Key(from), b = Key(to);
  Touch(a);
  Touch(b);
  const RenameResult r = target().RenameNoReplace(from, to);
  if (r == RenameResult::kOk) {
    names_[b].live = names_[a].live;
    names_[a].live = kNone;
  }
  return r;
}

bool PowerCutPlatform::Delete(const std::string& path) {
  if (!Tick()) return false;
  const std::string key = Key(path);
  Touch(key);
  if (!target().Delete(path)) return false;
  names_[key].live = kNone;
  return true;
}

FileInfo PowerCutPlatform::Stat(const std::string& path) {
  return Tick() ? target().Stat(path) : FileInfo{};
}

bool PowerCutPlatform::SameFile(const std::string& a, const std::string& b) {
  return Tick() && target().SameFile(a, b);
}

bool PowerCutPlatform::SetMode(const std::string& path, uint32_t mode) {
  return Tick() && target().SetMode(path, mode);
}

bool PowerCutPlatform::SyncDir(const std::string& dir) {
  if (!Tick()) return false;
  const std::string key = Key(dir);
  // Covers names directly in the directory, not deeper ones. Removed names count too: their live
  // side is kNone, which makes the deletion durable.
  for (auto& [path, name] : names_) {
    if (ParentOf(path) == key) name.durable = name.live;
  }
  return true;
}

FlushResult PowerCutPlatform::SyncFileSystems(const std::vector<std::string>&) {
  if (!Tick()) return FlushResult::kFailed;
  for (size_t i = 0; i < nodes_.size(); ++i) SyncNode(static_cast<int>(i));
  for (auto& [path, name] : names_) name.durable = name.live;
  return FlushResult::kOk;
}

std::vector<DirEntry> PowerCutPlatform::ScanMsg(const std::string& dir) {
  if (!Tick()) return {};
  return target().ScanMsg(dir);
}

std::unique_ptr<Lock> PowerCutPlatform::TryLock(const std::string& path) {
  if (!Tick()) return nullptr;
  return target().TryLock(path);
}

// The durable contents, and with tearing a prefix of each change since,
// in whole sectors of the file (a truncation kept or not).
std::string PowerCutPlatform::Recovered(const Node& node) {
  std::string bytes = node.durable;
  if (!tearing_) return bytes;
  // Changes are replayed in order, each with its own draw, so a later one can survive where an
  // earlier one is lost.
  for (const Change& c : node.unsynced) {
    if (c.truncate) {
      if (tear_() % 2 != 0) bytes.resize(static_cast<size_t>(c.offset), '\0');
      continue;
    }
    const int64_t end = c.offset + static_cast<int64_t>(c.bytes.size());
    const int64_t first = c.offset / kSector, last = (end + kSector - 1) / kSector;
    // For 1000 bytes at offset 1000, end is 2000, first 1 and last 4, so the draw is 0 to 3.
    // Drawing 0 keeps nothing, 1 keeps 24 bytes (up to 1024), 2 keeps 536, and 3 keeps all 1000,
    // capped by end. The added 1 keeps the divisor above zero for an empty write.
    const int64_t keep_sectors =
        static_cast<int64_t>(tear_() % static_cast<uint64_t>(last - first + 1));
    const int64_t keep_end = std::min(end, (first + keep_sectors) * kSector);
    if (keep_end <= c.offset) continue;
    const size_t at = static_cast<size_t>(c.offset), n = static_cast<size_t>(keep_end - c.offset);
    if (bytes.size() < at + n) bytes.resize(at + n);
    bytes.replace(at, n, c.bytes, 0, n);
  }
  return bytes;
}

void PowerCutPlatform::PowerOn() {
  for (const auto& [path, name] : names_) {
    // A file the run only read is still there as it was, with its times.
    const bool untouched = name.original != kNone && name.live == name.original &&
                           name.durable == name.original && !At(name.original).written;
    if (untouched) continue;
    // Deleted first, because kCreateNew below needs the name free and a name with no durable node
    // must disappear. These calls go straight to target(), so they work with the power off.
    target().Delete(path);
    if (name.durable == kNone) continue;
    const std::string bytes = Recovered(At(name.durable));
    std::unique_ptr<File> file = target().Open(path, OpenMode::kCreateNew);
    if (!file) continue;
    file->Write(bytes.data(), static_cast<int64_t>(bytes.size()));
    file->Close();
  }
  // count_ and off_ are not reset: after a cut, operations through this object go on failing, and
  // the recovered files are reached through the wrapped platform.
  names_.clear();
  nodes_.clear();
}

}  // namespace zantor::test
