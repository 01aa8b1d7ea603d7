#include "import/dupe_ring.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "core/durable.h"
#include "core/error.h"
#include "formats/checksum.h"
#include "formats/coding.h"
#include "formats/sha256.h"
#include "formats/text.h"
#include "platform/platform.h"
#include "platform/read_file.h"

namespace zantor {

namespace {

constexpr int64_t kSecondsPerDay = 86400;

bool Blank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::string_view Trimmed(std::string_view s) {
  while (!s.empty() && Blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && Blank(s.back())) s.remove_suffix(1);
  return s;
}

char Lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Decimal digits at the front of `s`, at most 65535, taken off it.
std::optional<uint32_t> TakeNumber(std::string_view& s) {
  size_t n = 0;
  uint32_t value = 0;
  while (n < s.size() && s[n] >= '0' && s[n] <= '9') {
    value = value * 10 + static_cast<uint32_t>(s[n] - '0');
    if (value > 65535) return std::nullopt;
    ++n;
  }
  if (n == 0) return std::nullopt;
  s.remove_prefix(n);
  return value;
}

bool TakeChar(std::string_view& s, char c) {
  if (s.empty() || s.front() != c) return false;
  s.remove_prefix(1);
  return true;
}

// "zone:net/node[.point][@domain]" as one spelling: numbers without leading
// zeros, no point .0, the domain in lower case. None for any other origin.
std::optional<std::string> FidoOrigin(std::string_view s) {
  const std::optional<uint32_t> zone = TakeNumber(s);
  if (!zone || !TakeChar(s, ':')) return std::nullopt;
  const std::optional<uint32_t> net = TakeNumber(s);
  if (!net || !TakeChar(s, '/')) return std::nullopt;
  const std::optional<uint32_t> node = TakeNumber(s);
  if (!node) return std::nullopt;
  std::optional<uint32_t> point = 0;
  if (TakeChar(s, '.')) point = TakeNumber(s);
  if (!point) return std::nullopt;
  std::string out = Sprintf("%u:%u/%u", *zone, *net, *node);
  if (*point != 0) out += Sprintf(".%u", *point);
  if (TakeChar(s, '@')) {
    if (s.empty()) return std::nullopt;
    out += '@';
    for (const char c : s) out += Lower(c);
    return out;
  }
  if (!s.empty()) return std::nullopt;
  return out;
}

// 1 to 8 hex digits as the 8 lower-case digits of their number.
std::optional<std::string> HexSerial(std::string_view s) {
  if (s.empty() || s.size() > 8) return std::nullopt;
  uint32_t value = 0;
  for (const char c : s) {
    const char l = Lower(c);
    uint32_t digit = 0;
    if (l >= '0' && l <= '9') {
      digit = static_cast<uint32_t>(l - '0');
    } else if (l >= 'a' && l <= 'f') {
      digit = static_cast<uint32_t>(l - 'a' + 10);
    } else {
      return std::nullopt;
    }
    value = value << 4 | digit;
  }
  return Sprintf("%08x", value);
}

// The first 128 bits of the digest.
DupeKey KeyOf(Sha256& digest) {
  const std::array<uint8_t, 32> d = digest.Finish();
  return {DecodeU64(d.data()), DecodeU64(d.data() + 8)};
}

// A field of a key: its length, then its bytes, so no two lists of fields
// give the same bytes.
void Field(Sha256& digest, std::string_view bytes) {
  uint8_t length[8];
  EncodeU64(length, bytes.size());
  digest.Update(length, sizeof length);
  digest.Update(bytes);
}

bool StartsWith(std::string_view line, std::string_view prefix) {
  return line.substr(0, prefix.size()) == prefix;
}

// The lines a system on the way adds or rewrites.
bool RouteLine(std::string_view line) {
  if (StartsWith(line, "SEEN-BY:") || StartsWith(line, "\x01PATH:")) return true;
  if (line.size() < 5 || line[0] != '\x01') return false;
  return Lower(line[1]) == 'v' && Lower(line[2]) == 'i' && Lower(line[3]) == 'a' &&
         (line[4] == ' ' || line[4] == ':');
}

}  // namespace

DupeKey MsgidKey(std::string_view msgid) {
  const std::string_view value = Trimmed(msgid);
  size_t split = value.size();
  while (split > 0 && !Blank(value[split - 1])) --split;
  std::string_view origin = value, serial;
  if (split > 0) {
    origin = Trimmed(value.substr(0, split));
    serial = value.substr(split);
  }
  const std::optional<std::string> fido = FidoOrigin(origin);
  const std::optional<std::string> hex = HexSerial(serial);
  Sha256 digest;
  Field(digest, "MSGID");  // the kind of key first, so no content key is a MSGID's
  Field(digest, fido ? std::string_view(*fido) : origin);
  Field(digest, hex ? std::string_view(*hex) : serial);
  return KeyOf(digest);
}

DupeKey ContentKey(std::string_view area_tag, std::string_view from, std::string_view to,
                   std::string_view subject, std::string_view date, std::string_view text) {
  Sha256 digest;
  Field(digest, "TEXT");
  Field(digest, UpperAscii(Trimmed(area_tag)));
  Field(digest, from);
  Field(digest, to);
  Field(digest, subject);
  Field(digest, date);
  bool first = true;
  for (size_t at = 0; at < text.size();) {
    size_t end = at;
    while (end < text.size() && text[end] != '\r' && text[end] != '\n') ++end;
    const std::string_view line = text.substr(at, end - at);
    if (end < text.size() && text[end] == '\r') ++end;
    if (end < text.size() && text[end] == '\n') ++end;
    at = end;
    const bool area_line = first && StartsWith(line, "AREA:");
    first = false;
    if (area_line || RouteLine(line)) continue;
    Field(digest, line);
  }
  return KeyOf(digest);
}

DupeRing::DupeRing(Platform& sys, std::string datapath, NameCase names)
    : sys_(sys), datapath_(std::move(datapath)), names_(names) {}

void DupeRing::Load(int64_t now, int days) {
  now_ = now;
  sys_.Delete(InDataPath(datapath_, kDupeRingTemp, names_));
  const std::string path = InDataPath(datapath_, kDupeRingFile, names_);
  // There but unreadable is never an empty ring.
  std::string bytes;
  ReadOwnRecord(sys_, path, bytes, FileStep::kOpen);
  const DupeRingRecord record = DecodeDupeRing(bytes);
  if (!record.whole) throw RecordDoesNotDecode(sys_.Resolve(path));
  size_ = static_cast<int64_t>(bytes.size());
  crc_ = Crc32(bytes.data(), bytes.size());

  // Newest first, so that the last copy of a key is the one that counts (a
  // key is written again only after it was dropped) and the cap keeps the
  // newest.
  order_.clear();
  keys_.clear();
  pending_ = 0;
  file_keys_ = 0;
  for (const DupeBlock& b : record.blocks) file_keys_ += b.keys.size();
  keys_.reserve(std::min(file_keys_, kDupeRingCap) + 1024);
  const int64_t since = now - int64_t{days} * kSecondsPerDay;
  std::vector<DupeKey> dropped;
  for (auto b = record.blocks.rbegin(); b != record.blocks.rend(); ++b) {
    const bool expired = b->when <= since;
    for (auto k = b->keys.rbegin(); k != b->keys.rend(); ++k) {
      if (!keys_.insert(*k).second) continue;
      if (expired || order_.size() >= kDupeRingCap) {
        dropped.push_back(*k);
      } else {
        order_.push_front({*k, b->when});
      }
    }
  }
  for (const DupeKey& k : dropped) keys_.erase(k);
}

bool DupeRing::Add(const DupeKey& key) {
  if (!keys_.insert(key).second) return false;
  order_.push_back({key, now_});
  ++pending_;
  if (order_.size() > kDupeRingCap) {
    keys_.erase(order_.front().key);
    order_.pop_front();
    pending_ = std::min(pending_, order_.size());
  }
  return true;
}

// The kept keys of the file, as the blocks a rewrite gives them: a block
// for each run of keys taken at one time.
std::string DupeRing::KeptBytes() const {
  std::string out;
  std::vector<DupeKey> run;
  const size_t kept = order_.size() - pending_;
  for (size_t i = 0; i < kept; ++i) {
    run.push_back(order_[i].key);
    if (i + 1 == kept || order_[i + 1].when != order_[i].when) {
      AppendDupeBlock(out, order_[i].when, run.data(), run.size());
      run.clear();
    }
  }
  return out;
}

void DupeRing::Rewrite(const std::string& bytes) {
  StepFailure failure;
  if (!ReplaceFile(sys_, InDataPath(datapath_, kDupeRingFile, names_),
                   InDataPath(datapath_, kDupeRingTemp, names_), bytes, datapath_, false,
                   &failure)) {
    throw failure.Error();
  }
  size_ = static_cast<int64_t>(bytes.size());
  crc_ = Crc32(bytes.data(), bytes.size());
  file_keys_ = order_.size() - pending_;
}

DupeAppend DupeRing::PrepareBlock() {
  // Only keys were dropped since the file was last written when it holds
  // more than the ring keeps; the cheap count spares the common case the
  // encoding.
  if (file_keys_ > order_.size() - pending_) {
    const size_t dropped_bytes = (file_keys_ - (order_.size() - pending_)) * kDupeKeySize;
    if (static_cast<int64_t>(dropped_bytes) > kDupeCompactSlack) {
      std::string kept = KeptBytes();
      const int64_t waste = size_ - static_cast<int64_t>(kept.size());
      if (waste > kDupeCompactSlack && waste > static_cast<int64_t>(kept.size())) Rewrite(kept);
    }
  }
  DupeAppend append;
  append.size_before = size_;
  append.crc_before = crc_;
  if (pending_ == 0) return append;
  std::vector<DupeKey> keys;
  keys.reserve(pending_);
  for (size_t i = order_.size() - pending_; i < order_.size(); ++i) keys.push_back(order_[i].key);
  append.block = EncodeDupeBlock(now_, keys);
  return append;
}

void DupeRing::AppendBlock(const DupeAppend& append) {
  if (append.block.empty()) return;
  StepFailure failure;
  if (!AppendDurably(sys_, InDataPath(datapath_, kDupeRingFile, names_), append.block, datapath_,
                     &failure)) {
    throw failure.Error();
  }
  size_ += static_cast<int64_t>(append.block.size());
  crc_ = Crc32(append.block.data(), append.block.size(), crc_);
  file_keys_ += pending_;
  pending_ = 0;
}

DupeTail ExamineDupeTail(std::string_view ring, bool present, const DupeAppend& append) {
  if (!present) return append.size_before == 0 ? DupeTail::kBefore : DupeTail::kGone;
  const auto before = static_cast<uint64_t>(append.size_before);
  if (ring.size() < before || Crc32(ring.data(), before) != append.crc_before) {
    return DupeTail::kNotOurs;
  }
  const std::string_view tail = ring.substr(before);
  if (tail.empty()) return DupeTail::kBefore;
  if (tail.size() > append.block.size()) return DupeTail::kNotOurs;
  for (size_t i = 0; i < tail.size(); ++i) {
    if (tail[i] != append.block[i] && tail[i] != '\0') return DupeTail::kNotOurs;
  }
  return tail == append.block ? DupeTail::kWhole : DupeTail::kPart;
}

namespace {

// Writes the block over its part, or cuts the file back before it.
void ChangeInPlace(Platform& sys, const std::string& path, const DupeAppend& append,
                   bool delivered) {
  std::unique_ptr<File> file = sys.Open(path, OpenMode::kReadWrite);
  if (!file) throw OpenFailure(sys, path);
  const bool done = delivered ? file->WriteAt(append.size_before, append.block.data(),
                                              static_cast<int64_t>(append.block.size()))
                              : file->Truncate(append.size_before);
  if (!done || !file->Sync()) throw WriteFailure(sys, path);
  if (!file->Close()) throw WriteFailure(sys, path);
}

}  // namespace

DupeTail SettleDupeAppend(Platform& sys, const std::string& datapath, NameCase names,
                          const DupeAppend& append, bool delivered) {
  const std::string path = InDataPath(datapath, kDupeRingFile, names);
  std::string bytes;
  const bool there = ReadOwnRecord(sys, path, bytes, FileStep::kOpen);
  const DupeTail tail = ExamineDupeTail(bytes, there, append);
  switch (tail) {
    case DupeTail::kNotOurs:
      throw RecordDoesNotDecode(sys.Resolve(path));
    case DupeTail::kGone:
      return tail;
    case DupeTail::kBefore:
      if (delivered && !append.block.empty()) {
        StepFailure failure;
        if (!AppendDurably(sys, path, append.block, datapath, &failure)) throw failure.Error();
      }
      return tail;
    case DupeTail::kPart:
      ChangeInPlace(sys, path, append, delivered);
      return tail;
    case DupeTail::kWhole:
      if (!delivered) ChangeInPlace(sys, path, append, delivered);
      return tail;
  }
  return tail;
}

}  // namespace zantor
