// The sample system of examples/ in a data path of its own, run as cron
// runs it (in its data path, no switch) with the clock fixed and the
// listing captured.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/platform.h"

namespace zantor::test {

// Sat 1 Mar 2025 12:00:00 UTC: the sample's files are made to have been
// last changed a day before, so none is still being written.
inline constexpr int64_t kSampleClock = 1740830400;

// A copy of examples/ (the WWIV 5 variant left out) at `to`.
void CopySample(const std::filesystem::path& to);
// The run on `files` (the real platform, or a double over it), from inside
// the data path as the sample's FIDO.NET asks: its listing, then "exit
// status <n>".
std::string RunSample(const std::filesystem::path& datapath, Platform& files);

}  // namespace zantor::test
