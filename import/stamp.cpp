#include "import/stamp.h"

#include <cstring>

#include "driver/fatal.h"
#include "formats/control_lines.h"
#include "formats/msg_header.h"
#include "formats/text.h"
#include "platform/platform.h"

namespace zantor {

namespace {

[[noreturn]] void CantStamp(const std::string& path) {
  throw FatalError(Sprintf("Can't write to %s\n", path.c_str()), 255);
}

// The whole file into buf; false on a read error.
bool ReadAll(File& file, std::vector<uint8_t>& buf, int64_t size_hint) {
  size_t got = 0;
  buf.resize(static_cast<size_t>(size_hint > 0 ? size_hint : 0) + 4096);
  for (;;) {
    if (got == buf.size()) buf.resize(buf.size() * 2);
    const int64_t n = file.Read(buf.data() + got, static_cast<int64_t>(buf.size() - got));
    if (n < 0) return false;
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  buf.resize(got);
  return true;
}

bool BeginsWithStamp(const std::vector<uint8_t>& file, const std::string& line) {
  return file.size() >= kMsgHeaderSize + line.size() &&
         std::memcmp(file.data() + kMsgHeaderSize, line.data(), line.size()) == 0;
}

}  // namespace

std::string DirOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

void StampFile(Platform& sys, const std::string& path, int16_t node, std::vector<uint8_t>& buf) {
  const FileInfo info = sys.Stat(path);
  // A failed status query reads as absence: a file is gone (and has nothing
  // to stamp) only when it will not open either.
  if (!info.exists && sys.Open(path, OpenMode::kRead)) CantStamp(path);
  if (!info.exists || info.symlink || !info.regular) return;
  {
    std::unique_ptr<File> in = sys.Open(path, OpenMode::kRead);
    if (!in || !ReadAll(*in, buf, info.size)) CantStamp(path);
    in->Close();
  }
  const std::string line = WwivgateStampLine(node);
  if (buf.size() < kMsgHeaderSize || BeginsWithStamp(buf, line)) return;
  buf.insert(buf.begin() + kMsgHeaderSize, line.begin(), line.end());

  // Always made new: a left-over temporary is removed, never opened (it
  // might be a link).
  const std::string temp = DirOf(path) + "/" + kStampTemp;
  std::unique_ptr<File> out = sys.Open(temp, OpenMode::kCreateNew);
  if (!out && sys.Delete(temp)) out = sys.Open(temp, OpenMode::kCreateNew);
  if (!out) CantStamp(path);
  bool ok = out->Write(buf.data(), static_cast<int64_t>(buf.size()));
  ok = ok && out->Sync();
  ok = out->Close() && ok;
  ok = ok && sys.SetMode(temp, info.mode) && sys.Rename(temp, path);
  if (!ok) {
    sys.Delete(temp);
    CantStamp(path);
  }
}

}  // namespace zantor
