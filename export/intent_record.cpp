/*
 * Writes an intent record as text and reads it back with a strict parser. The Take helpers share
 * one string_view and consume it from the front, so DecodeIntent must ask for fields in exactly
 * the order EncodeIntent writes them. The header checksum here lets a packet message be recognised
 * whether or not it has been marked.
 */
#include "export/intent_record.h"

#include <cstring>

#include "formats/checksum.h"
#include "formats/net_header.h"
#include "formats/text.h"

namespace zantor {

namespace {

constexpr std::string_view kTitle = "ZANTOR EXPORT INTENT 1\n";

// A mismatch consumes nothing, so the caller can try another word at the same place, as
// DecodeIntent does with FILE and then END.
bool TakeWord(std::string_view& in, std::string_view word) {
  if (in.substr(0, word.size()) != word) return false;
  in.remove_prefix(word.size());
  return true;
}

// Decimal digits (at most 18, so the value fits int64_t) followed by `end`.
bool TakeNumber(std::string_view& in, char end, int64_t& value) {
  size_t i = 0;
  int64_t v = 0;
  while (i < in.size() && i < 18 && in[i] >= '0' && in[i] <= '9') v = v * 10 + (in[i++] - '0');
  if (i == 0 || i >= in.size() || in[i] != end) return false;
  value = v;
  in.remove_prefix(i + 1);
  return true;
}

bool TakeCrc(std::string_view& in, char end, uint32_t& crc) {
  int64_t v = 0;
  if (!TakeNumber(in, end, v) || v > UINT32_MAX) return false;
  crc = static_cast<uint32_t>(v);
  return true;
}

// "<length> <path>\n".
bool TakePath(std::string_view& in, std::string& path) {
  int64_t length = 0;
  // The length must be below what remains, so that indexing the closing newline stays in bounds;
  // the path itself may contain newlines.
  if (!TakeNumber(in, ' ', length) || length < 1 || static_cast<uint64_t>(length) >= in.size() ||
      in[static_cast<size_t>(length)] != '\n') {
    return false;
  }
  path.assign(in.substr(0, static_cast<size_t>(length)));
  in.remove_prefix(static_cast<size_t>(length) + 1);
  return true;
}

void AppendPath(std::string& out, const std::string& path) {
  out += Sprintf("%zu ", path.size());
  out += path;
  out += '\n';
}

}  // namespace

// Reads kNetHeaderSize bytes and zeroes the type in a copy, leaving the caller's header untouched.
uint32_t MarkedHeaderCrc(const uint8_t* header) {
  uint8_t h[kNetHeaderSize];
  std::memcpy(h, header, sizeof h);
  h[kMainTypeOffset] = 0;
  h[kMainTypeOffset + 1] = 0;
  return Crc32(h, sizeof h);
}

std::string EncodeIntent(const IntentRecord& record) {
  std::string out(kTitle);
  out += "PACKET ";
  AppendPath(out, record.packet);
  for (const IntentEntry& e : record.entries) {
    out += Sprintf("FILE %lld %lu %lld %lu\n", static_cast<long long>(e.offset),
                   static_cast<unsigned long>(e.header_crc), static_cast<long long>(e.size),
                   static_cast<unsigned long>(e.crc));
    AppendPath(out, e.temp);
    AppendPath(out, e.name);
  }
  out += Sprintf("END %zu\n", record.entries.size());
  if (record.naming) out += kIntentNaming;
  return out;
}

bool DecodeIntent(std::string_view in, IntentRecord& record) {
  record = IntentRecord();
  if (!TakeWord(in, kTitle) || !TakeWord(in, "PACKET ") || !TakePath(in, record.packet)) {
    return false;
  }
  while (TakeWord(in, "FILE ")) {
    IntentEntry e;
    if (!TakeNumber(in, ' ', e.offset) || !TakeCrc(in, ' ', e.header_crc) ||
        !TakeNumber(in, ' ', e.size) || !TakeCrc(in, '\n', e.crc) || !TakePath(in, e.temp) ||
        !TakePath(in, e.name)) {
      return false;
    }
    record.entries.push_back(std::move(e));
  }
  int64_t count = 0;
  // The count must match the entries read: "END 3" after two FILE entries is refused.
  if (!TakeWord(in, "END ") || !TakeNumber(in, '\n', count) ||
      static_cast<uint64_t>(count) != record.entries.size()) {
    return false;
  }
  // A NAMING line cut short was never flushed: no rename followed it.
  record.naming = TakeWord(in, kIntentNaming);
  // A leftover "NAMI" passes with naming false; a leftover "X" fails the whole record.
  return in.empty() || kIntentNaming.substr(0, in.size()) == in;
}

}  // namespace zantor
