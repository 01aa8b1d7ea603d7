/*
 * Keeps, for each sub, the pairs of send time and title checksum already used, and picks a time
 * whose pair is new. Load fills the table from the record or, without one, from waiting packets;
 * these and Take all insert through Add, which holds the cap. Only Take marks the table changed,
 * so Save belongs after the last Take.
 */
#include "import/post_dates.h"

#include <memory>
#include <optional>
#include <vector>

#include "core/durable.h"
#include "core/error.h"
#include "formats/checksum.h"
#include "formats/file_names.h"
#include "formats/net_header.h"
#include "formats/post_dates_record.h"
#include "formats/text.h"
#include "platform/platform.h"
#include "platform/read_file.h"

namespace zantor {

namespace {

// Date in the high half, checksum in the low: date 1 with checksum 5 gives 0x0000000100000005.
// Encode splits it again.
uint64_t Key(int32_t date_sent, uint32_t title_crc) {
  return static_cast<uint64_t>(static_cast<uint32_t>(date_sent)) << 32 | title_crc;
}

// Names that differ only in letter case, or only past the kept width, share one entry.
std::string SubKey(std::string_view sub) {
  return UpperAscii(sub.substr(0, kPostDateSubWidth - 1));
}

}  // namespace

void PostDates::Load(Platform& sys, const std::string& datapath, NameCase names) {
  sys.Delete(InDataPath(datapath, kPostDatesTemp, names));
  const std::string path = InDataPath(datapath, kPostDatesFile, names);
  // There but unreadable must not be taken for empty, or the posts it
  // holds could be sent again alike.
  std::string bytes;
  if (!ReadOwnRecord(sys, path, bytes, FileStep::kOpen)) {
    TakeWaitingPackets(sys, datapath, names);
    return;
  }
  if (!Decode(bytes)) throw RecordDoesNotDecode(sys.Resolve(path));
}

// The old table is cleared first, so a failed decode leaves it empty.
bool PostDates::Decode(std::string_view bytes) {
  subs_.clear();
  sub_order_.clear();
  const std::optional<PostDatesRecord> record = DecodePostDates(bytes);
  if (!record) return false;
  for (const PostDate& e : record->entries) Add(e.sub, Key(e.date_sent, e.title_crc));
  return true;
}

void PostDates::TakePacket(std::string_view packet) {
  size_t at = 0;
  while (packet.size() - at >= static_cast<size_t>(kNetHeaderSize)) {
    const NetHeader h = DecodeNetHeader(reinterpret_cast<const uint8_t*>(packet.data() + at));
    // Sums are 64-bit, so a huge length cannot wrap past the check below. A record cut short ends
    // the scan, with the earlier ones kept.
    const uint64_t text_at = at + kNetHeaderSize + static_cast<uint64_t>(NodeListBytes(h));
    const uint64_t end = text_at + static_cast<uint32_t>(h.length);
    if (h.length < 0 || end > packet.size()) return;
    if (h.main_type == kMainPostName && h.compression == 0) {
      // sub name NUL title NUL ...
      const std::string_view text = packet.substr(text_at, end - text_at);
      // For "GEN\0Hi\0" sub_end is 3 and title_end 6, so the title is the 2 bytes from 4.
      const size_t sub_end = text.find('\0');
      const size_t title_end =
          sub_end == std::string_view::npos ? std::string_view::npos : text.find('\0', sub_end + 1);
      if (title_end != std::string_view::npos) {
        const std::string_view title = text.substr(sub_end + 1, title_end - sub_end - 1);
        Add(SubKey(text.substr(0, sub_end)), Key(h.date_sent, Crc32(title.data(), title.size())));
      }
    }
    at = end;
  }
}

void PostDates::TakeWaitingPackets(Platform& sys, const std::string& datapath, NameCase names) {
  for (const std::string& path : InboundPacketPaths(datapath, names)) {
    std::unique_ptr<File> file = sys.Open(path, OpenMode::kRead);
    if (!file) {
      // Saved before Stat, which may overwrite it. A packet gone since the listing is skipped.
      const int code = sys.LastError();
      if (sys.Stat(path).exists) throw FailureOf(sys, FileStep::kOpen, path, code);
      continue;
    }
    std::string bytes;
    if (!ReadFile(*file, bytes)) throw ReadFailure(sys, path);
    file->Close();
    TakePacket(bytes);
  }
}

void PostDates::Add(const std::string& sub, uint64_t key) {
  auto [it, fresh] = subs_.try_emplace(sub);
  if (fresh) sub_order_.push_back(sub);
  Sub& s = it->second;
  // A repeated key keeps its old place. Both containers hold the same keys, so the 4097th drops
  // the oldest from each.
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
  // Unsigned, so the increment wraps instead of overflowing. With 1000 and 1001 taken for this
  // title, wanted 1000 gives 1002.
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
  std::vector<PostDate> entries;
  // Walks first-met order, since the map has none of its own.
  for (const std::string& name : sub_order_) {
    for (const uint64_t key : subs_.at(name).order) {
      entries.push_back({name, static_cast<int32_t>(static_cast<uint32_t>(key >> 32)),
                         static_cast<uint32_t>(key)});
    }
  }
  return EncodePostDates(entries);
}

void PostDates::Save(Platform& sys, const std::string& datapath, NameCase names) {
  if (!changed_) return;
  StepFailure failure;
  ThrowIfFailed(
      ReplaceFile(sys, InDataPath(datapath, kPostDatesFile, names),
                  InDataPath(datapath, kPostDatesTemp, names), Encode(), datapath, false, &failure),
      failure);
  // Reached only when the replacement succeeded; after a throw the table still counts as unsaved.
  changed_ = false;
}

}  // namespace zantor
