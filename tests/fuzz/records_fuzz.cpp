// The recovery records' decoders (ZANTOR.JNL, ZANTOR.OUT) on any bytes: a
// record they take encodes to bytes they take again, to the same record,
// and that record's bytes cut short by one byte are never taken (the END
// line is what proves a record whole).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "export/intent_record.h"
#include "formats/journal_record.h"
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
  FUZZ_CHECK(zantor::EncodeIntent(s) == again && s.naming == r.naming, again);
  // Without its NAMING line the record stays whole, with renaming not begun.
  std::string_view cut(again);
  if (s.naming) cut.remove_suffix(zantor::kIntentNaming.size());
  cut.remove_suffix(1);
  FUZZ_CHECK(!zantor::DecodeIntent(cut, s), again);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  CheckJournal(bytes);
  CheckIntent(bytes);
  return 0;
}
