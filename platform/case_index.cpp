#include "platform/case_index.h"

#include <dirent.h>
#include <sys/stat.h>

namespace zantor {

namespace {

std::string LowerAscii(const std::string& s) {
  std::string out = s;
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace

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

CaseIndex::Listing* CaseIndex::Current(const std::string& dir) {
  std::optional<Stamp> stamp = StampOf(dir);
  if (!stamp) {
    dirs_.erase(dir);
    return nullptr;
  }
  auto it = dirs_.find(dir);
  if (it != dirs_.end() && it->second.stamp == *stamp) return &it->second;
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) {
    dirs_.erase(dir);
    return nullptr;
  }
  Listing listing;
  listing.stamp = *stamp;
  while (struct dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    listing.by_lower[LowerAscii(name)].insert(name);
  }
  closedir(d);
  return &(dirs_[dir] = std::move(listing));
}

std::optional<std::string> CaseIndex::Find(const std::string& dir, const std::string& name) {
  Listing* listing = Current(dir);
  if (listing == nullptr) return std::nullopt;
  auto it = listing->by_lower.find(LowerAscii(name));
  if (it == listing->by_lower.end() || it->second.empty()) return std::nullopt;
  return *it->second.begin();
}

void CaseIndex::BeforeChange(const std::string& path) {
  const std::string dir = DirectoryOf(path);
  auto it = dirs_.find(dir);
  if (it == dirs_.end()) return;
  std::optional<Stamp> stamp = StampOf(dir);
  if (!stamp || !(it->second.stamp == *stamp)) dirs_.erase(it);
}

void CaseIndex::Apply(const std::string& path, bool added) {
  const std::string dir = DirectoryOf(path);
  auto it = dirs_.find(dir);
  if (it == dirs_.end()) return;
  std::optional<Stamp> stamp = StampOf(dir);
  if (!stamp) {
    dirs_.erase(it);
    return;
  }
  const std::string name = BaseNameOf(path);
  std::set<std::string>& names = it->second.by_lower[LowerAscii(name)];
  if (added) {
    names.insert(name);
  } else {
    names.erase(name);
  }
  it->second.stamp = *stamp;
}

void CaseIndex::Added(const std::string& path) {
  Apply(path, true);
}
void CaseIndex::Removed(const std::string& path) {
  Apply(path, false);
}

}  // namespace zantor
