// The platform of a dry run: the gateway's own code runs its passes over
// the real files, and none of its changes reaches the disk. Reads come from
// the real files; every write, creation, truncation, rename, delete and
// change of mode is kept in memory, copy on write, and seen by every later
// call of the same run, so the passes go on exactly as a real run would and
// print the listing it would print. Directories are the real ones (the
// gateway never makes or removes one).
//
// A changed file keeps only the pages it changed (a 4 KB page, or less for
// a small file); the rest is read from the real file beneath, so marking
// the messages of a large packet costs memory for the marks alone.
//
// Locks are taken on the real files, shared and never made: a dry run
// keeps a real run out while it reads, and is kept out by one, but leaves
// no lock file behind. Flushes succeed without doing anything, and nothing
// goes to the system log.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/forwarding_platform.h"

namespace zantor {

class OverlayPlatform : public ForwardingPlatform {
 public:
  explicit OverlayPlatform(Platform& base) : ForwardingPlatform(base) {}

  // The paths a real run would have left changed: files made or written
  // (their bytes differ from the disk's, or they are new), and names that
  // would be gone. Sorted.
  std::vector<std::string> Written() const;
  std::vector<std::string> Removed() const;

  std::string Resolve(const std::string& path) override;
  std::unique_ptr<File> Open(const std::string& path, OpenMode mode) override;
  bool Rename(const std::string& from, const std::string& to) override;
  RenameResult RenameNoReplace(const std::string& from, const std::string& to) override;
  bool Delete(const std::string& path) override;
  FileInfo Stat(const std::string& path) override;
  bool Writable(const std::string& path) override;
  bool SameFile(const std::string& a, const std::string& b) override;
  bool SetMode(const std::string& path, uint32_t mode) override;
  bool SyncDir(const std::string& dir) override;
  FlushResult SyncFileSystems(const std::vector<std::string>& dirs) override;
  std::vector<DirEntry> ScanMsg(const std::string& dir) override;
  std::vector<std::string> ListNames(const std::string& dir) override;
  std::unique_ptr<Lock> TryLock(const std::string& path) override;
  int LastError() override { return error_; }
  void Syslog(char, std::string_view) override {}

  // A file's contents in the overlay (defined in the .cpp).
  struct Node;

 private:
  // What the overlay holds for one name: nothing (the real name shows
  // through), a file, or the mark of a name that is gone.
  struct Entry {
    bool held = false;
    std::shared_ptr<Node> node;  // nullptr while held: the name is gone
  };
  // The names held in one directory, keyed by (upper-case name, name), so
  // the variants of a name in letter case are neighbours.
  using Layer = std::map<std::pair<std::string, std::string>, std::shared_ptr<Node>>;

  Entry Find(const std::string& path) const;
  void Hold(const std::string& path, std::shared_ptr<Node> node);
  // The node of an existing name, made over the real file when the overlay
  // holds none yet; nullptr (error_ set) when the name does not exist.
  std::shared_ptr<Node> NodeOf(const std::string& path);
  bool Exists(const std::string& path);
  // True when files may be made and removed in the directory of `path`.
  bool DirectoryTakes(const std::string& path);
  // The names of `layer` equal to `name` but for case that are files.
  std::string FirstHeldVariant(const Layer& layer, const std::string& name) const;
  std::string FirstRealVariant(const std::string& dir, const Layer& layer, const std::string& name);
  FileInfo InfoOf(const Node& node);
  bool RealTakesWrites(const std::string& path);
  std::unique_ptr<File> NoFile(int code);
  std::shared_ptr<Node> ExistingNode(const std::string& p, OpenMode mode,
                                     std::unique_ptr<File>& base);
  std::shared_ptr<Node> NewNode(const std::string& p);
  bool MoveName(const std::string& from, const std::string& to);
  bool Fail(int code) {
    error_ = code;
    return false;
  }

  std::map<std::string, Layer> layers_;  // resolved directory -> its held names
  int error_ = 0;
};

}  // namespace zantor
