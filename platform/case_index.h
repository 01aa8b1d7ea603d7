// A cache of directory listings for case-insensitive name lookups. Creating
// a file under a name that does not exist yet needs to know whether a name
// equal but for case exists; listing the directory each time would make an
// area of N messages cost N listings of N entries. The cache keeps each
// directory's names by their lower-case form and is trusted only while the
// directory's modification time and identity are those it was built with;
// the platform's own changes are applied to it as they are made, so they do
// not invalidate it.
#pragma once

#include <sys/types.h>

#include <ctime>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>

namespace zantor {

class CaseIndex {
 public:
  // The first name of `dir` equal to `name` but for case, in byte order.
  std::optional<std::string> Find(const std::string& dir, const std::string& name);
  // Call before the platform changes an entry of the directory of `path`:
  // drops the directory's cache if someone else changed the directory.
  void BeforeChange(const std::string& path);
  // Call after the platform added or removed the entry `path` (a resolved
  // path): updates the cache and notes the directory's new time.
  void Added(const std::string& path);
  void Removed(const std::string& path);

 private:
  struct Stamp {
    dev_t dev = 0;
    ino_t ino = 0;
    timespec mtime{};
    bool operator==(const Stamp& o) const {
      return dev == o.dev && ino == o.ino && mtime.tv_sec == o.mtime.tv_sec &&
             mtime.tv_nsec == o.mtime.tv_nsec;
    }
  };
  struct Listing {
    Stamp stamp;
    std::unordered_map<std::string, std::set<std::string>> by_lower;
  };
  static std::optional<Stamp> StampOf(const std::string& dir);
  Listing* Current(const std::string& dir);  // valid listing, rebuilt if stale
  void Apply(const std::string& path, bool added);

  std::map<std::string, Listing> dirs_;
};

// The directory part of a path, as the listing is keyed ("." for a bare
// name, "/" for a name in the root).
std::string DirectoryOf(const std::string& path);
// The last component of a path.
std::string BaseNameOf(const std::string& path);

}  // namespace zantor
