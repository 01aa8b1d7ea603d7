#include "formats/dead_append.h"

#include <algorithm>
#include <memory>
#include <string>

#include "formats/checksum.h"
#include "formats/net_header.h"
#include "platform/platform.h"

namespace zantor {

namespace {

constexpr int64_t kPiece = int64_t{1} << 20;

// A prefix of the next copy that matches this many bytes past the real end
// of the gateway's part (another program's first bytes equal to the copy's
// next ones) is looked through for where that program's messages begin;
// beyond it the bytes are the copy's.
constexpr int64_t kLookBack = 4096;

// `n` bytes from `from`; false when they are not all there.
bool ReadBytes(File& file, int64_t from, int64_t n, std::string& out) {
  out.resize(static_cast<size_t>(n));
  return file.Seek(from) && file.Read(out.data(), n) == n;
}

// How many bytes from `a_from` of `a` equal those from `b_from` of `b`, up
// to `limit`; -1 when a read fails.
int64_t SameBytes(File& a, int64_t a_from, File& b, int64_t b_from, int64_t limit) {
  std::string x, y;
  int64_t same = 0;
  while (same < limit) {
    const int64_t n = std::min(kPiece, limit - same);
    if (!ReadBytes(a, a_from + same, n, x) || !ReadBytes(b, b_from + same, n, y)) return -1;
    const auto diff = std::mismatch(x.begin(), x.end(), y.begin());
    same += diff.first - x.begin();
    if (diff.first != x.end()) break;
  }
  return same;
}

// True when the bytes of `file` from `from` to `end` are WWIV packet
// messages, each whole, as a program appending to DEAD.NET under WWIV's
// lock leaves them.
bool WholeMessages(File& file, int64_t from, int64_t end) {
  std::string h;
  while (from < end) {
    if (end - from < kNetHeaderSize || !ReadBytes(file, from, kNetHeaderSize, h)) return false;
    const NetHeader header = DecodeNetHeader(reinterpret_cast<const uint8_t*>(h.data()));
    if (header.length < 0) return false;
    from += kNetHeaderSize + NodeListBytes(header) + header.length;
  }
  return from == end;
}

// The packet, open to read, when it holds the copy `copy` as appended (its
// checksum matching); nullptr otherwise.
std::unique_ptr<File> PacketHolding(Platform& sys, const DeadRecord& record, const DeadCopy& copy) {
  if (copy.size <= 0) return nullptr;
  std::unique_ptr<File> packet = sys.Open(record.packet, OpenMode::kRead);
  uint32_t crc = 0;
  if (!packet || !CrcOfBytes(*packet, copy.offset, copy.size, crc) || crc != copy.crc) {
    return nullptr;
  }
  return packet;
}

// The copies whole at `at` under their own checksums: how many, and their
// bytes; false when a read fails.
bool WholeCopies(File& dead, const DeadRecord& record, int64_t size, size_t& copies,
                 int64_t& bytes) {
  copies = 0;
  bytes = 0;
  for (const DeadCopy& copy : record.copies) {
    uint32_t crc = 0;
    if (copy.size < 0 || copy.size > size - record.at - bytes) return true;
    if (!CrcOfBytes(dead, record.at + bytes, copy.size, crc)) return false;
    if (crc != copy.crc) return true;
    bytes += copy.size;
    ++copies;
  }
  return true;
}

}  // namespace

bool CrcOfBytes(File& file, int64_t from, int64_t n, uint32_t& crc) {
  std::string piece;
  crc = 0;
  for (int64_t done = 0; done < n;) {
    const int64_t want = std::min(kPiece, n - done);
    if (!ReadBytes(file, from + done, want, piece)) return false;
    crc = Crc32(piece.data(), piece.size(), crc);
    done += want;
  }
  return true;
}

AppendFound ExamineAppend(Platform& sys, const DeadRecord& record, File& dead, int64_t size) {
  if (size <= record.at) return {};
  uint32_t crc = 0;
  if (size - record.at >= record.size) {
    if (!CrcOfBytes(dead, record.at, record.size, crc)) return {AppendFound::kReadFailed, 0};
    if (crc == record.crc) return {AppendFound::kWhole, record.size};
  }
  size_t whole = 0;
  int64_t pos = 0;
  if (!WholeCopies(dead, record, size, whole, pos)) return {AppendFound::kReadFailed, 0};
  const int64_t from = record.at + pos;
  // The copy a stop cut off: how far DEAD.NET agrees with it, short of its end.
  int64_t same = 0;
  if (whole < record.copies.size()) {
    const DeadCopy& cut = record.copies[whole];
    if (std::unique_ptr<File> packet = PacketHolding(sys, record, cut)) {
      same = SameBytes(dead, from, *packet, cut.offset, std::min(cut.size - 1, size - from));
      packet->Close();
      if (same < 0) return {AppendFound::kReadFailed, 0};
    }
  }
  // Every byte to the end agrees with the copy: a part of it, torn there.
  if (from + same == size) return {AppendFound::kOwnPart, pos + same};
  // The shortest part after which whole messages follow.
  for (int64_t t = std::max<int64_t>(0, same - kLookBack); t <= same; ++t) {
    if (WholeMessages(dead, from + t, size)) {
      if (pos + t == 0) return {};
      return {AppendFound::kOwnPart, pos + t};
    }
  }
  return {AppendFound::kNotOurs, 0};
}

CutFound ExamineCut(const DeadCut& cut, File& dead, int64_t size) {
  const auto moved = static_cast<int64_t>(cut.tail.size());
  const int64_t left = cut.size_then - cut.at - moved;
  // The bytes past the moved ones still as the cut left them (their
  // checksum): not cut back yet, and anything from the size then on came
  // after the stop.
  uint32_t crc = 0;
  if (size >= cut.size_then) {
    if (!CrcOfBytes(dead, cut.at + moved, left, crc)) return CutFound::kReadFailed;
    if (crc == cut.leftover_crc) return CutFound::kToMove;
  }
  std::string there;
  if (size < cut.at + moved) return CutFound::kChanged;
  if (!ReadBytes(dead, cut.at, moved, there)) return CutFound::kReadFailed;
  return there == cut.tail ? CutFound::kDone : CutFound::kChanged;
}

}  // namespace zantor
