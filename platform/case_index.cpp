/*
 * Finds the names in a directory that match a wanted name but for case, and keeps what it learned
 * current while entries are added, removed or renamed. A look-up goes from Find to Current, which
 * compares the directory's stamp with the cached one and lists the directory again when they
 * differ. The hash set then settles most absent names, and a second listing finds the real
 * spelling. Around a change, BeforeChange must run first and Added, Removed or Moved after it,
 * since Apply gives the listing a new stamp without reading the names again.
 */
#include "platform/case_index.h"

#include <dirent.h>
#include <sys/stat.h>

namespace zantor {

namespace {

// Only ASCII letters fold, whatever the locale; bytes above 127 must match exactly.
char LowerChar(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string LowerAscii(const std::string& s) {
  std::string out = s;
  for (char& c : out) c = LowerChar(c);
  return out;
}

// FNV-1a of the lower-case form, never 0 (the free-slot mark).
uint32_t LowerHash(const std::string& name) {
  uint32_t h = 2166136261u;
  for (char c : name) {
    h ^= static_cast<uint8_t>(LowerChar(c));
    h *= 16777619u;
  }
  // Sharing 1 with another name is harmless, because Find compares the names themselves after a
  // hash matches.
  return h == 0 ? 1 : h;
}

bool EqualLower(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (LowerChar(a[i]) != LowerChar(b[i])) return false;
  }
  return true;
}

// Calls `each` for every entry of `dir` but "." and ".."; false when the
// directory cannot be read.
template <typename Each>
bool ForEachName(const std::string& dir, Each each) {
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return false;
  while (struct dirent* e = readdir(d)) {
    const char* n = e->d_name;
    if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0))) continue;
    each(std::string(n));
  }
  closedir(d);
  return true;
}

}  // namespace

void HashMultiset::Insert(uint32_t h) {
  // Keeps free slots in the table, which end every probe loop. With 64 slots, the 45th insert
  // gives 450 > 448 and doubles the table first; an empty table grows here too.
  if ((count_ + 1) * 10 > slots_.size() * 7) Grow();
  size_t i = Home(h);
  while (slots_[i] != 0) i = (i + 1) & (slots_.size() - 1);
  slots_[i] = h;
  ++count_;
}

void HashMultiset::Grow() {
  std::vector<uint32_t> old = std::move(slots_);
  // The size stays a power of two, as the masks in Home and the probe loops need. Doubling changes
  // the home slots, so each value is inserted anew and counted again from 0.
  slots_.assign(old.empty() ? 64 : old.size() * 2, 0);
  count_ = 0;
  for (uint32_t h : old) {
    if (h != 0) Insert(h);
  }
}

bool HashMultiset::Contains(uint32_t h) const {
  // With no slots the mask would wrap round and index outside the vector.
  if (slots_.empty()) return false;
  for (size_t i = Home(h); slots_[i] != 0; i = (i + 1) & (slots_.size() - 1)) {
    if (slots_[i] == h) return true;
  }
  return false;
}

void HashMultiset::EraseOne(uint32_t h) {
  if (slots_.empty()) return;
  const size_t mask = slots_.size() - 1;
  size_t hole = Home(h);
  while (slots_[hole] != h) {
    if (slots_[hole] == 0) return;
    hole = (hole + 1) & mask;
  }
  // Moves back every later entry of the run that the hole would cut off
  // from its home slot.
  for (size_t j = (hole + 1) & mask; slots_[j] != 0; j = (j + 1) & mask) {
    const size_t home = Home(slots_[j]);
    // True when the entry's home lies after the hole, up to j, so its probe never crosses the
    // hole. With hole 5 and j 7, home 6 stays but home 5 moves back. The second form handles a run
    // that wraps past the last slot: hole 62, j 1, home 63 stays.
    const bool reachable = hole <= j ? (home > hole && home <= j) : (home > hole || home <= j);
    if (reachable) continue;
    slots_[hole] = slots_[j];
    hole = j;
  }
  slots_[hole] = 0;
  --count_;
}

std::string DirectoryOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string BaseNameOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::optional<CaseIndex::Stamp> CaseIndex::StampOf(const std::string& dir) {
  struct stat st;
  if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
  return Stamp{st.st_dev, st.st_ino, st.st_mtim};
}

CaseIndex::Listing* CaseIndex::Current(const std::string& dir, const struct stat* status) {
  std::optional<Stamp> stamp;
  if (status == nullptr) {
    stamp = StampOf(dir);
  } else if (S_ISDIR(status->st_mode)) {
    stamp = Stamp{status->st_dev, status->st_ino, status->st_mtim};
  }
  if (!stamp) {
    dirs_.erase(dir);
    return nullptr;
  }
  checked_ = dir;
  auto it = dirs_.find(dir);
  if (it != dirs_.end() && it->second.stamp == *stamp) return &it->second;
  Listing listing;
  // The stamp dates from before the listing. A later one could make a listing that missed a new
  // name look current.
  listing.stamp = *stamp;
  if (!ForEachName(dir, [&](const std::string& name) { listing.hashes.Insert(LowerHash(name)); })) {
    dirs_.erase(dir);
    return nullptr;
  }
  return &(dirs_[dir] = std::move(listing));
}

std::optional<std::string> CaseIndex::Find(const std::string& dir, const std::string& name,
                                           const struct stat* dir_status) {
  Listing* listing = Current(dir, dir_status);
  if (listing == nullptr || !listing->hashes.Contains(LowerHash(name))) return std::nullopt;
  const std::string lower = LowerAscii(name);
  auto it = listing->found.find(lower);
  if (it != listing->found.end()) return it->second;
  std::optional<std::string> best;
  ForEachName(dir, [&](const std::string& entry) {
    // readdir has no fixed order, so the smallest name wins: README before Readme.
    if (EqualLower(entry, name) && (!best || entry < *best)) best = entry;
  });
  // A hash that only collided is listed again next time; that is rare.
  if (best) listing->found.emplace(lower, *best);
  return best;
}

// An outside change must be noticed here, before Apply's new stamp would hide it.
void CaseIndex::BeforeChange(const std::string& path) {
  const std::string dir = DirectoryOf(path);
  if (dir == checked_) return;
  auto it = dirs_.find(dir);
  if (it == dirs_.end()) return;
  std::optional<Stamp> stamp = StampOf(dir);
  if (!stamp || !(it->second.stamp == *stamp)) {
    dirs_.erase(it);
    return;
  }
  checked_ = dir;
}

void CaseIndex::Apply(const std::string& dir, const std::string* removed,
                      const std::string* added) {
  auto it = dirs_.find(dir);
  if (it == dirs_.end()) return;
  std::optional<Stamp> stamp = StampOf(dir);
  if (!stamp) {
    dirs_.erase(it);
    return;
  }
  Listing& listing = it->second;
  // Removal comes before addition, so renaming Foo to foo takes one copy of their shared hash out
  // and puts one back.
  if (removed != nullptr) {
    const std::string name = BaseNameOf(*removed);
    listing.hashes.EraseOne(LowerHash(name));
    // The variant remembered is gone; another one, if any, is found by the
    // next look-up.
    auto f = listing.found.find(LowerAscii(name));
    if (f != listing.found.end() && f->second == name) listing.found.erase(f);
  }
  if (added != nullptr) {
    const std::string name = BaseNameOf(*added);
    listing.hashes.Insert(LowerHash(name));
    auto f = listing.found.find(LowerAscii(name));
    // Only a remembered answer is updated. With none remembered, an older variant might sort
    // first, so Find is left to list.
    if (f != listing.found.end() && name < f->second) f->second = name;
  }
  listing.stamp = *stamp;
}

void CaseIndex::Added(const std::string& path) {
  Apply(DirectoryOf(path), nullptr, &path);
}

void CaseIndex::Removed(const std::string& path) {
  dirs_.erase(DirectoryOf(path));
}

void CaseIndex::Moved(const std::string& from, const std::string& to, bool replaced) {
  const std::string dir = DirectoryOf(from);
  // A replaced name was already counted, and Apply would count it twice, so both directories are
  // dropped instead.
  if (replaced) {
    Removed(from);
    Removed(to);
  } else if (dir == DirectoryOf(to)) {
    Apply(dir, &from, &to);
  } else {
    Removed(from);
    Added(to);
  }
}

}  // namespace zantor
