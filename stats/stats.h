// Traffic statistics: per-area counters kept across runs in ZANTOR.DAT and
// reported about once a week to the coordinator node through P1.NET.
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
#pragma once

#include <cstdint>
#include <string>

namespace zantor {

struct RunState;

inline constexpr int kAreaStatsSize = 60;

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

enum class Pass { kImport, kExport };

// Before the first pass: loads ZANTOR.DAT and decides whether the report is
// due in this run.
void Load_Log(RunState& rs, const std::string& datapath);
// At the end of an area in which a pass listed messages.
void Update_Log(RunState& rs, int32_t messages, int32_t bytes, Pass pass);
// After the last pass: sends the report when due, then writes ZANTOR.DAT.
void Save_Log(RunState& rs, const std::string& datapath);

}  // namespace zantor
