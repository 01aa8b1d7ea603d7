#include "import/stamp.h"

#include <algorithm>
#include <cstring>

#include "core/durable.h"
#include "formats/checksum.h"
#include "formats/control_lines.h"
#include "formats/msg_header.h"
#include "platform/case_index.h"
#include "platform/platform.h"
#include "platform/read_file.h"

namespace zantor {

namespace {

bool Holds(const std::vector<uint8_t>& buf, size_t at, const std::string& bytes) {
  return buf.size() >= at + bytes.size() &&
         std::memcmp(buf.data() + at, bytes.data(), bytes.size()) == 0;
}

}  // namespace

uint32_t StampList::Dir(const std::string& dir, int16_t node) {
  for (size_t i = dirs_.size(); i-- > 0;) {
    if (dirs_[i].node == node && dirs_[i].dir == dir) return static_cast<uint32_t>(i);
  }
  dirs_.push_back({dir, node});
  return static_cast<uint32_t>(dirs_.size() - 1);
}

void StampList::Add(uint32_t dir, std::string name, int64_t size, uint32_t header_crc,
                    uint32_t text_crc, uint64_t identity) {
  files_.push_back(
      {dir, static_cast<int32_t>(size), header_crc, text_crc, identity, std::move(name)});
}

void StampList::AddPath(const std::string& path, int16_t node, int64_t size, uint32_t header_crc,
                        uint32_t text_crc, uint64_t identity) {
  const size_t slash = path.rfind('/');
  const size_t cut = slash == std::string::npos ? 0 : slash + 1;
  Add(Dir(path.substr(0, cut), node), path.substr(cut), size, header_crc, text_crc, identity);
}

namespace {

// A file that would not open for writing: gone or not a regular file
// (changed), or there and refusing (failed, to be tried again).
StampResult WouldNotOpen(Platform& sys, const std::string& path) {
  // A failed status query reads as absence: a file is gone only when it
  // will not open for reading either.
  const FileInfo info = sys.Stat(path);
  if (!info.exists) {
    return sys.Open(path, OpenMode::kRead) ? StampResult::kFailed : StampResult::kChanged;
  }
  return info.symlink || !info.regular ? StampResult::kChanged : StampResult::kFailed;
}

// Opened for writing without following a link, so a link planted since the
// scan cannot redirect the stamp; only regular files open. Null, with the
// result in `r`, when it does not open.
std::unique_ptr<File> OpenToStamp(Platform& sys, const std::string& path, int64_t size,
                                  StampResult& r) {
  if (size < kMsgHeaderSize) {
    r = StampResult::kChanged;
    return nullptr;
  }
  std::unique_ptr<File> file = sys.Open(path, OpenMode::kReadWrite);
  if (!file) r = WouldNotOpen(sys, path);
  return file;
}

// The stamp line and the text after it, from offset 190 on.
StampResult WriteStamp(File& file, const std::string& line, const std::string& text,
                       std::vector<uint8_t>& buf) {
  buf.assign(line.begin(), line.end());
  buf.insert(buf.end(), text.begin(), text.end());
  bool ok = file.WriteAt(kMsgHeaderSize, buf.data(), static_cast<int64_t>(buf.size()));
  ok = file.Close() && ok;
  return ok ? StampResult::kStamped : StampResult::kFailed;
}

// True when every byte of the file after its header is one the stamp may
// have left there: the file's own byte as read, the byte the stamp writes
// at that offset, or a NUL (a block not written back after a power cut).
// A byte of anything else (a tosser's second write) makes the file
// someone else's.
bool OnlyStampBytes(const std::vector<uint8_t>& buf, int64_t size, const std::string& line,
                    const std::string& text) {
  const size_t old_end = static_cast<size_t>(size);
  for (size_t i = kMsgHeaderSize; i < buf.size(); ++i) {
    const size_t k = i - kMsgHeaderSize;
    const char b = static_cast<char>(buf[i]);
    const char stamped = k < line.size() ? line[k] : text[k - line.size()];
    if (b != stamped && b != '\0' && (i >= old_end || b != text[k])) return false;
  }
  return true;
}

// The file, open, checked against what was read and stamped.
StampResult StampOpen(File& file, int16_t node, int64_t size, uint32_t header_crc,
                      const std::string* text, std::vector<uint8_t>& buf) {
  const std::string line = WwivgateStampLine(node);
  const int64_t stamped = size + static_cast<int64_t>(line.size());
  if (!ReadFile(file, buf, stamped, stamped + 1)) return StampResult::kFailed;
  const int64_t now = static_cast<int64_t>(buf.size());
  if (now < kMsgHeaderSize || Crc32(buf.data(), kMsgHeaderSize) != header_crc) {
    return StampResult::kChanged;
  }
  std::string own;
  if (text == nullptr) {
    if (now == stamped && Holds(buf, kMsgHeaderSize, line)) return StampResult::kStamped;
    if (now != size) return StampResult::kChanged;
    own.assign(reinterpret_cast<const char*>(buf.data()) + kMsgHeaderSize,
               static_cast<size_t>(size - kMsgHeaderSize));
    text = &own;
  } else if (now < size || now > stamped ||
             static_cast<int64_t>(text->size()) != size - kMsgHeaderSize ||
             !OnlyStampBytes(buf, size, line, *text)) {
    return StampResult::kChanged;
  }
  if (now == stamped && Holds(buf, kMsgHeaderSize, line) &&
      Holds(buf, kMsgHeaderSize + line.size(), *text)) {
    return StampResult::kStamped;
  }
  return WriteStamp(file, line, *text, buf);
}

// Seconds of a time in nanoseconds, rounded down as a directory scan's are.
int64_t SecondsOf(int64_t ns) {
  constexpr int64_t kNsPerSecond = 1'000'000'000;
  return ns >= 0 ? ns / kNsPerSecond : -((-ns + kNsPerSecond - 1) / kNsPerSecond);
}

// One step of splitmix64, a mixer in which every bit of the input moves
// every bit of the output.
uint64_t Mix(uint64_t h, uint64_t v) {
  uint64_t z = h ^ (v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

}  // namespace

StampResult StampInPlace(Platform& sys, const std::string& path, int16_t node, int64_t size,
                         uint32_t header_crc, const std::string* text, std::vector<uint8_t>& buf) {
  StampResult r = StampResult::kFailed;
  std::unique_ptr<File> file = OpenToStamp(sys, path, size, r);
  return file ? StampOpen(*file, node, size, header_crc, text, buf) : r;
}

uint64_t StampIdentity(const FileStatus& status) {
  uint64_t h = 0;
  for (const uint64_t v :
       {status.device, status.inode, static_cast<uint64_t>(status.size),
        static_cast<uint64_t>(status.mtime_ns), static_cast<uint64_t>(status.ctime_ns)}) {
    h = Mix(h, v);
  }
  return h == 0 ? 1 : h;
}

StampResult StampTaken(Platform& sys, const std::string& path, int16_t node, int64_t size,
                       uint32_t header_crc, uint64_t identity, const std::string* text,
                       int64_t unsettled_from, std::vector<uint8_t>& buf) {
  StampResult r = StampResult::kFailed;
  std::unique_ptr<File> file = OpenToStamp(sys, path, size, r);
  if (!file) return r;
  FileStatus status;
  const bool known = file->Status(status, false);
  if (identity != 0 && text != nullptr &&
      static_cast<int64_t>(text->size()) == size - kMsgHeaderSize && known &&
      StampIdentity(status) == identity) {
    return WriteStamp(*file, WwivgateStampLine(node), *text, buf);
  }
  // Changed since the pass read it: a stamp written now could interleave
  // with a writer that is not done yet.
  const int64_t changed = known ? SecondsOf(status.mtime_ns) : sys.Stat(path).mtime;
  if (changed >= unsettled_from) {
    file->Close();
    return StampResult::kUnsettled;
  }
  return StampOpen(*file, node, size, header_crc, nullptr, buf);
}

bool FlushStamps(Platform& sys, const std::vector<std::string>& files) {
  if (files.empty()) return true;
  std::vector<std::string> dirs;
  for (const std::string& f : files) {
    std::string dir = DirectoryOf(f);
    if (std::find(dirs.begin(), dirs.end(), dir) == dirs.end()) dirs.push_back(std::move(dir));
  }
  // Stamps change no name: no directory needs a flush.
  return FlushFiles(
      sys, dirs, [&]() -> const std::vector<std::string>& { return files; }, OpenMode::kRead,
      false);
}

}  // namespace zantor
