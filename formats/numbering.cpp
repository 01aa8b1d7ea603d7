#include "formats/numbering.h"

#include <algorithm>

#include "platform/dos_names.h"

namespace zantor {

uint32_t HighestFileNumber(const std::vector<DirEntry>& files) {
  uint32_t highest = 0;
  for (const DirEntry& f : files) highest = std::max(highest, MessageNumber(f.name));
  return highest;
}

static bool LowerCaseExtension(const std::string& name) {
  const size_t dot = name.rfind('.');
  return dot != std::string::npos && name.compare(dot + 1, std::string::npos, "msg") == 0;
}

AreaNumbering ScanAreaNumbering(Platform& sys, const std::string& dir) {
  const std::vector<DirEntry> files = sys.ScanMsg(dir);
  uint32_t highest = 0;
  const DirEntry* highest_file = nullptr;  // among the numbered files
  for (const DirEntry& f : files) {
    if (f.name.empty() || f.name[0] < '0' || f.name[0] > '9') continue;
    const uint32_t n = MessageNumber(f.name);
    if (n > highest || (highest_file == nullptr && n == highest)) {
      highest = n;
      highest_file = &f;
    }
  }
  AreaNumbering result;
  result.start = std::max<uint32_t>(highest, 1);
  // Tossers on Unix (smapi's, crashmail) open only "<n>.msg": a directory
  // with no numbered file of its own gets lower-case names.
  result.lower_case = highest_file == nullptr || LowerCaseExtension(highest_file->name);
  return result;
}

uint32_t HighestMessageNumber(Platform& sys, const std::string& dir) {
  return ScanAreaNumbering(sys, dir).start;
}

}  // namespace zantor
