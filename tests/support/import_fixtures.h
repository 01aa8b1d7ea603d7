// Helpers for the import tests: a platform that forwards to another (so a
// test can change one operation), and readers of the packets the pass
// writes, laid out on their own from the packet format.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace zantor::test {

// Forwards every operation to `base`; tests override what they need.
class ForwardingPlatform : public Platform {
 public:
  explicit ForwardingPlatform(Platform& base) : base_(base) {}
  std::string Resolve(const std::string& p) override { return base_.Resolve(p); }
  std::unique_ptr<File> Open(const std::string& p, OpenMode m) override { return base_.Open(p, m); }
  bool Rename(const std::string& a, const std::string& b) override { return base_.Rename(a, b); }
  RenameResult RenameNoReplace(const std::string& a, const std::string& b) override {
    return base_.RenameNoReplace(a, b);
  }
  bool Delete(const std::string& p) override { return base_.Delete(p); }
  FileInfo Stat(const std::string& p) override { return base_.Stat(p); }
  bool SameFile(const std::string& a, const std::string& b) override {
    return base_.SameFile(a, b);
  }
  bool SetMode(const std::string& p, uint32_t m) override { return base_.SetMode(p, m); }
  bool SyncDir(const std::string& d) override { return base_.SyncDir(d); }
  FlushResult SyncFileSystems(const std::vector<std::string>& d) override {
    return base_.SyncFileSystems(d);
  }
  std::vector<DirEntry> ScanMsg(const std::string& d) override { return base_.ScanMsg(d); }
  std::unique_ptr<Lock> TryLock(const std::string& p) override { return base_.TryLock(p); }
  int64_t Now() override { return base_.Now(); }
  CalendarTime LocalTime(int64_t t) override { return base_.LocalTime(t); }
  int64_t MakeTime(const CalendarTime& c) override { return base_.MakeTime(c); }
  void Print(std::string_view text) override { base_.Print(text); }

 protected:
  Platform& base_;
};

// Keeps the console output instead of printing it.
class CapturingPlatform : public ForwardingPlatform {
 public:
  using ForwardingPlatform::ForwardingPlatform;
  void Print(std::string_view text) override { out.append(text); }
  std::string out;
};

// One message of a packet: its 24 header bytes and its text.
struct PacketPiece {
  std::string header;
  std::string text;
};
// The messages of a packet; false (with a test failure) when the bytes do
// not divide into whole messages.
bool SplitPacket(const std::string& packet, std::vector<PacketPiece>& pieces);

// The packet with every header's date_sent (offset 14) set to 0, after
// checking that each lies within [earliest, latest].
std::string ZeroDates(const std::string& packet, uint32_t earliest, uint32_t latest);

// A stored message as the import stamp leaves it: the stamp line for `node`
// at offset 190.
std::string Stamped(const std::string& stored, int node);

// The part of a run's output that the import pass printed: from
// "\n\nImporting...\n" up to the next "Total time" line, or to the end.
std::string ImportListing(const std::string& out);

}  // namespace zantor::test
