// One behavioural test, two platforms: a Sandbox is a scratch directory on
// PosixPlatform (a TempDir) or on MemoryPlatform, set up and inspected by
// exact names that bypass the code under test.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "platform/posix_platform.h"
#include "tests/doubles/memory_platform.h"
#include "tests/support/support.h"

namespace zantor::test {

// Each open mode on an existing "abc" file and on a missing one, the file
// written "XY" at position 0 when it opens for writing: whether it opens,
// and the file's bytes afterwards (nullptr when it is absent).
struct OpenModeCase {
  OpenMode mode;
  bool exists;
  bool opens;
  const char* after;
};
inline constexpr OpenModeCase kOpenModeCases[] = {
    {OpenMode::kRead, true, true, "abc"},         {OpenMode::kRead, false, false, nullptr},
    {OpenMode::kReadNoFollow, true, true, "abc"}, {OpenMode::kReadNoFollow, false, false, nullptr},
    {OpenMode::kReadWrite, true, true, "XYc"},    {OpenMode::kReadWrite, false, false, nullptr},
    {OpenMode::kCreateNew, true, false, "abc"},   {OpenMode::kCreateNew, false, true, "XY"},
    {OpenMode::kTruncate, true, true, "XY"},      {OpenMode::kTruncate, false, true, "XY"},
    {OpenMode::kAppend, true, true, "abcXY"},     {OpenMode::kAppend, false, true, "XY"},
};

class Sandbox {
 public:
  virtual ~Sandbox() = default;
  virtual Platform& sys() = 0;
  virtual bool posix() const = 0;
  // The scratch directory; every other path is relative to it.
  virtual std::string root() const = 0;
  virtual void AddDir(const std::string& rel) = 0;
  virtual void AddFile(const std::string& rel, const std::string& bytes) = 0;
  // A symbolic link at `rel` to the file at `target_rel`.
  virtual void AddSymlink(const std::string& rel, const std::string& target_rel) = 0;
  virtual bool HasFile(const std::string& rel) = 0;       // exact name, regular file
  virtual std::string Bytes(const std::string& rel) = 0;  // exact name; "" when absent
  std::string at(const std::string& rel) const { return root() + "/" + rel; }
};

class PosixSandbox : public Sandbox {
 public:
  Platform& sys() override { return sys_; }
  bool posix() const override { return true; }
  std::string root() const override { return dir_.str(); }
  void AddDir(const std::string& rel) override { std::filesystem::create_directories(at(rel)); }
  void AddFile(const std::string& rel, const std::string& bytes) override {
    WriteFile(at(rel), bytes);
  }
  void AddSymlink(const std::string& rel, const std::string& target_rel) override {
    std::filesystem::create_symlink(at(target_rel), at(rel));
  }
  bool HasFile(const std::string& rel) override {
    struct stat st;
    return lstat(at(rel).c_str(), &st) == 0 && S_ISREG(st.st_mode);
  }
  std::string Bytes(const std::string& rel) override { return ReadFile(at(rel)); }

 private:
  TempDir dir_;
  PosixPlatform sys_;
};

class MemorySandbox : public Sandbox {
 public:
  MemorySandbox() { mem_.AddDir(root()); }
  Platform& sys() override { return mem_; }
  bool posix() const override { return false; }
  std::string root() const override { return "/sandbox"; }
  void AddDir(const std::string& rel) override { mem_.AddDir(at(rel)); }
  void AddFile(const std::string& rel, const std::string& bytes) override {
    mem_.AddFile(at(rel), bytes);
  }
  void AddSymlink(const std::string& rel, const std::string& target_rel) override {
    mem_.AddSymlink(at(rel), at(target_rel));
  }
  bool HasFile(const std::string& rel) override { return mem_.HasFile(at(rel)); }
  std::string Bytes(const std::string& rel) override { return mem_.FileBytes(at(rel)); }

 private:
  MemoryPlatform mem_;
};

// Fixture for the tests that run on both platforms.
class BothPlatforms : public ::testing::TestWithParam<const char*> {
 protected:
  BothPlatforms() {
    if (std::string(GetParam()) == "posix") {
      box_ = std::make_unique<PosixSandbox>();
    } else {
      box_ = std::make_unique<MemorySandbox>();
    }
  }
  Sandbox& box() { return *box_; }
  Platform& sys() { return box_->sys(); }
  std::string at(const std::string& rel) const { return box_->at(rel); }

  // Everything a file holds, read through the platform.
  std::string ReadAll(File& f) {
    std::string out;
    char buf[256];
    int64_t n;
    while ((n = f.Read(buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    return out;
  }

 private:
  std::unique_ptr<Sandbox> box_;
};

#define ZANTOR_ON_BOTH_PLATFORMS(Suite) \
  INSTANTIATE_TEST_SUITE_P(Platforms, Suite, ::testing::Values("posix", "memory"))

}  // namespace zantor::test
