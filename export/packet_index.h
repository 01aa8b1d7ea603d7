// The outbound packet s<node>.NET as the export pass uses it: opened once,
// its headers read once into an index, and each area given its messages
// from the index in packet order. A taken message is marked in the file
// (main_type 0xFFFF) and in the index, so no later area and no later run
// takes it again. A message may carry a node list after its header
// (list_length 16-bit node numbers, not counted in length); it is passed
// over. A post by sub name (main type 26) is found by the name before the
// first NUL of its text. A compressed message cannot be read as text and
// is never offered.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/byte_reader.h"
#include "platform/platform.h"

namespace zantor {

struct NetHeader;

// The CRC-32 of the text of the message whose header, `header`, is at
// `offset` in `packet`: the `length` bytes after the header and its node
// list. A message is known by its header and this checksum together. Read
// from the file with positioned reads, in blocks: kShort when the packet
// ends first, kFailed when a read fails.
enum class TextRead { kRead, kShort, kFailed };
TextRead TextCrcAt(File& packet, int64_t offset, const NetHeader& header, uint32_t& crc);

// One message of the packet, 16 bytes: the index costs no more than that
// per message. The rest of the header is read again when the message is
// taken.
struct PacketEntry {
  int64_t offset = 0;  // of its header
  uint32_t next = 0;   // next entry of the same area key, kNoEntry at the end
  bool taken = false;  // marked in the packet
};
static_assert(sizeof(PacketEntry) <= 16);

class PacketIndex {
 public:
  static constexpr uint32_t kNoEntry = UINT32_MAX;

  // Opens `path` for reading and writing, takes WWIV's exclusive lock on
  // it (held until the packet is closed) and indexes it; false when it
  // cannot be opened (every area then finds nothing). Throws FatalError
  // when the lock cannot be had or a read of the packet fails.
  bool Open(Platform& sys, const std::string& path);
  bool is_open() const { return file_ != nullptr; }
  // Where the bytes that cannot be framed as messages begin; -1 when the
  // whole packet divides into messages.
  int64_t unframed() const { return unframed_; }
  const std::string& path() const { return path_; }

  // An area's key: its sub type (0 for the mail area), or its sub name,
  // which matches whatever its letter case. A name key never equals a sub
  // type's, and a text that is no sub name (none, or more than 7
  // characters) has none.
  static uint64_t NumberKey(uint16_t sub_type) { return sub_type; }
  // A key no message has.
  static constexpr uint64_t kNoKey = UINT64_MAX;
  static std::optional<uint64_t> NameKey(std::string_view name);

  // The first entry the area of this key may take, then the next one after
  // `i`; kNoEntry at the end. Taken entries are included: the caller skips
  // them (see Taken).
  uint32_t First(uint64_t key) const;
  uint32_t Next(uint32_t i) const { return entries_[i].next; }
  bool Taken(uint32_t i) const { return entries_[i].taken; }
  int64_t Offset(uint32_t i) const { return entries_[i].offset; }

  // Positions the reader at the header of entry `i`, reads it into
  // `header_bytes` (24 bytes) and leaves the reader at the first text byte,
  // after the node list; false when the header can no longer be read whole.
  bool ReadHeader(uint32_t i, uint8_t* header_bytes);
  ByteReader& reader() { return *reader_; }

  // Counts entry `i` as taken in this pass before its mark is written (its
  // file waits in a batch), so no later area takes it too.
  void Claim(uint32_t i) { entries_[i].taken = true; }
  // Writes the mark over main_type of entry `i`; false when the write fails.
  bool Mark(uint32_t i);

  // The CRC-32 of entry `i`'s text, whose header is `header`, as
  // TextCrcAt gives it; read from the reader's buffer when the reader
  // stands at the text (ReadHeader) and holds it whole, without moving.
  TextRead TextCrc(uint32_t i, const NetHeader& header, uint32_t& crc);

  // Entries, in packet order.
  uint32_t size() const { return static_cast<uint32_t>(entries_.size()); }
  // Entry `i` as it stands in the file (header, node list and text), read
  // in pieces, so no message is ever held whole: BeginWhole reads its
  // header into `header_bytes` (24 bytes) and gives its whole size, header
  // included, when the file holds all of it; ReadOn then reads the next
  // `n` bytes of it. False when they cannot be read.
  enum class Whole { kRead, kNotWhole, kReadFailed };
  Whole BeginWhole(uint32_t i, uint8_t* header_bytes, int64_t& size);
  bool ReadOn(void* out, int64_t n) { return reader_->Read(out, n) == n; }

  // True when the file now holds more than was indexed: a writer that
  // takes no lock appended to it meanwhile.
  bool Grown();
  // Cuts the packet to nothing in place and flushes that, under the lock:
  // a WWIV tool waiting on the lock then appends to this same file, never
  // to one the pass has unlinked. False on failure.
  bool Empty();
  File& file() { return *file_; }

  // Flushes the marks to disk; false on failure.
  bool Sync() { return !file_ || file_->Sync(); }
  // Flushes the marks to disk, then closes; false on failure.
  bool SyncAndClose();
  void Close();

 private:
  void Build();
  // Indexes the message at the reader's place and moves past it; false at
  // the end of what can be framed or on a failed read.
  bool IndexNext(int64_t size);
  void Link(uint64_t key, uint32_t i);
  int64_t LinkByName(uint32_t i, int32_t length);
  int64_t whole_size_ = -1;  // the file's size, as BeginWhole first found it
  int64_t indexed_size_ = 0;

  std::string path_;
  Platform* sys_ = nullptr;  // the platform the packet was opened on
  int64_t unframed_ = -1;
  std::unique_ptr<File> file_;
  std::unique_ptr<ByteReader> reader_;
  // A deque grows by blocks: no doubling, no copy of the whole index.
  std::deque<PacketEntry> entries_;
  // Per area key: the first and the last entry of its chain.
  std::unordered_map<uint64_t, std::pair<uint32_t, uint32_t>> chains_;
};

}  // namespace zantor
