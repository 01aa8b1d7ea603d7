/*
 * Turns a message into a 128-bit key, tells whether that key was met before, and keeps the keys in
 * a file that can be put right after a stop at any write. A pass calls Load once, Add for each
 * message, then PrepareBlock and AppendBlock, with the caller recording the prepared append in
 * between. In memory, order_ and keys_ hold the same keys, the last pending_ of order_ not yet
 * being in the file, while size_, crc_ and seq_ describe the file as last read or written.
 * SettleDupeAppend needs no ring object: it works from the file's bytes and the recorded append.
 */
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

// Changes ASCII letters only, whatever the locale, so a key comes out the same on every system.
char Lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Decimal digits at the front of `s`, at most 65535, taken off it.
std::optional<uint32_t> TakeNumber(std::string_view& s) {
  size_t n = 0;
  uint32_t value = 0;
  while (n < s.size() && s[n] >= '0' && s[n] <= '9') {
    value = value * 10 + static_cast<uint32_t>(s[n] - '0');
    // Tested at each digit, so value is at most 65535 before the next multiplication and cannot
    // overflow: "65536" gives none, however many digits follow.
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
  // Stays 0 when no '.' follows; after a '.', a missing or too large number turns it into none,
  // and the origin is refused. "02:0280/0464.0@FidoNet" comes out as "2:280/464@fidonet".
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
  // Eight digits fill the 32 bits of value exactly; a ninth would shift the first one out and give
  // different serials one number. "1A2B" becomes "00001a2b".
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
  // Without the lengths, the fields "ab", "c" and "a", "bc" would feed the digest the same three
  // bytes.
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
  // Five characters are the 0x01, "Via" and the separator, so the indexes below stay in range. The
  // separator keeps a longer word that merely begins with "Via" in the digest.
  if (line.size() < 5 || line[0] != '\x01') return false;
  return Lower(line[1]) == 'v' && Lower(line[2]) == 'i' && Lower(line[3]) == 'a' &&
         (line[4] == ' ' || line[4] == ':');
}

}  // namespace

DupeKey MsgidKey(std::string_view msgid) {
  const std::string_view value = Trimmed(msgid);
  // The value is trimmed, so the scan back from its end stops at the last blank inside it:
  // "2:280/464.0  1A2B" splits at 13 into origin and serial. With no blank inside, split reaches 0
  // and the whole value is the origin, with an empty serial.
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
  // Each half falls back to its own bytes alone, so a FidoNet origin is still made uniform when
  // its serial is no hex number.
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
  // Each pass takes one line and its end, so "a\r\nb" and "a\nb" give the same fields, and a last
  // line counts the same with or without an end. A blank line still adds an empty field.
  for (size_t at = 0; at < text.size();) {
    size_t end = at;
    while (end < text.size() && text[end] != '\r' && text[end] != '\n') ++end;
    const std::string_view line = text.substr(at, end - at);
    if (end < text.size() && text[end] == '\r') ++end;
    if (end < text.size() && text[end] == '\n') ++end;
    at = end;
    // Only the very first line can be the AREA: line; the same words further down are text and
    // count.
    const bool area_line = first && StartsWith(line, "AREA:");
    first = false;
    if (area_line || RouteLine(line)) continue;
    Field(digest, line);
  }
  return KeyOf(digest);
}

// Reads nothing: until Load has run, size_ is 0, which AppendBlock takes to mean that there is no
// file.
DupeRing::DupeRing(Platform& sys, std::string datapath, NameCase names)
    : sys_(sys), datapath_(std::move(datapath)), names_(names) {}

namespace {

// The whole file at `path`, into `bytes`; false when there is none.
bool ReadRing(Platform& sys, const std::string& path, std::string& bytes) {
  // There but unreadable is never an empty ring.
  return ReadOwnRecord(sys, path, bytes, FileStep::kOpen);
}

// Writes the whole ring of `blocks` (1, 2, 3), replacing any there.
void WriteWhole(Platform& sys, const std::string& datapath, NameCase names,
                std::string_view blocks) {
  StepFailure failure;
  if (!ReplaceFile(sys, InDataPath(datapath, kDupeRingFile, names),
                   InDataPath(datapath, kDupeRingTemp, names), EncodeDupeRing(blocks), datapath,
                   false, &failure)) {
    throw failure.Error();
  }
}

// Writes `block` at `at` (unless empty) and `slot` in its place, then
// flushes: one step for the file's own bytes, in place.
void WriteInPlace(Platform& sys, const std::string& path, int64_t at, std::string_view block,
                  const DupeState& slot, int64_t cut = -1) {
  std::unique_ptr<File> file = sys.Open(path, OpenMode::kReadWrite);
  if (!file) throw OpenFailure(sys, path);
  const std::string slot_bytes = EncodeDupeSlot(slot);
  // The steps stop at the first that fails. One flush covers block and slot, so after a stop
  // either may have reached the disk without the other; Examine therefore checks both.
  const bool done =
      (cut < 0 || file->Truncate(cut)) &&
      (block.empty() || file->WriteAt(at, block.data(), static_cast<int64_t>(block.size()))) &&
      file->WriteAt(static_cast<int64_t>(DupeSlotOffset(slot.seq)), slot_bytes.data(),
                    static_cast<int64_t>(slot_bytes.size())) &&
      file->Sync();
  if (!done) throw WriteFailure(sys, path);
  if (!file->Close()) throw WriteFailure(sys, path);
}

}  // namespace

void DupeRing::Load(int64_t now, int days) {
  now_ = now;
  sys_.Delete(InDataPath(datapath_, kDupeRingTemp, names_));
  const std::string path = InDataPath(datapath_, kDupeRingFile, names_);
  std::string bytes;
  // Emptied before the read, so that a missing file leaves an empty ring and nothing of an earlier
  // Load.
  order_.clear();
  keys_.clear();
  pending_ = 0;
  file_keys_ = 0;
  size_ = 0;
  crc_ = 0;
  seq_ = 0;
  if (!ReadRing(sys_, path, bytes)) return;
  const DupeRingRecord record = DecodeDupeRing(bytes);
  // The fields still say there is no file here. A caller that catches this must not go on to
  // AppendBlock, which would replace the file with the new block alone.
  if (!record.whole) throw RecordDoesNotDecode(sys_.Resolve(path));
  const DupeState state = *record.Current();
  size_ = static_cast<int64_t>(state.size);
  crc_ = state.blocks_crc;
  seq_ = state.seq;

  // Newest first, so that the last copy of a key is the one that counts (a
  // key is written again only after it was dropped) and the cap keeps the
  // newest.
  for (const DupeBlock& b : record.blocks) file_keys_ += b.keys.size();
  keys_.reserve(std::min(file_keys_, kDupeRingCap) + 1024);
  // A block taken exactly at this time has expired. With 7 days it is now less 604800 seconds.
  const int64_t since = now - int64_t{days} * kSecondsPerDay;
  std::vector<DupeKey> dropped;
  for (auto b = record.blocks.rbegin(); b != record.blocks.rend(); ++b) {
    const bool expired = b->when <= since;
    for (auto k = b->keys.rbegin(); k != b->keys.rend(); ++k) {
      if (!keys_.insert(*k).second) continue;
      // A key dropped here stays in keys_ until the loop ends, so an older copy of it is skipped
      // and cannot bring it back.
      if (expired || order_.size() >= kDupeRingCap) {
        dropped.push_back(*k);
      } else {
        order_.push_front({*k, b->when});
      }
    }
  }
  // Now keys_ matches order_ again; a key left behind would make Add refuse a message the ring no
  // longer remembers.
  for (const DupeKey& k : dropped) keys_.erase(k);
}

bool DupeRing::Add(const DupeKey& key) {
  if (!keys_.insert(key).second) return false;
  order_.push_back({key, now_});
  ++pending_;
  if (order_.size() > kDupeRingCap) {
    keys_.erase(order_.front().key);
    order_.pop_front();
    // When one pass adds more than the cap, the key removed is itself one of the pending ones:
    // 200001 new keys in an empty ring leave 200000 held and 200000 pending. Without this,
    // order_.size() - pending_ would wrap round.
    pending_ = std::min(pending_, order_.size());
  }
  return true;
}

// The kept keys of the file, as the blocks a rewrite gives them: a block
// for each run of keys taken at one time.
std::string DupeRing::KeptBlocks() const {
  std::string out;
  std::vector<DupeKey> run;
  const size_t kept = order_.size() - pending_;
  for (size_t i = 0; i < kept; ++i) {
    run.push_back(order_[i].key);
    // The test for the last kept key comes first, since order_ may end there. Times 5, 5, 9 give
    // two blocks, of two keys and one.
    if (i + 1 == kept || order_[i + 1].when != order_[i].when) {
      AppendDupeBlock(out, order_[i].when, run.data(), run.size());
      run.clear();
    }
  }
  return out;
}

void DupeRing::Rewrite(std::string_view blocks, size_t keys) {
  WriteWhole(sys_, datapath_, names_, blocks);
  // Set only once the file is replaced, so a write that throws leaves the fields describing the
  // old file.
  size_ = static_cast<int64_t>(kDupeHeadSize + blocks.size());
  crc_ = Crc32(blocks.data(), blocks.size());
  seq_ = 1;
  file_keys_ = keys;
}

DupeAppend DupeRing::PrepareBlock() {
  // Keys are dropped from the file only when it holds more than the ring
  // keeps; the count spares the common case the encoding.
  const size_t kept_keys = order_.size() - pending_;
  // The comparison guards the unsigned subtraction after it: file_keys_ can be the smaller.
  if (file_keys_ > kept_keys &&
      static_cast<int64_t>((file_keys_ - kept_keys) * kDupeKeySize) > kDupeCompactSlack) {
    const std::string kept = KeptBlocks();
    const int64_t waste = size_ - static_cast<int64_t>(kDupeHeadSize + kept.size());
    // The second test makes each rewrite shed more than it copies: with 3000000 bytes kept,
    // 2000000 of waste stay in the file and 3000001 do not.
    if (waste > kDupeCompactSlack && waste > static_cast<int64_t>(kept.size())) {
      Rewrite(kept, kept_keys);
    }
  }
  DupeAppend append;
  // Read after the possible rewrite, so that the append names the file as it is now.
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
  // No key may be added between PrepareBlock and here: it would be counted as filed without being
  // in the block, and would never be written.
  const size_t keys = file_keys_ + pending_;
  if (size_ == 0) {
    Rewrite(append.block, keys);
  } else {
    // The CRC goes on from crc_, so the blocks already in the file need not be read again.
    const DupeState next{seq_ + 1, static_cast<uint64_t>(size_) + append.block.size(),
                         Crc32(append.block.data(), append.block.size(), crc_)};
    WriteInPlace(sys_, InDataPath(datapath_, kDupeRingFile, names_), size_, append.block, next);
    size_ = static_cast<int64_t>(next.size);
    crc_ = next.blocks_crc;
    seq_ = next.seq;
    file_keys_ = keys;
  }
  pending_ = 0;
}

namespace {

struct Examined {
  // The default makes an empty result a refusal, which Examine returns for any state it cannot
  // prove.
  DupeTail tail = DupeTail::kNotOurs;
  uint64_t seq_before = 0;  // of the slot naming the state before
};

// What the slot a commit writes holds, against the states before and after.
enum class NewSlot { kUntouched, kBefore, kAfter, kTorn, kOther };

NewSlot ClassifySlot(std::string_view ring, uint64_t seq_before, const DupeState& before,
                     const DupeState& after) {
  // A commit writes the slot of seq_before + 1 and leaves the one naming the state before. With
  // seq_before 7, this slot holds 6 if it was not reached and 8 if it was written.
  const std::optional<DupeState> slot =
      DecodeDupeSlot(ring.substr(DupeSlotOffset(seq_before + 1), kDupeSlotSize));
  if (!slot) return NewSlot::kTorn;
  if (slot->seq + 1 == seq_before) return NewSlot::kUntouched;
  if (slot->seq != seq_before + 1) return NewSlot::kOther;
  if (slot->size == after.size && slot->blocks_crc == after.blocks_crc) return NewSlot::kAfter;
  if (slot->size == before.size && slot->blocks_crc == before.blocks_crc) return NewSlot::kBefore;
  return NewSlot::kOther;
}

// The slot of the highest seq that names `before`, if any.
std::optional<uint64_t> SlotNaming(std::string_view ring, const DupeState& before) {
  // After an append was undone both slots can name the same state; the higher seq then decides
  // which slot is written next. A slot counts only at the place its own seq gives.
  std::optional<uint64_t> seq;
  for (size_t i = 0; i < 2; ++i) {
    const std::optional<DupeState> s =
        DecodeDupeSlot(ring.substr(i * kDupeSlotSize, kDupeSlotSize));
    if (s && DupeSlotOffset(s->seq) == i * kDupeSlotSize && s->size == before.size &&
        s->blocks_crc == before.blocks_crc && (!seq || s->seq > *seq)) {
      seq = s->seq;
    }
  }
  return seq;
}

Examined Examine(std::string_view ring, bool present, const DupeAppend& append) {
  if (!present) return {append.size_before == 0 ? DupeTail::kBefore : DupeTail::kGone, 0};
  if (append.size_before == 0) {
    // The first block makes the file whole by a rename: all or nothing.
    return {ring == EncodeDupeRing(append.block) ? DupeTail::kWhole : DupeTail::kNotOurs, 0};
  }
  const auto size = static_cast<uint64_t>(append.size_before);
  // The sizes are tested first, so that the CRC never runs past the ring and its length cannot
  // wrap.
  if (size < kDupeHeadSize || ring.size() < size ||
      Crc32(ring.data() + kDupeHeadSize, size - kDupeHeadSize) != append.crc_before) {
    return {};
  }
  // The seq of 0 is not looked at: only size and CRC are compared, here and in after.
  const DupeState before{0, size, append.crc_before};
  const std::optional<uint64_t> seq = SlotNaming(ring, before);
  if (!seq) return {};
  const std::string_view tail = ring.substr(size);
  if (tail.size() > append.block.size()) return {};
  for (size_t i = 0; i < tail.size(); ++i) {
    // For a block "ABCD", the tails "AB" and "A", NUL, "C" are parts of it, while "AX" is not.
    if (tail[i] != append.block[i] && tail[i] != '\0') return {};
  }
  const DupeState after{0, size + append.block.size(),
                        Crc32(append.block.data(), append.block.size(), append.crc_before)};
  const NewSlot slot = ClassifySlot(ring, *seq, before, after);
  if (slot == NewSlot::kOther) return {};
  if (tail == append.block && slot == NewSlot::kAfter) return {DupeTail::kWhole, *seq};
  if (tail.empty() && (slot == NewSlot::kUntouched || slot == NewSlot::kBefore)) {
    return {DupeTail::kBefore, *seq};
  }
  // This includes a complete block whose slot was not written, and a written slot whose block is
  // short.
  return {DupeTail::kPart, *seq};
}

}  // namespace

DupeTail ExamineDupeTail(std::string_view ring, bool present, const DupeAppend& append) {
  return Examine(ring, present, append).tail;
}

DupeTail SettleDupeAppend(Platform& sys, const std::string& datapath, NameCase names,
                          const DupeAppend& append, bool delivered) {
  const std::string path = InDataPath(datapath, kDupeRingFile, names);
  std::string bytes;
  const bool present = ReadRing(sys, path, bytes);
  const Examined found = Examine(bytes, present, append);
  if (found.tail == DupeTail::kNotOurs) throw RecordDoesNotDecode(sys.Resolve(path));
  if (found.tail == DupeTail::kGone || append.block.empty()) return found.tail;
  // Already as wanted, so nothing is written; a recovery that is itself stopped can simply run
  // again.
  if (found.tail == (delivered ? DupeTail::kWhole : DupeTail::kBefore)) return found.tail;
  // There was no file before the block, so undoing it means removing the file, and finishing it
  // means writing it whole.
  if (append.size_before == 0) {
    if (delivered) {
      WriteWhole(sys, datapath, names, append.block);
    } else {
      StepFailure failure;
      if (!RemoveDurably(sys, path, datapath, &failure)) throw failure.Error();
    }
    return found.tail;
  }
  const uint32_t after_crc = Crc32(append.block.data(), append.block.size(), append.crc_before);
  const auto size = static_cast<uint64_t>(append.size_before);
  if (delivered) {
    // The whole block goes over whatever part is there. The slot is the one the commit was
    // writing, so the slot naming the state before survives if this write is torn too.
    WriteInPlace(sys, path, append.size_before, append.block,
                 {found.seq_before + 1, size + append.block.size(), after_crc});
  } else {
    // No block is written, so the offset 0 goes unused; the last argument cuts the file. With
    // seq_before 7, slot 8 then names the old size and CRC.
    WriteInPlace(sys, path, 0, {}, {found.seq_before + 1, size, append.crc_before},
                 append.size_before);
  }
  // The state found before the repair, not the one it leaves.
  return found.tail;
}

}  // namespace zantor
