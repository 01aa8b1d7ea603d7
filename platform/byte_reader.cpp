#include "platform/byte_reader.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

namespace zantor {

ByteReader::ByteReader(File& file, size_t buffer_size)
    : file_(file), size_(std::max<size_t>(buffer_size, 1)) {}

// Every read names its position, since the owner may have moved the
// file position (writing a mark into the file) since the last one.
bool ByteReader::Fill() {
  begin_ = end_ = 0;
  constexpr size_t kLeast = 4096;
  const size_t want = next_fill_ == 0 ? size_ : std::min(size_, std::max(next_fill_, kLeast));
  next_fill_ = 0;
  if (!buf_) buf_ = std::make_unique_for_overwrite<uint8_t[]>(size_);
  int64_t n = file_.ReadAt(pos_, buf_.get(), static_cast<int64_t>(want));
  if (n < 0) {
    error_ = true;
    return false;
  }
  end_ = static_cast<size_t>(n);
  return n > 0;
}

int64_t ByteReader::Read(void* out, int64_t n) {
  uint8_t* dst = static_cast<uint8_t*>(out);
  int64_t done = 0;
  while (done < n) {
    if (begin_ == end_) {
      // A request as large as the buffer goes straight to the file.
      if (n - done >= static_cast<int64_t>(size_)) {
        int64_t r = file_.ReadAt(pos_, dst + done, n - done);
        if (r < 0) error_ = true;
        if (r <= 0) break;
        done += r;
        pos_ += r;
        continue;
      }
      if (!Fill()) break;
    }
    size_t count = std::min(end_ - begin_, static_cast<size_t>(n - done));
    std::memcpy(dst + done, buf_.get() + begin_, count);
    begin_ += count;
    done += static_cast<int64_t>(count);
    pos_ += static_cast<int64_t>(count);
  }
  return done;
}

bool ByteReader::Skip(int64_t n) {
  if (n > INT64_MAX - pos_) return false;
  if (n < 0 || n > static_cast<int64_t>(end_ - begin_)) return Seek(pos_ + n);
  begin_ += static_cast<size_t>(n);
  pos_ += n;
  return true;
}

// Drops the buffer, so bytes written behind the reader are read afresh.
bool ByteReader::Seek(int64_t offset, size_t expect) {
  if (offset < 0) return false;
  begin_ = end_ = 0;
  pos_ = offset;
  next_fill_ = expect;
  return true;
}

}  // namespace zantor
