// The packet is read front to back once: each header is decoded where it
// stands and the text after it skipped unread, up to the end of the file or
// to bytes that cannot be framed as a message (a header cut short, a
// negative length, a length running past the end), which are noted so the
// pass keeps them instead of deleting them unread. Posts (main type 3) are
// chained by their sub type, posts by sub name (main type 26) by the name,
// read from the first bytes of their text, mail by name (main type 7) into
// the chain of the mail area, sub type 0, in packet order; compressed
// messages into none.
#include "export/packet_index.h"

#include <algorithm>
#include <vector>

#include "core/durable.h"
#include "core/error.h"
#include "core/wwiv_lock.h"
#include "formats/checksum.h"
#include "formats/net_header.h"
#include "formats/text.h"

namespace zantor {

bool PacketIndex::Open(Platform& sys, const std::string& path) {
  Close();
  path_ = path;
  unframed_ = -1;
  sys_ = &sys;
  file_ = sys.Open(path, OpenMode::kReadWrite);
  if (!file_) return false;
  // WWIV appends under this lock, so while the pass holds it the packet
  // holds what was indexed; the lock goes with the file at its close.
  LockAsWwiv(sys, *file_, path, LockKind::kExclusive);
  reader_ = std::make_unique<ByteReader>(*file_);
  Build();
  return true;
}

bool PacketIndex::Grown() {
  const int64_t size = file_->Size();
  if (size < 0) throw ReadingFailure(*sys_, path_);
  return size > indexed_size_;
}

bool PacketIndex::Empty() {
  if (indexed_size_ == 0) return true;
  return file_->Truncate(0) && file_->Sync();
}

namespace {

constexpr uint64_t kNameKeyBit = uint64_t{1} << 63;

}  // namespace

// The name's letters in upper case, a byte each, under a bit that no sub
// type has.
std::optional<uint64_t> PacketIndex::NameKey(std::string_view name) {
  if (name.empty() || name.size() > kSubNameMax) return std::nullopt;
  uint64_t key = kNameKeyBit;
  for (size_t i = 0; i < name.size(); ++i) {
    uint8_t c = static_cast<uint8_t>(name[i]);
    if (c >= 'a' && c <= 'z') c = static_cast<uint8_t>(c - 'a' + 'A');
    key |= uint64_t{c} << (8 * i);
  }
  return key;
}

void PacketIndex::Link(uint64_t key, uint32_t i) {
  auto [it, fresh] = chains_.try_emplace(key, i, i);
  if (!fresh) {
    entries_[it->second.second].next = i;
    it->second.second = i;
  }
}

void PacketIndex::Build() {
  const int64_t size = file_->Size();
  if (size < 0) throw ReadingFailure(*sys_, path_);
  indexed_size_ = size;
  unframed_ = -1;
  while (IndexNext(size)) {
  }
  // Stopping at a failed read would pass the rest of the packet off as
  // absent and have it deleted with it.
  if (reader_->Error()) throw ReadingFailure(*sys_, path_);
}

bool PacketIndex::IndexNext(int64_t size) {
  uint8_t h[kNetHeaderSize];
  PacketEntry e;
  e.offset = reader_->Tell();
  const int64_t got = reader_->Read(h, kNetHeaderSize);
  if (got < kNetHeaderSize) {
    if (got > 0) unframed_ = e.offset;
    return false;
  }
  const NetHeader hd = DecodeNetHeader(h);
  const uint16_t main_type = hd.main_type;
  const uint16_t minor_type = hd.minor_type;
  const int64_t node_list = NodeListBytes(hd);
  const int32_t length = hd.length;
  const bool compressed = hd.compression != 0;
  e.next = kNoEntry;
  e.taken = main_type == kMainTaken;
  // A negative length cannot be a message, nor one that runs past the
  // end: nothing after it can be found.
  if (length < 0 || node_list + length > size - e.offset - kNetHeaderSize) {
    unframed_ = e.offset;
    return false;
  }
  const uint32_t i = static_cast<uint32_t>(entries_.size());
  entries_.push_back(e);
  if (!compressed && main_type == kMainPost) Link(NumberKey(minor_type), i);
  if (!compressed && main_type == kMainEmailName) Link(NumberKey(0), i);
  if (!compressed && main_type == kMainPostName) {
    if (!reader_->Skip(node_list)) return false;
    const int64_t linked = LinkByName(i, length);
    return reader_->Skip(length - linked);
  }
  return reader_->Skip(node_list + length);
}

// The sub name: the text before its first NUL, which must come within the
// first eight bytes. Returns the text bytes read.
int64_t PacketIndex::LinkByName(uint32_t i, int32_t length) {
  char head[kSubNameMax + 1];
  const int64_t got = reader_->Read(head, std::min<int64_t>(length, sizeof head));
  const std::string_view text(head, static_cast<size_t>(got));
  const size_t nul = text.find('\0');
  if (nul == std::string_view::npos) return got;
  if (const auto key = NameKey(text.substr(0, nul))) Link(*key, i);
  return got;
}

// Messages are read in packet order: one ahead within the buffer is reached
// without a new read call.
PacketIndex::Whole PacketIndex::BeginWhole(uint32_t i, uint8_t* header_bytes, int64_t& size) {
  const int64_t offset = entries_[i].offset;
  const int64_t ahead = offset - reader_->Tell();
  const bool buffered = ahead >= 0 && static_cast<uint64_t>(ahead) <= reader_->Buffered();
  if (!(buffered ? reader_->Skip(ahead) : reader_->Seek(offset)) ||
      reader_->Read(header_bytes, kNetHeaderSize) != kNetHeaderSize) {
    return Whole::kReadFailed;
  }
  const NetHeader hd = DecodeNetHeader(header_bytes);
  size = kNetHeaderSize + NodeListBytes(hd) + static_cast<int64_t>(hd.length);
  if (whole_size_ < 0) whole_size_ = file_->Size();
  if (whole_size_ < 0) return Whole::kReadFailed;
  if (hd.length < 0 || size > whole_size_ - offset) return Whole::kNotWhole;
  return Whole::kRead;
}

TextRead TextCrcAt(File& packet, int64_t offset, const NetHeader& header, uint32_t& crc) {
  if (header.length < 0) return TextRead::kShort;
  int64_t at = offset + kNetHeaderSize + NodeListBytes(header);
  int64_t left = header.length;
  std::vector<uint8_t> block(static_cast<size_t>(std::min<int64_t>(left, int64_t{64} * 1024)));
  crc = 0;
  while (left > 0) {
    const int64_t want = std::min<int64_t>(left, static_cast<int64_t>(block.size()));
    const int64_t n = packet.ReadAt(at, block.data(), want);
    if (n < 0) return TextRead::kFailed;
    if (n == 0) return TextRead::kShort;
    crc = Crc32(block.data(), static_cast<size_t>(n), crc);
    at += n;
    left -= n;
  }
  return TextRead::kRead;
}

TextRead PacketIndex::TextCrc(uint32_t i, const NetHeader& header, uint32_t& crc) {
  const int64_t text = entries_[i].offset + kNetHeaderSize + NodeListBytes(header);
  size_t held = 0;
  const uint8_t* p = reader_->Tell() == text ? reader_->Peek(held) : nullptr;
  if (p != nullptr && header.length >= 0 && held >= static_cast<size_t>(header.length)) {
    crc = Crc32(p, static_cast<size_t>(header.length));
    return TextRead::kRead;
  }
  return TextCrcAt(*file_, entries_[i].offset, header, crc);
}

uint32_t PacketIndex::First(uint64_t key) const {
  auto it = chains_.find(key);
  return it == chains_.end() ? kNoEntry : it->second.first;
}

bool PacketIndex::ReadHeader(uint32_t i, uint8_t* header_bytes) {
  const int64_t offset = entries_[i].offset;
  const int64_t ahead = offset - reader_->Tell();
  // Forward moves within the buffer use it: the bytes ahead of the reader
  // were read after every mark behind them, so they are current. Anything
  // else reads the message afresh, and only about as much as it holds (up
  // to the next message), since the next message of the area may be far.
  if (ahead >= 0 && static_cast<uint64_t>(ahead) <= reader_->Buffered()) {
    if (!reader_->Skip(ahead)) return false;
  } else {
    const size_t extent =
        i + 1 < entries_.size() ? static_cast<size_t>(entries_[i + 1].offset - offset) : 0;
    if (!reader_->Seek(offset, extent)) return false;
  }
  if (reader_->Read(header_bytes, kNetHeaderSize) != kNetHeaderSize) return false;
  return reader_->Skip(NodeListBytes(DecodeNetHeader(header_bytes)));
}

bool PacketIndex::Mark(uint32_t i) {
  uint8_t mark[kMainTypeSize];
  EncodeTakenMark(mark);
  if (!file_->WriteAt(entries_[i].offset + kMainTypeOffset, mark, kMainTypeSize)) return false;
  entries_[i].taken = true;
  return true;
}

bool PacketIndex::SyncAndClose() {
  if (!file_) return true;
  bool ok = file_->Sync();
  ok = file_->Close() && ok;
  Close();
  return ok;
}

void PacketIndex::Close() {
  reader_.reset();
  file_.reset();
  entries_.clear();
  chains_.clear();
  whole_size_ = -1;
  indexed_size_ = 0;
}

}  // namespace zantor
