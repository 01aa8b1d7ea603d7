// A read-only File over bytes held in memory: the import pass reads each
// message file whole once and lets the body reader stream it from there.
#pragma once

#include <algorithm>
#include <cstring>

#include "platform/platform.h"

namespace zantor {

class BytesFile : public File {
 public:
  // The bytes must outlive their use; Reset starts over at offset 0.
  void Reset(const uint8_t* data, int64_t size) {
    data_ = data;
    size_ = size;
    pos_ = 0;
  }
  int64_t Read(void* buf, int64_t n) override {
    const int64_t count = pos_ < size_ ? std::min(n, size_ - pos_) : 0;
    if (count > 0) std::memcpy(buf, data_ + pos_, static_cast<size_t>(count));
    pos_ += count;
    return count;
  }
  bool Write(const void*, int64_t) override { return false; }
  bool Seek(int64_t offset) override {
    pos_ = offset;
    return offset >= 0;
  }
  int64_t Tell() override { return pos_; }
  int64_t Size() override { return size_; }
  bool Sync() override { return true; }
  bool Close() override { return true; }
  bool Lock(LockKind, int) override { return true; }
  bool Truncate(int64_t) override { return false; }

 private:
  const uint8_t* data_ = nullptr;
  int64_t size_ = 0;
  int64_t pos_ = 0;
};

}  // namespace zantor
