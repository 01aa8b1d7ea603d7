// The decoders of the gateway's records on any bytes. The recovery records
// (ZANTOR.JNL, ZANTOR.OUT, ZANTOR.DNT): a record they take encodes to bytes they take
// again, to the same record, and that record's bytes cut short by one byte
// are never taken (the END line is what proves a record whole). The post
// dates (ZANTOR.PST) and serials (ZANTOR.MID): what is read encodes back
// to bytes that read the same. The dupe ring (ZANTOR.DUP): the blocks read
// before any break encode back to exactly the bytes before it, a whole
// ring's last block cut short is a part of it to the recovery, and a
// MSGID's key does not change with blanks around it.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "formats/checksum.h"
#include "formats/dead_record.h"
#include "formats/dupe_ring_record.h"
#include "formats/intent_record.h"
#include "formats/journal_record.h"
#include "formats/post_dates_record.h"
#include "formats/serials_record.h"
#include "import/dupe_ring.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

void CheckJournal(std::string_view bytes) {
  zantor::Journal j;
  if (!zantor::DecodeJournal(bytes, j)) return;
  // The earlier form is read, never written: its entries have no text.
  if (!j.entries.empty() && j.entries[0].earlier) return;
  const std::string again = zantor::EncodeJournal(j);
  zantor::Journal k;
  FUZZ_CHECK(zantor::DecodeJournal(again, k), again);
  FUZZ_CHECK(zantor::EncodeJournal(k) == again && k.entries.size() == j.entries.size() &&
                 k.taken == j.taken && k.kept == j.kept && k.ring == j.ring,
             again);
  FUZZ_CHECK(!zantor::DecodeJournal(std::string_view(again).substr(0, again.size() - 1), k), again);
}

void CheckIntent(std::string_view bytes) {
  zantor::IntentRecord r;
  if (!zantor::DecodeIntent(bytes, r)) return;
  const std::string again = zantor::EncodeIntent(r);
  zantor::IntentRecord s;
  FUZZ_CHECK(zantor::DecodeIntent(again, s), again);
  FUZZ_CHECK(zantor::EncodeIntent(s) == again && s.entries.size() == r.entries.size(), again);
  FUZZ_CHECK(!zantor::DecodeIntent(std::string_view(again).substr(0, again.size() - 1), s), again);
}

void CheckDeadRecord(std::string_view bytes) {
  zantor::DeadRecord r;
  zantor::DeadCut cut;
  if (zantor::DecodeDeadCut(bytes, cut)) {
    const std::string again = zantor::EncodeDeadCut(cut);
    zantor::DeadCut back;
    FUZZ_CHECK(zantor::DecodeDeadCut(again, back) && back == cut, again);
    FUZZ_CHECK(!zantor::DecodeDeadRecord(bytes, r), again);
    return;
  }
  if (!zantor::DecodeDeadRecord(bytes, r)) return;
  // A record of the earlier form does not know its copies' sizes, and is
  // never written again.
  for (const zantor::DeadCopy& c : r.copies) {
    if (c.size < 0) return;
  }
  const std::string again = zantor::EncodeDeadRecord(r);
  zantor::DeadRecord s;
  FUZZ_CHECK(zantor::DecodeDeadRecord(again, s) && s == r, again);
  FUZZ_CHECK(!zantor::DecodeDeadRecord(std::string_view(again).substr(0, again.size() - 1), s),
             again);
}

void CheckPostDates(std::string_view bytes) {
  const std::optional<zantor::PostDatesRecord> r = zantor::DecodePostDates(bytes);
  if (!r) return;
  for (const zantor::PostDate& e : r->entries) {
    FUZZ_CHECK(e.sub.size() <= zantor::kPostDateSubWidth, e.sub);
  }
  const std::string again = zantor::EncodePostDates(r->entries);
  const std::optional<zantor::PostDatesRecord> s = zantor::DecodePostDates(again);
  FUZZ_CHECK(s && !s->earlier_form && s->entries.size() == r->entries.size(), again);
  for (size_t i = 0; i < s->entries.size(); ++i) {
    // A name that fills its field without a NUL is written back with one.
    FUZZ_CHECK(s->entries[i].sub == r->entries[i].sub.substr(0, zantor::kPostDateSubWidth - 1) &&
                   s->entries[i].date_sent == r->entries[i].date_sent &&
                   s->entries[i].title_crc == r->entries[i].title_crc,
               again);
  }
  FUZZ_CHECK(!zantor::DecodePostDates(std::string_view(again).substr(0, again.size() - 1)), again);
}

void CheckSerials(std::string_view bytes) {
  const std::optional<uint32_t> end = zantor::DecodeSerials(bytes);
  if (!end) return;
  const std::string again = zantor::EncodeSerials(*end);
  FUZZ_CHECK(zantor::DecodeSerials(again) == end, "round trip");
  FUZZ_CHECK(bytes.size() == zantor::kSerialsEarlierSize || again == bytes, "round trip");
}

void CheckDupeRing(std::string_view bytes) {
  const zantor::DupeRingRecord r = zantor::DecodeDupeRing(bytes);
  // The blocks read lie one after the other from the head on.
  std::string blocks;
  for (const zantor::DupeBlock& b : r.blocks) {
    FUZZ_CHECK(b.offset == zantor::kDupeHeadSize + blocks.size(), blocks);
    zantor::AppendDupeBlock(blocks, b.when, b.keys.data(), b.keys.size());
  }
  FUZZ_CHECK(r.whole || !r.reason.empty(), r.reason);
  if (r.whole) {
    const std::string again =
        zantor::EncodeDupeSlot(*r.slots[0]) + zantor::EncodeDupeSlot(*r.slots[1]) + blocks;
    FUZZ_CHECK(again == bytes, again);
    const std::string_view cut = bytes.substr(0, bytes.size() - 1);
    FUZZ_CHECK(!zantor::DecodeDupeRing(cut).whole, again);
    // The last commit, as its journal would hold it: the recovery finds it whole, and one
    // byte short a part of it.
    const zantor::DupeState before = r.slots[0]->seq < r.slots[1]->seq ? *r.slots[0] : *r.slots[1];
    if (!r.blocks.empty() && r.blocks.back().offset == before.size) {
      const zantor::DupeAppend append{static_cast<int64_t>(before.size), before.blocks_crc,
                                      std::string(bytes.substr(before.size))};
      FUZZ_CHECK(zantor::ExamineDupeTail(bytes, true, append) == zantor::DupeTail::kWhole, again);
      FUZZ_CHECK(zantor::ExamineDupeTail(cut, true, append) == zantor::DupeTail::kPart, again);
    }
  } else if (!blocks.empty()) {
    FUZZ_CHECK(bytes.substr(zantor::kDupeHeadSize, blocks.size()) == blocks, blocks);
  }
  const std::string padded = " " + std::string(bytes) + "\t ";
  FUZZ_CHECK(zantor::MsgidKey(padded) == zantor::MsgidKey(bytes), padded);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  CheckJournal(bytes);
  CheckIntent(bytes);
  CheckDeadRecord(bytes);
  CheckPostDates(bytes);
  CheckSerials(bytes);
  CheckDupeRing(bytes);
  return 0;
}
