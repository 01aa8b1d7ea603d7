// The decoders of the gateway's records on any bytes. The recovery records
// (ZANTOR.JNL, ZANTOR.OUT, ZANTOR.DNT): a record they take encodes to bytes they take
// again, to the same record, and that record's bytes cut short by one byte
// are never taken (the END line is what proves a record whole). The post
// dates (ZANTOR.PST) and serials (ZANTOR.MID): what is read encodes back
// to bytes that read the same.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "formats/dead_record.h"
#include "formats/intent_record.h"
#include "formats/journal_record.h"
#include "formats/post_dates_record.h"
#include "formats/serials_record.h"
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
  FUZZ_CHECK(zantor::EncodeJournal(k) == again && k.entries.size() == j.entries.size(), again);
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  CheckJournal(bytes);
  CheckIntent(bytes);
  CheckDeadRecord(bytes);
  CheckPostDates(bytes);
  CheckSerials(bytes);
  return 0;
}
