#include "platform/overlay_platform.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/dos_names.h"

namespace zantor {

namespace {

constexpr int64_t kPage = 4096;

// "\\" turned into "/", and no "/" doubled or at the end, so that one
// directory has one key however its path was put together.
std::string Tidy(const std::string& path) {
  std::string p;
  p.reserve(path.size());
  for (char c : path) {
    if (c == '\\') c = '/';
    if (c != '/' || p.empty() || p.back() != '/') p += c;
  }
  if (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

// "dir/name" split at its last "/"; a name without one lies in "".
std::pair<std::string, std::string> Split(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {"", path};
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

std::string Upper(const std::string& name) {
  std::string u = name;
  for (char& c : u) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return u;
}

std::string DirectoryOf(const std::string& path) {
  const std::string dir = Split(path).first;
  return dir.empty() ? "." : dir;
}

}  // namespace

// A file as the run sees it. Until its first change (`changed` false) it is
// the real file `base`, read as it is now. From then on its bytes are
// `pages` where the run wrote, and the real file's first `base_size` bytes
// elsewhere, zero beyond them, up to `size`. A page holds the bytes from
// its start up to its own length, at most kPage; when it is made it takes a
// copy of the real bytes it covers, so past its length there are none.
struct OverlayPlatform::Node {
  std::string base;  // the real file beneath; empty for a file the run made
  bool changed = false;
  int64_t base_size = 0;
  int64_t size = 0;
  std::map<int64_t, std::string> pages;
  uint32_t mode = 0644;
  int64_t mtime = 0;
};

namespace {

using Node = OverlayPlatform::Node;

bool ReadBase(File* base, int64_t offset, char* out, int64_t n) {
  return n == 0 || (base != nullptr && base->Seek(offset) && base->Read(out, n) == n);
}

// The bytes of [offset, offset + n) that a page does not hold: the real
// file's while it shows them, zero after.
bool ReadBeneath(const Node& node, File* base, int64_t offset, char* out, int64_t n) {
  const int64_t real = std::clamp<int64_t>(node.base_size - offset, 0, n);
  if (!ReadBase(base, offset, out, real)) return false;
  std::memset(out + real, 0, static_cast<size_t>(n - real));
  return true;
}

int64_t ReadNode(const Node& node, File* base, int64_t offset, char* out, int64_t n) {
  if (!node.changed) {
    if (base == nullptr || !base->Seek(offset)) return -1;
    return base->Read(out, n);
  }
  n = std::clamp<int64_t>(node.size - offset, 0, n);
  for (int64_t done = 0; done < n;) {
    const int64_t at = offset + done;
    const int64_t k = at / kPage;
    const int64_t in = at - k * kPage;
    const int64_t chunk = std::min(n - done, kPage - in);
    int64_t held = 0;
    if (auto it = node.pages.find(k); it != node.pages.end()) {
      held = std::clamp<int64_t>(static_cast<int64_t>(it->second.size()) - in, 0, chunk);
      std::memcpy(out + done, it->second.data() + in, static_cast<size_t>(held));
    }
    if (!ReadBeneath(node, base, at + held, out + done + held, chunk - held)) return -1;
    done += chunk;
  }
  return n;
}

std::string* PageOf(Node& node, File* base, int64_t k) {
  auto it = node.pages.find(k);
  if (it != node.pages.end()) return &it->second;
  std::string page(static_cast<size_t>(std::clamp<int64_t>(node.base_size - k * kPage, 0, kPage)),
                   '\0');
  if (!ReadBase(base, k * kPage, page.data(), static_cast<int64_t>(page.size()))) return nullptr;
  return &node.pages.emplace(k, std::move(page)).first->second;
}

bool WriteNode(Node& node, File* base, int64_t offset, const char* data, int64_t n) {
  for (int64_t done = 0; done < n;) {
    const int64_t at = offset + done;
    const int64_t k = at / kPage;
    const int64_t in = at - k * kPage;
    const int64_t chunk = std::min(n - done, kPage - in);
    std::string* page = PageOf(node, base, k);
    if (page == nullptr) return false;
    if (static_cast<int64_t>(page->size()) < in + chunk) {
      page->resize(static_cast<size_t>(in + chunk), '\0');
    }
    std::memcpy(page->data() + in, data + done, static_cast<size_t>(chunk));
    done += chunk;
  }
  node.size = std::max(node.size, offset + n);
  return true;
}

void TruncateNode(Node& node, int64_t size) {
  node.size = size;
  node.base_size = std::min(node.base_size, size);
  node.pages.erase(node.pages.lower_bound((size + kPage - 1) / kPage), node.pages.end());
  const int64_t k = size / kPage;
  if (auto it = node.pages.find(k); it != node.pages.end()) {
    it->second.resize(std::min(it->second.size(), static_cast<size_t>(size - k * kPage)));
  }
}

// A file open on a node. The real file beneath, when there is one, stays
// open with it for reading (and for the locks, taken shared).
class OverlayFile : public File {
 public:
  OverlayFile(Platform& real, std::shared_ptr<Node> node, std::unique_ptr<File> base, OpenMode mode)
      : real_(real),
        node_(std::move(node)),
        base_(std::move(base)),
        writable_(!ReadsOnly(mode)),
        append_(mode == OpenMode::kAppend) {}

  int64_t Read(void* buf, int64_t n) override {
    if (closed_ || n < 0) return -1;
    const int64_t r = ReadNode(*node_, base_.get(), pos_, static_cast<char*>(buf), n);
    if (r > 0) pos_ += r;
    return r;
  }
  bool Write(const void* buf, int64_t n) override {
    if (!Change()) return false;
    if (append_) pos_ = node_->size;
    if (n < 0 || !WriteNode(*node_, base_.get(), pos_, static_cast<const char*>(buf), n)) {
      return false;
    }
    pos_ += n;
    return true;
  }
  bool Seek(int64_t offset) override {
    if (closed_ || offset < 0) return false;
    pos_ = offset;
    return true;
  }
  int64_t Tell() override { return closed_ ? -1 : pos_; }
  int64_t Size() override {
    if (closed_) return -1;
    if (node_->changed) return node_->size;
    return base_ ? base_->Size() : -1;
  }
  bool Sync() override { return !closed_; }
  bool Close() override {
    if (closed_) return false;
    closed_ = true;
    if (base_) base_->Close();
    base_.reset();
    return true;
  }
  // On the real file, shared: the run reads it, it changes nothing.
  bool Lock(LockKind, int wait_ms) override {
    if (closed_) return false;
    return !base_ || base_->Lock(LockKind::kShared, wait_ms);
  }
  bool Truncate(int64_t size) override {
    if (size < 0 || !Change()) return false;
    TruncateNode(*node_, size);
    return true;
  }

  // The first change fixes how much of the real file shows from then on.
  bool Change() {
    if (closed_ || !writable_) return false;
    if (!node_->changed) {
      node_->base_size = base_ ? base_->Size() : 0;
      if (node_->base_size < 0) return false;
      node_->size = node_->base_size;
      node_->changed = true;
    }
    node_->mtime = real_.Now();
    return true;
  }

 private:
  Platform& real_;
  std::shared_ptr<Node> node_;
  std::unique_ptr<File> base_;
  bool writable_;
  bool append_;
  bool closed_ = false;
  int64_t pos_ = 0;
};

}  // namespace

OverlayPlatform::Entry OverlayPlatform::Find(const std::string& path) const {
  const auto [dir, name] = Split(path);
  const auto layer = layers_.find(dir);
  if (layer == layers_.end()) return {};
  const auto it = layer->second.find({Upper(name), name});
  if (it == layer->second.end()) return {};
  return {true, it->second};
}

void OverlayPlatform::Hold(const std::string& path, std::shared_ptr<Node> node) {
  const auto [dir, name] = Split(path);
  layers_[dir][{Upper(name), name}] = std::move(node);
}

std::string OverlayPlatform::FirstHeldVariant(const Layer& layer, const std::string& name) const {
  const std::string upper = Upper(name);
  for (auto it = layer.lower_bound({upper, ""}); it != layer.end() && it->first.first == upper;
       ++it) {
    if (it->second) return it->first.second;  // the keys are in byte order of the names
  }
  return "";
}

// The first real name of `dir` equal to `name` but for case that the
// overlay does not hold (a held one is a file of the overlay or gone).
std::string OverlayPlatform::FirstRealVariant(const std::string& dir, const Layer& layer,
                                              const std::string& name) {
  for (const std::string& real : target().ListNames(dir.empty() ? "." : dir)) {
    if (EqualNoCase(real, name) && layer.count({Upper(real), real}) == 0) return real;
  }
  return "";
}

// The real resolution, then the names the overlay holds in that directory
// on top of it: the name as written when it exists, else the first
// variant in letter case, in byte order, among the real and the held ones.
std::string OverlayPlatform::Resolve(const std::string& path) {
  std::string real = Tidy(target().Resolve(path));
  const auto [dir, found] = Split(real);
  const std::string written = Split(Tidy(path)).second;
  const auto layer = layers_.find(dir);
  if (layer == layers_.end() || written.empty() || written == "." || written == "..") return real;
  const Layer& held = layer->second;
  bool real_hidden = false;  // a real variant the overlay holds, so others may show
  if (auto it = held.find({Upper(written), written}); it != held.end()) {
    if (it->second) return JoinPath(dir, written);
    real_hidden = found == written && target().Stat(real).exists;
  } else if (found == written && target().Stat(real).exists) {
    return real;
  }
  std::string best = FirstHeldVariant(held, written);
  std::string other;
  if (found != written) {
    real_hidden = held.count({Upper(found), found}) != 0;
    if (!real_hidden) other = found;
  }
  if (real_hidden) other = FirstRealVariant(dir, held, written);
  if (!other.empty() && (best.empty() || other < best)) best = other;
  return JoinPath(dir, best.empty() ? written : best);
}

std::shared_ptr<Node> OverlayPlatform::NodeOf(const std::string& path) {
  const Entry e = Find(path);
  if (e.held) {
    if (!e.node) Fail(ENOENT);
    return e.node;
  }
  const FileInfo info = target().Stat(path);
  if (!info.exists) {
    Fail(ENOENT);
    return nullptr;
  }
  if (info.directory) {
    Fail(EISDIR);
    return nullptr;
  }
  auto node = std::make_shared<Node>();
  node->base = path;
  node->mode = info.mode;
  node->mtime = info.mtime;
  Hold(path, node);
  return node;
}

bool OverlayPlatform::Exists(const std::string& path) {
  const Entry e = Find(path);
  return e.held ? e.node != nullptr : target().Stat(path).exists;
}

bool OverlayPlatform::DirectoryTakes(const std::string& path) {
  const std::string dir = DirectoryOf(path);
  if (!target().Stat(dir).directory) return Fail(ENOENT);
  if (!target().Writable(dir)) return Fail(EACCES);
  return true;
}

FileInfo OverlayPlatform::InfoOf(const Node& node) {
  if (!node.changed) return target().Stat(node.base);
  FileInfo info;
  info.exists = info.regular = true;
  info.size = node.size;
  info.mode = node.mode;
  info.mtime = node.mtime;
  return info;
}

std::unique_ptr<File> OverlayPlatform::NoFile(int code) {
  error_ = code;
  return nullptr;
}

// A real file a run could write: a regular file (a link is never written
// through) that the user may change.
bool OverlayPlatform::RealTakesWrites(const std::string& path) {
  if (target().Stat(path).symlink) return Fail(ELOOP);
  return target().Writable(path) || Fail(EACCES);
}

// The node of the existing `p`, checked as the real platform would check
// an open in `mode` (only regular files open; a link is never written
// through, nor read through but in kRead); `base` gets the real file opened
// for reading on the way, if it was.
std::shared_ptr<Node> OverlayPlatform::ExistingNode(const std::string& p, OpenMode mode,
                                                    std::unique_ptr<File>& base) {
  const bool held = Find(p).held;
  const bool writes = !ReadsOnly(mode);
  if (!held) {
    base = target().Open(p, mode == OpenMode::kReadNoFollow ? mode : OpenMode::kRead);
    if (!base) {
      Fail(target().LastError());
      return nullptr;
    }
    if (writes && !RealTakesWrites(p)) return nullptr;
  }
  std::shared_ptr<Node> node = NodeOf(p);
  if (!node || !held || node->changed) return node;
  if (writes && !RealTakesWrites(node->base)) return nullptr;
  if (mode == OpenMode::kReadNoFollow && target().Stat(node->base).symlink) {
    Fail(ELOOP);
    return nullptr;
  }
  return node;
}

std::shared_ptr<Node> OverlayPlatform::NewNode(const std::string& p) {
  if (!DirectoryTakes(p)) return nullptr;
  auto node = std::make_shared<Node>();
  node->changed = true;
  node->mtime = target().Now();
  Hold(p, node);
  return node;
}

std::unique_ptr<File> OverlayPlatform::Open(const std::string& path, OpenMode mode) {
  error_ = 0;
  const std::string p = Resolve(path);
  std::unique_ptr<File> base;
  std::shared_ptr<Node> node;
  if (Exists(p)) {
    if (mode == OpenMode::kCreateNew) return NoFile(EEXIST);
    node = ExistingNode(p, mode, base);
  } else {
    if (OpensExisting(mode)) return NoFile(ENOENT);
    node = NewNode(p);
  }
  if (!node) return nullptr;
  if (!base && !node->base.empty()) {
    base = target().Open(node->base, OpenMode::kRead);
    if (!base) return NoFile(target().LastError());
  }
  auto file = std::make_unique<OverlayFile>(target(), node, std::move(base), mode);
  if (mode == OpenMode::kTruncate && !file->Truncate(0)) return NoFile(EIO);
  return file;
}

bool OverlayPlatform::MoveName(const std::string& from, const std::string& to) {
  std::shared_ptr<Node> node = NodeOf(from);
  if (!node) return false;
  if (!DirectoryTakes(from) || !DirectoryTakes(to)) return false;
  if (target().Stat(to).directory && !Find(to).held) return Fail(EISDIR);
  if (from == to) return true;
  Hold(to, std::move(node));
  Hold(from, nullptr);
  return true;
}

bool OverlayPlatform::Rename(const std::string& from, const std::string& to) {
  error_ = 0;
  return MoveName(Resolve(from), Resolve(to));
}

RenameResult OverlayPlatform::RenameNoReplace(const std::string& from, const std::string& to) {
  error_ = 0;
  const std::string f = Resolve(from), t = Resolve(to);
  if (Exists(t)) return Fail(EEXIST), RenameResult::kExists;
  return MoveName(f, t) ? RenameResult::kOk : RenameResult::kError;
}

bool OverlayPlatform::Delete(const std::string& path) {
  error_ = 0;
  const std::string p = Resolve(path);
  if (!Exists(p)) return Fail(ENOENT);
  if (!Find(p).held && target().Stat(p).directory) return Fail(EISDIR);
  if (!DirectoryTakes(p)) return false;
  Hold(p, nullptr);
  return true;
}

FileInfo OverlayPlatform::Stat(const std::string& path) {
  error_ = 0;
  const std::string p = Resolve(path);
  const Entry e = Find(p);
  if (!e.held) return target().Stat(p);
  return e.node ? InfoOf(*e.node) : FileInfo{};
}

bool OverlayPlatform::Writable(const std::string& path) {
  error_ = 0;
  const std::string p = Resolve(path);
  const Entry e = Find(p);
  if (!e.held) return target().Writable(p);
  if (!e.node) return false;
  return e.node->changed ? (e.node->mode & 0200) != 0 : target().Writable(e.node->base);
}

bool OverlayPlatform::SameFile(const std::string& a, const std::string& b) {
  error_ = 0;
  const std::string pa = Resolve(a), pb = Resolve(b);
  const Entry ea = Find(pa), eb = Find(pb);
  if ((ea.held && !ea.node) || (eb.held && !eb.node)) return false;
  if (ea.node && ea.node == eb.node) return true;
  // Two names of one real file stay one file until either changes.
  const auto real_name = [](const Entry& e, const std::string& p) {
    return !e.held ? p : e.node->changed ? std::string() : e.node->base;
  };
  const std::string ra = real_name(ea, pa), rb = real_name(eb, pb);
  return !ra.empty() && !rb.empty() && target().SameFile(ra, rb);
}

bool OverlayPlatform::SetMode(const std::string& path, uint32_t mode) {
  error_ = 0;
  const std::string p = Resolve(path);
  if (!Find(p).held && target().Stat(p).directory) return true;  // kept as it is
  std::unique_ptr<File> file = Open(p, OpenMode::kReadWrite);
  auto* changed = dynamic_cast<OverlayFile*>(file.get());
  if (changed == nullptr || !changed->Change()) return false;
  Find(p).node->mode = mode & 07777;
  return true;
}

bool OverlayPlatform::SyncDir(const std::string& dir) {
  error_ = 0;
  return target().Stat(dir).directory || Fail(ENOENT);
}

FlushResult OverlayPlatform::SyncFileSystems(const std::vector<std::string>& dirs) {
  for (const std::string& dir : dirs) {
    if (!SyncDir(dir)) return FlushResult::kFailed;
  }
  return FlushResult::kOk;
}

std::vector<DirEntry> OverlayPlatform::ScanMsg(const std::string& dir) {
  error_ = 0;
  std::vector<DirEntry> entries = target().ScanMsg(dir);
  const std::string d = Tidy(target().Resolve(dir));
  const auto layer = layers_.find(d);
  if (layer == layers_.end()) return entries;
  // A real file the run has not changed and that kept its name shows as
  // the real scan gives it; every other held name shows as the overlay has it.
  const auto as_real = [&d](const std::string& name, const std::shared_ptr<Node>& node) {
    return node && !node->changed && node->base == JoinPath(d, name);
  };
  std::erase_if(entries, [&](const DirEntry& e) {
    const auto it = layer->second.find({Upper(e.name), e.name});
    return it != layer->second.end() && !as_real(e.name, it->second);
  });
  for (const auto& [key, node] : layer->second) {
    if (!node || as_real(key.second, node) || !IsMsgName(key.second)) continue;
    const FileInfo info = InfoOf(*node);
    if (info.regular) entries.push_back({key.second, info.size, info.mtime});
  }
  SortByMessageNumber(entries);
  return entries;
}

std::vector<std::string> OverlayPlatform::ListNames(const std::string& dir) {
  error_ = 0;
  std::vector<std::string> names = target().ListNames(dir);
  const auto layer = layers_.find(Tidy(target().Resolve(dir)));
  if (layer == layers_.end()) return names;
  std::erase_if(names, [&](const std::string& n) { return layer->second.count({Upper(n), n}); });
  for (const auto& [key, node] : layer->second) {
    if (node) names.push_back(key.second);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Shared, on what is there: a lock file that does not exist is not made.
std::unique_ptr<Lock> OverlayPlatform::TryLock(const std::string& path) {
  std::unique_ptr<Lock> lock = target().TryLockShared(path);
  error_ = lock ? 0 : target().LastError();
  return lock;
}

std::vector<std::string> OverlayPlatform::Written() const {
  std::vector<std::string> paths;
  for (const auto& [dir, layer] : layers_) {
    for (const auto& [key, node] : layer) {
      if (node && (node->changed || node->base != JoinPath(dir, key.second))) {
        paths.push_back(JoinPath(dir, key.second));
      }
    }
  }
  std::sort(paths.begin(), paths.end());
  return paths;
}

std::vector<std::string> OverlayPlatform::Removed() const {
  std::vector<std::string> paths;
  for (const auto& [dir, layer] : layers_) {
    for (const auto& [key, node] : layer) {
      const std::string path = JoinPath(dir, key.second);
      if (!node && target().Stat(path).exists) paths.push_back(path);
    }
  }
  std::sort(paths.begin(), paths.end());
  return paths;
}

}  // namespace zantor
