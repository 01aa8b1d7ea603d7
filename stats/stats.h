// Traffic statistics: per-area counters kept across runs in ZANTOR.DAT and
// reported about once a week to the coordinator node in an inbound packet of
// its own. The file and report layouts are in formats/area_stats.h.
#pragma once

#include <cstdint>
#include <string>

#include "formats/area_stats.h"

namespace zantor {

struct Area;
struct Settings;
struct RunState;
enum class Pass : uint8_t;

// Before the first pass: loads ZANTOR.DAT and decides whether the report is
// due in this run.
void LoadTrafficStats(RunState& rs);
// At the end of an area in which a pass listed messages.
void CountAreaTraffic(RunState& rs, const Area& area, int32_t messages, int32_t bytes, Pass pass);
// Takes back what CountAreaTraffic counted for `area` in the export pass: messages
// listed whose files could not be written after all; `none_left` when that
// was every message the area carried in this run.
void UncountExport(RunState& rs, const Area& area, int32_t messages, int32_t bytes, bool none_left);
// After the last pass: sends the report when due, then writes ZANTOR.DAT.
// `at`: the gateway's settings as the run's last walk of FIDO.NET left them.
void SaveTrafficStats(RunState& rs, const Settings& at);

}  // namespace zantor
