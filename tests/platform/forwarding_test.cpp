// The forwarding base: every call reaches the target through a wrapper, the
// calls Platform answers by default too, and a wrapper made on a wrapper
// passes through it (not a copy of it that skips it).
#include <gtest/gtest.h>

#include "platform/forwarding_platform.h"
#include "tests/doubles/memory_platform.h"

namespace zantor {
namespace {

TEST(ForwardingPlatform, DefaultedCallsReachTheTarget) {
  MemoryPlatform mem;
  struct Target : ForwardingPlatform {
    using ForwardingPlatform::ForwardingPlatform;
    bool Writable(const std::string&) override { return true; }
    FlushResult SyncFileSystems(const std::vector<std::string>&) override {
      return FlushResult::kOk;
    }
  } target(mem);
  ForwardingPlatform wrapper(target);
  EXPECT_TRUE(wrapper.Writable("/absent"));
  EXPECT_EQ(wrapper.SyncFileSystems({"/"}), FlushResult::kOk);
  // What the bare Platform answers, so the two checks above mean something.
  EXPECT_FALSE(mem.Platform::Writable("/absent"));
  EXPECT_EQ(mem.Platform::SyncFileSystems({"/"}), FlushResult::kUnsupported);
}

}  // namespace
}  // namespace zantor
