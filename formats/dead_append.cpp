#include "formats/dead_append.h"

#include <memory>
#include <string>

#include "formats/checksum.h"
#include "formats/net_header.h"
#include "platform/platform.h"
#include "platform/read_file.h"

namespace zantor {

namespace {

uint32_t CrcOf(std::string_view bytes) {
  return Crc32(bytes.data(), bytes.size());
}

// The copy of the record's message `copy` as the packet holds it now, when
// its checksum proves it the one appended; empty otherwise.
std::string CopyInPacket(Platform& sys, const DeadRecord& record, const DeadCopy& copy) {
  if (copy.size <= 0) return {};
  std::unique_ptr<File> packet = sys.Open(record.packet, OpenMode::kRead);
  if (!packet) return {};
  std::string bytes;
  const bool read = packet->Seek(copy.offset) && ReadFile(*packet, bytes, copy.size, copy.size);
  packet->Close();
  if (!read || static_cast<int64_t>(bytes.size()) != copy.size || CrcOf(bytes) != copy.crc) {
    return {};
  }
  return bytes;
}

// True when `bytes` are WWIV packet messages, each whole, to their end, as
// a program appending to DEAD.NET under WWIV's lock leaves them.
bool WholeMessages(std::string_view bytes) {
  while (!bytes.empty()) {
    if (bytes.size() < static_cast<size_t>(kNetHeaderSize)) return false;
    const NetHeader h = DecodeNetHeader(reinterpret_cast<const uint8_t*>(bytes.data()));
    if (h.length < 0) return false;
    const uint64_t size =
        kNetHeaderSize + static_cast<uint64_t>(NodeListBytes(h)) + static_cast<uint64_t>(h.length);
    if (size > bytes.size()) return false;
    bytes.remove_prefix(size);
  }
  return true;
}

}  // namespace

// The part of `after` proven the gateway's: copies whole under their own
// checksums, then a prefix of the next copy as the packet holds it, where
// whatever follows is nothing or whole messages of another program. The
// shortest such part, so no byte of the other program's is ever counted.
AppendFound ExamineAppend(Platform& sys, const DeadRecord& record, std::string_view after) {
  if (after.empty()) return {};
  if (static_cast<int64_t>(after.size()) >= record.size &&
      CrcOf(after.substr(0, static_cast<size_t>(record.size))) == record.crc) {
    return {AppendFound::kWhole, static_cast<size_t>(record.size)};
  }
  size_t whole = 0;
  size_t k = 0;
  for (; k < record.copies.size(); ++k) {
    const DeadCopy& copy = record.copies[k];
    if (copy.size < 0 || static_cast<uint64_t>(copy.size) > after.size() - whole ||
        CrcOf(after.substr(whole, static_cast<size_t>(copy.size))) != copy.crc) {
      break;
    }
    whole += static_cast<size_t>(copy.size);
  }
  const std::string cut_copy =
      k < record.copies.size() ? CopyInPacket(sys, record, record.copies[k]) : std::string();
  const std::string_view rest = after.substr(whole);
  size_t same = 0;
  while (same + 1 < cut_copy.size() && same < rest.size() && rest[same] == cut_copy[same]) ++same;
  for (size_t t = 0; t <= same; ++t) {
    if (rest.size() == t || WholeMessages(rest.substr(t))) {
      if (whole + t == 0) return {};
      return {AppendFound::kOwnPart, whole + t};
    }
  }
  return {AppendFound::kNotOurs, 0};
}

CutFound ExamineCut(const DeadCut& cut, int64_t size, std::string_view after) {
  const size_t moved = cut.tail.size();
  const auto left = static_cast<size_t>(cut.size_then - cut.at) - moved;
  // The bytes past the moved ones still as the cut left them (their
  // checksum): not cut back yet, and anything from the size then on came
  // after the stop.
  if (size >= cut.size_then && after.size() >= moved + left &&
      CrcOf(after.substr(moved, left)) == cut.leftover_crc) {
    return CutFound::kToMove;
  }
  if (after.size() >= moved && after.substr(0, moved) == cut.tail) return CutFound::kDone;
  return CutFound::kChanged;
}

}  // namespace zantor
