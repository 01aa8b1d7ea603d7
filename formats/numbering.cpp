// The file number of a stored message is the run of digits its name begins
// with; a new message in an area takes the next number after the highest.
#include "formats/numbering.h"

#include "platform/platform.h"

namespace zantor {

int32_t MessageFileNumber(const std::string& name) {
  // Unsigned arithmetic: an overlong run of digits wraps instead of
  // overflowing, and the result is that value's 32 bits.
  uint32_t n = 0;
  for (char c : name) {
    if (c < '0' || c > '9') break;
    n = n * 10u + static_cast<uint32_t>(c - '0');
  }
  return static_cast<int32_t>(n);
}

static bool LowerCaseExtension(const std::string& name) {
  const size_t dot = name.rfind('.');
  return dot != std::string::npos && name.compare(dot + 1, std::string::npos, "msg") == 0;
}

AreaNumbering ScanAreaNumbering(Platform& sys, const std::string& dir) {
  const std::vector<DirEntry> files = sys.ScanMsg(dir);
  int32_t highest = 0;
  const DirEntry* highest_file = nullptr;  // among the numbered files
  for (const DirEntry& f : files) {
    if (f.name.empty() || f.name[0] < '0' || f.name[0] > '9') continue;
    const int32_t n = MessageFileNumber(f.name);
    if (n > highest || (highest_file == nullptr && n == highest)) {
      highest = n;
      highest_file = &f;
    }
  }
  AreaNumbering result;
  result.start = static_cast<int16_t>(highest);
  if (result.start == 0) result.start = 1;
  // Tossers on Unix (smapi's, crashmail) open only "<n>.msg": a directory
  // with no numbered file of its own gets lower-case names.
  result.lower_case = highest_file == nullptr || LowerCaseExtension(highest_file->name);
  return result;
}

int16_t HighestMessageNumber(Platform& sys, const std::string& dir) {
  return ScanAreaNumbering(sys, dir).start;
}

}  // namespace zantor
