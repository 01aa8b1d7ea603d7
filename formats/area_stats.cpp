/*
 * Converts traffic counters between structs and fixed little-endian records, one field at a time,
 * so struct padding and host byte order never reach the bytes. The list encoder stores no entry
 * count, so the number follows from the size: three entries after the stats head make 4 + 3 * 60 =
 * 184 bytes. Decoders check no lengths; the caller must supply a whole record.
 */
#include "formats/area_stats.h"

#include "formats/coding.h"

namespace zantor {

void EncodeAreaStats(const AreaStats& s, uint8_t out[kAreaStatsSize]) {
  EncodeText(out + 0, 40, s.area_name);
  EncodeU16(out + 40, s.area_sub_type);
  EncodeI16(out + 42, s.area_host);
  EncodeI32(out + 44, s.import_messages);
  EncodeI32(out + 48, s.export_messages);
  EncodeI32(out + 52, s.import_bytes);
  EncodeI32(out + 56, s.export_bytes);
}

AreaStats DecodeAreaStats(const uint8_t in[kAreaStatsSize]) {
  AreaStats s;
  s.area_name = DecodeText(in + 0, 40);
  s.area_sub_type = DecodeU16(in + 40);
  s.area_host = DecodeI16(in + 42);
  s.import_messages = DecodeI32(in + 44);
  s.export_messages = DecodeI32(in + 48);
  s.import_bytes = DecodeI32(in + 52);
  s.export_bytes = DecodeI32(in + 56);
  return s;
}

std::string EncodeAreaStatsList(const std::vector<AreaStats>& entries) {
  // Sized once up front, so p stays valid throughout; an empty list gives an empty string.
  std::string out(entries.size() * kAreaStatsSize, '\0');
  auto* p = reinterpret_cast<uint8_t*>(out.data());
  for (const AreaStats& e : entries) {
    EncodeAreaStats(e, p);
    p += kAreaStatsSize;
  }
  return out;
}

std::string EncodeStatsFile(int32_t ltime, const std::vector<AreaStats>& entries) {
  uint8_t head[kStatsHeadSize];
  EncodeI32(head, ltime);
  // The explicit length keeps zero bytes: an ltime of 256 is stored as 00 01 00 00.
  return std::string(reinterpret_cast<const char*>(head), kStatsHeadSize) +
         EncodeAreaStatsList(entries);
}

int32_t DecodeStatsHead(const uint8_t in[kStatsHeadSize]) {
  return DecodeI32(in);
}

// The version is four bytes without a NUL: copied, not a text field.
void EncodeReportHead(const ReportHead& r, uint8_t out[kReportHeadSize]) {
  EncodeI32(out + 0, r.ltime);
  EncodeI16(out + 4, r.local_node);
  EncodeI16(out + 6, r.fido_node);
  EncodeI16(out + 8, r.fido_net);
  EncodeI16(out + 10, r.fido_zone);
  for (size_t i = 0; i < 4; ++i) {
    out[12 + i] = i < r.version.size() ? static_cast<uint8_t>(r.version[i]) : 0;
  }
}

ReportHead DecodeReportHead(const uint8_t in[kReportHeadSize]) {
  ReportHead r;
  r.ltime = DecodeI32(in + 0);
  r.local_node = DecodeI16(in + 4);
  r.fido_node = DecodeI16(in + 6);
  r.fido_net = DecodeI16(in + 8);
  r.fido_zone = DecodeI16(in + 10);
  // Takes all four bytes, so a version stored as "1.0" comes back with a trailing NUL.
  r.version.assign(reinterpret_cast<const char*>(in + 12), 4);
  return r;
}

}  // namespace zantor
