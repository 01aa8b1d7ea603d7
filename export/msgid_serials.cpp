#include "export/msgid_serials.h"

#include <algorithm>
#include <memory>

#include "core/error.h"
#include "formats/coding.h"
#include "platform/platform.h"

namespace zantor {

uint32_t MsgidSerials::Next() {
  if (next_ == end_) Reserve();
  return next_++;
}

// What the file says; 0 for a file that is not there or not 4 bytes long.
uint32_t MsgidSerials::Stored() {
  std::unique_ptr<File> file = sys_.Open(datapath_ + "/" + kSerialsName, OpenMode::kRead);
  if (!file) return 0;
  uint8_t bytes[5];
  const int64_t got = file->Read(bytes, sizeof bytes);
  file->Close();
  return got == 4 ? DecodeU32(bytes) : 0;
}

void MsgidSerials::Reserve() {
  const uint32_t clock = static_cast<uint32_t>(sys_.Now());
  // Past 2^32 the serials wrap around to the clock's value, whose serials
  // are years old by then.
  const uint32_t start = std::max({Stored(), clock, end_});
  const uint32_t end = start + kSerialBlock;
  const std::string temp = datapath_ + "/" + kSerialsTemp;
  const std::string path = datapath_ + "/" + kSerialsName;
  uint8_t bytes[4];
  EncodeU32(bytes, end);
  std::unique_ptr<File> file = sys_.Open(temp, OpenMode::kTruncate);
  bool ok = file && file->Write(bytes, sizeof bytes) && file->Sync();
  ok = file && file->Close() && ok;
  if (!ok || !sys_.Rename(temp, path) || !sys_.SyncDir(datapath_)) {
    sys_.Delete(temp);
    throw CantWrite(path);
  }
  next_ = start;
  end_ = end;
}

}  // namespace zantor
