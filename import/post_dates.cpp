#include "import/post_dates.h"

#include <memory>

#include "core/durable.h"
#include "core/error.h"
#include "formats/checksum.h"
#include "formats/file_names.h"
#include "formats/post_dates_record.h"
#include "formats/text.h"
#include "platform/platform.h"
#include "platform/read_file.h"

namespace zantor {

namespace {

uint64_t Key(int32_t date_sent, uint32_t title_crc) {
  return static_cast<uint64_t>(static_cast<uint32_t>(date_sent)) << 32 | title_crc;
}

std::string SubKey(std::string_view sub) {
  return UpperAscii(sub.substr(0, kPostDateSubWidth - 1));
}

}  // namespace

void PostDates::Load(Platform& sys, const std::string& datapath, NameCase names) {
  sys.Delete(InDataPath(datapath, kPostDatesTemp, names));
  const std::string path = InDataPath(datapath, kPostDatesFile, names);
  std::unique_ptr<File> file = OpenOwnFile(sys, path);
  if (!file) {
    // Missing is a first run; there but unreadable must not be taken for
    // empty, or the posts it holds could be sent again alike.
    const int code = sys.LastError();
    if (sys.Stat(path).exists) throw CantOpen(sys.Resolve(path), code);
    return;
  }
  std::string bytes;
  if (!ReadFile(*file, bytes)) throw CantRead(sys.Resolve(path), sys.LastError());
  file->Close();
  Decode(bytes);
}

void PostDates::Decode(std::string_view bytes) {
  subs_.clear();
  sub_order_.clear();
  for (const PostDate& e : DecodePostDates(bytes).entries)
    Add(e.sub, Key(e.date_sent, e.title_crc));
}

void PostDates::Add(const std::string& sub, uint64_t key) {
  auto [it, fresh] = subs_.try_emplace(sub);
  if (fresh) sub_order_.push_back(sub);
  Sub& s = it->second;
  if (!s.taken.insert(key).second) return;
  s.order.push_back(key);
  if (s.order.size() > kKeptPerSub) {
    s.taken.erase(s.order.front());
    s.order.pop_front();
  }
}

int32_t PostDates::Take(std::string_view sub, std::string_view title, int32_t wanted) {
  const std::string name = SubKey(sub);
  const uint32_t crc = Crc32(title.data(), title.size());
  uint32_t date = static_cast<uint32_t>(wanted);
  const auto it = subs_.find(name);
  if (it != subs_.end()) {
    while (it->second.taken.count(Key(static_cast<int32_t>(date), crc)) != 0) ++date;
  }
  Add(name, Key(static_cast<int32_t>(date), crc));
  changed_ = true;
  return static_cast<int32_t>(date);
}

std::string PostDates::Encode() const {
  std::string out(kPostDatesMark);
  for (const std::string& name : sub_order_) {
    for (const uint64_t key : subs_.at(name).order) {
      AppendPostDate(out, name, static_cast<int32_t>(static_cast<uint32_t>(key >> 32)),
                     static_cast<uint32_t>(key));
    }
  }
  return out;
}

void PostDates::Save(Platform& sys, const std::string& datapath, NameCase names) {
  if (!changed_) return;
  StepFailure failure;
  ThrowIfFailed(
      ReplaceFile(sys, InDataPath(datapath, kPostDatesFile, names),
                  InDataPath(datapath, kPostDatesTemp, names), Encode(), datapath, false, &failure),
      failure);
  changed_ = false;
}

}  // namespace zantor
