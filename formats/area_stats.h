// The traffic statistics records: the per-area entries of ZANTOR.DAT, and
// the body of the weekly report the gateway sends its coordinator.
//
// ZANTOR.DAT:  offset 0, 4 bytes  Ltime (start of the counting period)
//              offset 4           AreaStats entries, 60 bytes each
//
// AreaStats:   offset width field
//                   0    40 area_name        NUL-terminated, zero-filled
//                  40     2 area_sub_type
//                  42     2 area_host
//                  44     4 import_messages
//                  48     4 export_messages
//                  52     4 import_bytes
//                  56     4 export_bytes
//
// Report body (the text of a main type 6 packet message), then the
// AreaStats entries:
//              offset width field
//                   0     4 Ltime
//                   4     2 LocalNode
//                   6     2 FidoNode
//                   8     2 FidoNet
//                  10     2 FidoZone
//                  12     4 version           "1.00", no NUL
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "formats/version.h"

namespace zantor {

inline constexpr int kStatsHeadSize = 4;
inline constexpr int kAreaStatsSize = 60;
inline constexpr int kReportHeadSize = 16;
inline constexpr uint16_t kReportMinorType = 6969;

struct AreaStats {
  std::string area_name;  // at most 39 characters
  uint16_t area_sub_type = 0;
  int16_t area_host = 0;
  int32_t import_messages = 0;
  int32_t export_messages = 0;
  int32_t import_bytes = 0;
  int32_t export_bytes = 0;
};

void EncodeAreaStats(const AreaStats& s, uint8_t out[kAreaStatsSize]);
AreaStats DecodeAreaStats(const uint8_t in[kAreaStatsSize]);
// The entries one after the other, as both the file and the report hold them.
std::string EncodeAreaStatsList(const std::vector<AreaStats>& entries);

// ZANTOR.DAT whole: Ltime, then the entries.
std::string EncodeStatsFile(int32_t ltime, const std::vector<AreaStats>& entries);
int32_t DecodeStatsHead(const uint8_t in[kStatsHeadSize]);  // Ltime

struct ReportHead {
  int32_t ltime = 0;
  int16_t local_node = 0;
  int16_t fido_node = 0;
  int16_t fido_net = 0;
  int16_t fido_zone = 0;
  std::string version = ZANTOR_VERSION;  // 4 bytes
};

void EncodeReportHead(const ReportHead& r, uint8_t out[kReportHeadSize]);
ReportHead DecodeReportHead(const uint8_t in[kReportHeadSize]);

}  // namespace zantor
