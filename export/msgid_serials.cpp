#include "export/msgid_serials.h"

#include <algorithm>
#include <memory>

#include "core/durable.h"
#include "core/error.h"
#include "formats/file_names.h"
#include "formats/serials_record.h"
#include "platform/platform.h"

namespace zantor {

uint32_t MsgidSerials::Next() {
  if (next_ == end_) Reserve();
  return next_++;
}

void MsgidSerials::Expect(uint32_t count) {
  block_ = std::clamp(count, kSerialBlock, kSerialBlockMost);
}

// What the file says; 0 for a file that is not there or not 4 bytes long.
uint32_t MsgidSerials::Stored() {
  std::unique_ptr<File> file = OpenOwnFile(sys_, InDataPath(datapath_, kSerialsFile, names_));
  if (!file) return 0;
  // One byte more than the record, to tell a longer file.
  char bytes[kSerialsSize + 1];
  const int64_t got = file->Read(bytes, sizeof bytes);
  file->Close();
  if (got < 0) return 0;
  return DecodeSerials(std::string_view(bytes, static_cast<size_t>(got))).value_or(0);
}

void MsgidSerials::Reserve() {
  const uint32_t clock = static_cast<uint32_t>(sys_.Now());
  // Past 2^32 the serials wrap around to the clock's value, whose serials
  // are years old by then.
  const uint32_t start = std::max({Stored(), clock, end_});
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

}  // namespace zantor
