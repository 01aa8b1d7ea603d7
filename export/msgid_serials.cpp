#include "export/msgid_serials.h"

#include <algorithm>
#include <charconv>
#include <memory>
#include <string_view>

#include "core/durable.h"
#include "core/error.h"
#include "formats/file_names.h"
#include "formats/serials_record.h"
#include "platform/platform.h"
#include "platform/read_file.h"

namespace zantor {

uint32_t MsgidSerials::Next() {
  if (next_ == end_) Reserve();
  return next_++;
}

void MsgidSerials::Expect(uint32_t count) {
  block_ = std::clamp(count, kSerialBlock, kSerialBlockMost);
}

std::optional<uint32_t> MsgidSerials::Stored() {
  const std::string path = InDataPath(datapath_, kSerialsFile, names_);
  // One byte more than the record, to tell a longer file.
  std::string bytes;
  if (!ReadOwnRecord(sys_, path, bytes, FileStep::kOpen, kSerialsSize + 1, kSerialsSize + 1)) {
    return std::nullopt;
  }
  const std::optional<uint32_t> end = DecodeSerials(bytes);
  if (!end) throw RecordDoesNotDecode(sys_.Resolve(path));
  return end;
}

void MsgidSerials::Reserve() {
  const uint32_t clock = static_cast<uint32_t>(sys_.Now());
  const std::optional<uint32_t> stored = Stored();
  const uint32_t found = stored ? *stored : floor_when_lost_ ? floor_when_lost_() : 0;
  // Past 2^32 the serials wrap around to the clock's value, whose serials
  // are years old by then.
  const uint32_t start = std::max({found, clock, end_});
  const uint32_t end = start + block_;
  const std::string bytes = EncodeSerials(end);
  // The block is on disk before its first serial is used (durable.h, 1 and 3).
  StepFailure failure;
  if (!ReplaceFile(sys_, InDataPath(datapath_, kSerialsFile, names_),
                   InDataPath(datapath_, kSerialsTemp, names_), bytes, datapath_, false,
                   &failure)) {
    throw failure.Error();
  }
  next_ = start;
  end_ = end;
}

namespace {

// The serial of the MSGID line of one of `addresses` in `head`, if any.
std::optional<uint32_t> SerialIn(std::string_view head, const std::vector<std::string>& addresses) {
  constexpr std::string_view kLine = "\x01MSGID: ";
  for (size_t at = head.find(kLine); at != std::string_view::npos; at = head.find(kLine, at + 1)) {
    const std::string_view rest = head.substr(at + kLine.size());
    for (const std::string& address : addresses) {
      if (rest.substr(0, address.size()) != address || rest.size() < address.size() + 9 ||
          rest[address.size()] != ' ') {
        continue;
      }
      uint32_t serial = 0;
      const char* first = rest.data() + address.size() + 1;
      const std::from_chars_result r = std::from_chars(first, first + 8, serial, 16);
      if (r.ec == std::errc() && r.ptr == first + 8) return serial;
    }
  }
  return std::nullopt;
}

// The MSGID of the gateway's files comes before any text, within this.
constexpr int64_t kHeadRead = 4096;

}  // namespace

uint32_t SerialsInUse(Platform& sys, const std::vector<std::string>& dirs,
                      const std::vector<std::string>& addresses) {
  uint64_t floor = 0;
  for (const std::string& dir : dirs) {
    // The directory is named in upper case: resolved once here, not for
    // each of its files.
    const std::string resolved = sys.Resolve(dir);
    for (const DirEntry& entry : sys.ScanMsg(resolved)) {
      const std::string path = resolved + "/" + entry.name;
      std::unique_ptr<File> file = sys.Open(path, OpenMode::kRead);
      if (!file) continue;  // gone since the scan: a tosser took it
      std::string head;
      const bool read = ReadFile(*file, head, kHeadRead, kHeadRead);
      file->Close();
      if (!read) throw ReadFailure(sys, path);
      if (const std::optional<uint32_t> serial = SerialIn(head, addresses)) {
        floor = std::max<uint64_t>(floor, uint64_t{*serial} + 1);
      }
    }
  }
  return floor > UINT32_MAX ? 0 : static_cast<uint32_t>(floor);
}

}  // namespace zantor
