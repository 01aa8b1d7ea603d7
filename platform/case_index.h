// A cache of directory contents for case-insensitive name lookups. Creating
// a file under a name that does not exist yet needs to know whether a name
// equal but for case exists; listing the directory each time would make an
// area of N messages cost N listings of N entries.
//
// A directory's names are kept compactly, as 32-bit hashes of their
// lower-case form (a few bytes a name: an area of 50,000 messages costs
// about 256 KB). A lookup whose hash is absent has no variant, which is the
// common case of a new file; a lookup whose hash is present lists the
// directory once to find the variant (or learn that the hash only
// collided) and remembers the answer. The cache is trusted only while the
// directory's modification time and identity are those it was built with;
// the platform's own changes are applied to it as they are made, so they
// do not invalidate it.
//
// Each platform operation starts with NewOperation: the directory's time is
// then checked once for the look-ups and the change of that operation, and
// read once more after the change.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace zantor {

// A multiset of nonzero 32-bit values: open addressing, linear probing,
// deletion by backward shift. Four bytes a slot, at most 70% full.
class HashMultiset {
 public:
  void Insert(uint32_t h);
  void EraseOne(uint32_t h);  // no effect when absent
  bool Contains(uint32_t h) const;
  size_t size() const { return count_; }

 private:
  size_t Home(uint32_t h) const {
    return static_cast<size_t>(h * 0x9E3779B1u) & (slots_.size() - 1);
  }
  void Grow();
  std::vector<uint32_t> slots_;  // 0 marks a free slot
  size_t count_ = 0;
};

class CaseIndex {
 public:
  // Starts one platform operation: the directory times checked so far are
  // checked again when it needs them.
  void NewOperation() { checked_.clear(); }
  // The first name of `dir` equal to `name` but for case, in byte order.
  // `dir_status`, when given, is the directory's status just taken (stat,
  // links followed), which spares taking it again.
  std::optional<std::string> Find(const std::string& dir, const std::string& name,
                                  const struct stat* dir_status = nullptr);
  // Call before the platform changes an entry of the directory of `path`:
  // drops the directory's cache if someone else changed the directory.
  void BeforeChange(const std::string& path);
  // Call after the platform added the entry `path` (a resolved path that
  // did not exist before): updates the cache and notes the directory's new
  // time. Names are counted, so a name is added only when it is new.
  void Added(const std::string& path);
  // Call after the platform removed the entry `path`. The directory's cache
  // is dropped, at no cost now: removals come in bulk once the new names
  // of a directory are made, and a directory looked up again is listed
  // again.
  void Removed(const std::string& path);
  // A rename: `from` removed and `to` added, unless it replaced a name
  // that was there (then it is a removal only).
  void Moved(const std::string& from, const std::string& to, bool replaced);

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
    HashMultiset hashes;  // of every name's lower-case form
    // Variants found by a listing, by lower-case form: only the names
    // looked up and present, so only a few.
    std::unordered_map<std::string, std::string> found;
  };
  static std::optional<Stamp> StampOf(const std::string& dir);
  // The valid listing, rebuilt if stale; `status` as for Find.
  Listing* Current(const std::string& dir, const struct stat* status);
  void Apply(const std::string& dir, const std::string* removed, const std::string* added);

  std::map<std::string, Listing> dirs_;
  std::string checked_;  // directory whose time this operation checked
};

// The directory part of a path, as the listing is keyed ("." for a bare
// name, "/" for a name in the root).
std::string DirectoryOf(const std::string& path);
// The last component of a path.
std::string BaseNameOf(const std::string& path);

}  // namespace zantor
