#include "import/stamp.h"

#include <algorithm>
#include <cstring>

#include "core/error.h"
#include "core/on_stop.h"
#include "formats/control_lines.h"
#include "formats/msg_header.h"
#include "formats/text.h"
#include "platform/case_index.h"
#include "platform/platform.h"
#include "platform/read_file.h"

namespace zantor {

namespace {

bool BeginsWithStamp(const std::vector<uint8_t>& file, const std::string& line) {
  return file.size() >= kMsgHeaderSize + line.size() &&
         std::memcmp(file.data() + kMsgHeaderSize, line.data(), line.size()) == 0;
}

// Writes the stamped copy of `path` to `temp`, unflushed, with the
// original's permission bits; false when the file needs no stamp. Throws
// when the copy cannot be made, leaving none.
bool WriteStampedCopy(Platform& sys, const std::string& path, const std::string& temp, int16_t node,
                      std::vector<uint8_t>& buf) {
  const FileInfo info = sys.Stat(path);
  // A failed status query reads as absence: a file is gone (and has nothing
  // to stamp) only when it will not open either.
  if (!info.exists && sys.Open(path, OpenMode::kRead)) throw CantWrite(path);
  if (!info.exists || info.symlink || !info.regular) return false;
  {
    std::unique_ptr<File> in = sys.Open(path, OpenMode::kRead);
    if (!in || !ReadFile(*in, buf, info.size)) throw CantWrite(path);
    in->Close();
  }
  const std::string line = WwivgateStampLine(node);
  if (buf.size() < kMsgHeaderSize || BeginsWithStamp(buf, line)) return false;
  buf.insert(buf.begin() + kMsgHeaderSize, line.begin(), line.end());

  // Always made new: a left-over copy is removed, never opened (it might be
  // a link).
  std::unique_ptr<File> out = sys.Open(temp, OpenMode::kCreateNew);
  if (!out && sys.Delete(temp)) out = sys.Open(temp, OpenMode::kCreateNew);
  if (!out) throw CantWrite(path);
  bool ok = out->Write(buf.data(), static_cast<int64_t>(buf.size()));
  ok = out->Close() && ok;
  ok = ok && sys.SetMode(temp, info.mode);
  if (!ok) {
    sys.Delete(temp);
    throw CantWrite(path);
  }
  return true;
}

// The copies of one pass, from writing to renaming; the ones not renamed
// are removed when a step fails.
class Batch {
 public:
  Batch(Platform& sys, const StampList& list) : sys_(sys), list_(list) {}

  void WriteCopies(bool recovering) {
    std::vector<uint8_t> buf;
    const OnStop drop([this] { DropFrom(0); });
    for (size_t i = 0; i < list_.size(); ++i) {
      const std::string path = list_.Path(i);
      const std::string temp = path + kStampTempSuffix;
      if (recovering) sys_.Delete(temp);
      if (WriteStampedCopy(sys_, path, temp, list_.Node(i), buf)) {
        made_.push_back(static_cast<uint32_t>(i));
      }
    }
  }

  void Flush() {
    if (made_.empty()) return;
    const FlushResult result = sys_.SyncFileSystems(list_.Directories());
    if (result == FlushResult::kUnsupported) {
      for (uint32_t i : made_) {
        std::unique_ptr<File> file = sys_.Open(list_.Path(i) + kStampTempSuffix, OpenMode::kRead);
        bool ok = file && file->Sync();
        ok = file && file->Close() && ok;
        if (!ok) Fail(0, list_.Path(i));
      }
    } else if (result == FlushResult::kFailed) {
      Fail(0, list_.Path(made_[0]));
    }
  }

  void RenameCopies() {
    for (size_t k = 0; k < made_.size(); ++k) {
      const std::string path = list_.Path(made_[k]);
      if (!sys_.Rename(path + kStampTempSuffix, path)) Fail(k, path);
    }
  }

 private:
  void DropFrom(size_t k) {
    for (; k < made_.size(); ++k) sys_.Delete(list_.Path(made_[k]) + kStampTempSuffix);
  }
  [[noreturn]] void Fail(size_t k, const std::string& path) {
    DropFrom(k);
    throw CantWrite(path);
  }

  Platform& sys_;
  const StampList& list_;
  std::vector<uint32_t> made_;  // indexes into list_, in order
};

}  // namespace

uint32_t StampList::Dir(const std::string& dir, int16_t node) {
  for (size_t i = dirs_.size(); i-- > 0;) {
    if (dirs_[i].node == node && dirs_[i].dir == dir) return static_cast<uint32_t>(i);
  }
  dirs_.push_back({dir, node});
  return static_cast<uint32_t>(dirs_.size() - 1);
}

void StampList::Add(uint32_t dir, std::string name) {
  files_.push_back({dir, std::move(name)});
  ++dirs_[dir].files;
}

void StampList::AddPath(const std::string& path, int16_t node) {
  const size_t slash = path.rfind('/');
  const size_t cut = slash == std::string::npos ? 0 : slash + 1;
  Add(Dir(path.substr(0, cut), node), path.substr(cut));
}

std::vector<std::string> StampList::Directories() const {
  std::vector<std::string> out;
  for (const Area& area : dirs_) {
    if (area.files == 0) continue;
    // Kept with its "/": "a/" is "a", "/" stays, "" is ".".
    const std::string dir = DirectoryOf(area.dir);
    if (std::find(out.begin(), out.end(), dir) == out.end()) out.push_back(dir);
  }
  return out;
}

void StampFiles(Platform& sys, const StampList& list, bool recovering) {
  Batch batch(sys, list);
  batch.WriteCopies(recovering);
  batch.Flush();
  batch.RenameCopies();
}

}  // namespace zantor
