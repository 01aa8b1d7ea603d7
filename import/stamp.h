// The stamp that keeps a stored message from being imported twice: the line
// "\x01WWIVGATE: <LocalNode>\r\n" put at the top of its text (offset 190).
//
// The files of one pass are stamped together, so that one flush to disk
// serves them all:
//  1. each file's stamped copy is written beside it, as "<name>.ZANTOR.ST$"
//     (never a *.MSG name), with the original's permission bits;
//  2. the file systems holding them are flushed once (or each copy in turn
//     where the platform cannot);
//  3. each copy is renamed over its original;
//  4. the directories are flushed.
// A crash leaves each file old or new, never torn; a symbolic link is never
// written through. A copy left behind by a stop is removed by the next run
// (RecoverImport), which then stamps again whatever is not stamped yet.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace zantor {

class Platform;

inline constexpr const char* kStampTempSuffix = ".ZANTOR.ST$";
// The single stamp copy of an area, as earlier versions named it; a run
// still removes one left over.
inline constexpr const char* kOldStampTemp = "ZANTOR.ST$";

// The files one pass stamps: each directory (with the node its stamp line
// names) kept once, each file by its name in it, so a long list costs
// little more than its names.
class StampList {
 public:
  // The index of `dir` (a path ending in "/", or "" for the current
  // directory) with `node`, added when new.
  uint32_t Dir(const std::string& dir, int16_t node);
  void Add(uint32_t dir, std::string name);
  // A whole path, split at its last "/".
  void AddPath(const std::string& path, int16_t node);

  size_t size() const { return files_.size(); }
  bool empty() const { return files_.empty(); }
  std::string Path(size_t i) const { return dirs_[files_[i].dir].dir + files_[i].name; }
  const std::string& DirName(size_t i) const { return dirs_[files_[i].dir].dir; }
  const std::string& Name(size_t i) const { return files_[i].name; }
  int16_t Node(size_t i) const { return dirs_[files_[i].dir].node; }
  // Every directory of the list, as SyncDir takes it.
  std::vector<std::string> Directories() const;

 private:
  struct Area {
    std::string dir;
    int16_t node;
    size_t files = 0;
  };
  struct Entry {
    uint32_t dir;
    std::string name;
  };
  std::vector<Area> dirs_;
  std::deque<Entry> files_;  // never moved: names may be referred to
};

// Stamps every file of `list` whose text does not yet begin with its stamp
// line and that is still a regular file (steps 1 to 3 above). With
// `recovering`, copies an earlier run left are removed first. Throws
// FatalError ("Can't write to %s\n" naming a file) when a stamp cannot be
// made; the files not stamped by then are unchanged and their copies gone.
void StampFiles(Platform& sys, const StampList& list, bool recovering);

}  // namespace zantor
