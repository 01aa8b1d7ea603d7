// A platform that models what a power cut leaves on disk, after LevelDB's
// fault-injection environment. It forwards every operation to another
// platform, which holds the files as the running program sees them, and
// keeps beside it what the disk would hold:
//  - for every file the run writes, its contents as of its last sync (its
//    own Sync, or a flush of the file systems);
//  - for every name the run creates, renames or deletes, the file it named
//    as of the last sync of its directory (or a flush of the file systems).
// "Power off at operation n": from the n-th counted operation on, nothing
// reaches the disk any more (every operation fails and changes nothing), so
// whatever the program goes on doing is lost, as in a power cut. PowerOn()
// then writes back, through the wrapped platform, every file and name as
// they were synced (a file the run only read stays as it is, times and
// all). With tearing on, each write not synced keeps a random
// prefix of itself, in 512-byte sectors of the file, as a disk that wrote
// some of its sectors before the power went.
//
// Syncs and flushes are not passed on: the model alone says what is durable,
// and a run costs no real flush.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/forwarding_platform.h"

namespace zantor::test {

class PowerCutPlatform : public ForwardingPlatform {
 public:
  // `off_at` 0: the power stays on (the run only counts). `tear_seed` 0:
  // writes not synced are lost whole; otherwise the seed of their prefixes.
  PowerCutPlatform(Platform& target, int64_t off_at, uint32_t tear_seed = 0);
  ~PowerCutPlatform() override;

  int64_t Count() const { return count_; }
  bool Off() const { return off_; }
  // Writes back the state as of the power cut (or as of now, when the power
  // never went). Files opened through this platform must be gone by then.
  void PowerOn();

  std::unique_ptr<File> Open(const std::string& path, OpenMode mode) override;
  bool Rename(const std::string& from, const std::string& to) override;
  RenameResult RenameNoReplace(const std::string& from, const std::string& to) override;
  bool Delete(const std::string& path) override;
  FileInfo Stat(const std::string& path) override;
  bool SameFile(const std::string& a, const std::string& b) override;
  bool SetMode(const std::string& path, uint32_t mode) override;
  bool SyncDir(const std::string& dir) override;
  FlushResult SyncFileSystems(const std::vector<std::string>& dirs) override;
  std::vector<DirEntry> ScanMsg(const std::string& dir) override;
  std::unique_ptr<Lock> TryLock(const std::string& path) override;

  // Counts an operation; false once the power is off (from this one on).
  bool Tick();

 private:
  friend class PowerCutFile;
  static constexpr int kNone = -1;
  // An unsynced change to a file: bytes written at an offset, or a
  // truncation to `offset` bytes.
  struct Change {
    int64_t offset = 0;
    std::string bytes;
    bool truncate = false;
  };
  struct Node {
    std::string live;     // as the program sees it
    std::string durable;  // as of its last sync
    std::vector<Change> unsynced;
    bool written = false;  // by the run, synced or not
  };
  struct Name {
    int live = kNone;      // the node it names now
    int durable = kNone;   // the node it names as of its directory's sync
    int original = kNone;  // the node it named before the run
  };

  std::string Key(const std::string& path);
  // The name's entry, made from what the wrapped platform holds when the
  // run first touches it (as synced: it was there before the run).
  Name& Touch(const std::string& key);
  int NewNode();
  void Write(int node, int64_t offset, const void* data, int64_t n);
  void Truncate(int node, int64_t size);
  void SyncNode(int node);
  std::string Recovered(const Node& node);
  Node& At(int node) { return nodes_[static_cast<size_t>(node)]; }

  int64_t off_at_;
  int64_t count_ = 0;
  bool off_ = false;
  std::mt19937 tear_;
  bool tearing_;
  std::vector<Node> nodes_;
  std::map<std::string, Name> names_;
};

}  // namespace zantor::test
