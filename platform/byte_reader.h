// Buffered byte-at-a-time reading of an open File, the way the DOS stdio
// streams read stored messages and packets: one small read call per buffer,
// not per byte.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/platform.h"

namespace zantor {

class ByteReader {
 public:
  explicit ByteReader(File& file, size_t buffer_size = size_t{64} * 1024);
  // The next byte (0..255), or -1 at end of file or on a read error. The
  // buffered case is inline: the passes read their texts byte by byte.
  int Get() {
    if (begin_ == end_ && !Fill()) return -1;
    ++pos_;
    return buf_[begin_++];
  }
  // The bytes buffered ahead of the position, filling the buffer when it
  // is empty; nullptr at end of file or on a read error. They are taken
  // with Skip.
  const uint8_t* Peek(size_t& count) {
    if (begin_ == end_ && !Fill()) return nullptr;
    count = end_ - begin_;
    return buf_.get() + begin_;
  }
  // Up to n bytes into out; returns the count read.
  int64_t Read(void* out, int64_t n);
  // Moves the position forward by n bytes (may go past the end of file).
  bool Skip(int64_t n);
  // Moves to an absolute position and drops the buffer. `expect`, when not
  // 0, is about how many bytes will be read there: a jump to one message
  // of a packet then reads little more than that message.
  bool Seek(int64_t offset, size_t expect = 0);
  int64_t Tell() const { return pos_; }
  // Bytes held in the buffer ahead of the position.
  size_t Buffered() const { return end_ - begin_; }
  // True once a read call of the file failed (not merely ended).
  bool Error() const { return error_; }

 private:
  bool Fill();
  File& file_;
  // Taken at the first fill and never zeroed: a reader of a small file
  // touches only the bytes it reads, and one never read costs nothing.
  std::unique_ptr<uint8_t[]> buf_;
  size_t size_;           // bytes buf_ holds once taken
  size_t begin_ = 0;      // next byte in buf_
  size_t end_ = 0;        // bytes held in buf_
  int64_t pos_ = 0;       // file position of buf_[begin_]
  size_t next_fill_ = 0;  // bytes the next fill reads; 0 for the whole buffer
  bool error_ = false;
};

}  // namespace zantor
