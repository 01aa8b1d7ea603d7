#include "formats/file_names.h"

#include "formats/text.h"

namespace zantor {

namespace {

bool EndsWithText(std::string_view s, std::string_view end) {
  return s.size() >= end.size() && s.substr(s.size() - end.size()) == end;
}

bool AllDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// "<letter><digits>.<ext>", the letter and extension upper-cased already.
bool NumberedName(std::string_view name, char letter, std::string_view ext) {
  return name.size() > ext.size() + 1 && name[0] == letter && EndsWithText(name, ext) &&
         AllDigits(name.substr(1, name.size() - 1 - ext.size()));
}

bool AsideName(std::string_view name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || name.size() < 2 || name[0] != 'S' ||
      !AllDigits(name.substr(1, dot - 1))) {
    return false;
  }
  const std::string_view ext = name.substr(dot);
  return ext == ".BAD" || (ext.size() == 4 && ext[1] == 'B' && AllDigits(ext.substr(2)));
}

}  // namespace

std::string InDataPath(const std::string& datapath, std::string_view name) {
  std::string path = datapath;
  path += '/';
  path.append(name);
  return path;
}

std::string InboundPacketPath(const std::string& datapath, int n) {
  return Sprintf("%s/P%d.NET", datapath.c_str(), n);
}

std::vector<std::string> InboundPacketPaths(const std::string& datapath) {
  std::vector<std::string> names;
  for (int n = 1; n <= kInboundPacketNames; ++n) names.push_back(InboundPacketPath(datapath, n));
  return names;
}

std::string OutboundPacketPath(const std::string& datapath, int node) {
  return Sprintf("%s/s%d.NET", datapath.c_str(), node);
}

std::string AsidePacketPath(const std::string& datapath, int node, int k) {
  return k == 0 ? Sprintf("%s/s%d.BAD", datapath.c_str(), node)
                : Sprintf("%s/s%d.B%02d", datapath.c_str(), node, k);
}

DataFileKind KindOfDataFile(std::string_view path) {
  const size_t slash = path.find_last_of("/\\");
  const std::string name =
      UpperAscii(std::string(slash == std::string_view::npos ? path : path.substr(slash + 1)));
  static const struct {
    const char* name;
    DataFileKind kind;
  } kFixed[] = {
      {kConfigFile, DataFileKind::kConfig},
      {kNodeListFile, DataFileKind::kNodeList},
      {kDeadLettersFile, DataFileKind::kDeadLetters},
      {kStatsFile, DataFileKind::kStats},
      {kStatsTemp, DataFileKind::kTempStats},
      {kReportTemp, DataFileKind::kTempReport},
      {kPacketTemp, DataFileKind::kTempPacket},
      {kJournalFile, DataFileKind::kJournal},
      {kJournalTemp, DataFileKind::kTempJournal},
      {kIntentFile, DataFileKind::kIntent},
      {kIntentTemp, DataFileKind::kTempIntent},
      {kLockFile, DataFileKind::kLock},
      {kOldExportTemp, DataFileKind::kExportTemp},
      {kOldStampTemp, DataFileKind::kStampTemp},
      {kAsideTemp, DataFileKind::kTempAside},
      {kDeadRecordFile, DataFileKind::kDeadRecord},
      {kDeadRecordTemp, DataFileKind::kTempDeadRecord},
      {kPostDatesFile, DataFileKind::kPostDates},
      {kPostDatesTemp, DataFileKind::kTempPostDates},
      {kSerialsFile, DataFileKind::kSerials},
      {kSerialsTemp, DataFileKind::kTempSerials},
      {kReturnTemp, DataFileKind::kTempReturn},
  };
  for (const auto& f : kFixed) {
    if (name == f.name) return f.kind;
  }
  if (EndsWithText(name, kExportTempSuffix)) return DataFileKind::kExportTemp;
  if (EndsWithText(name, kStampTempSuffix)) return DataFileKind::kStampTemp;
  if (EndsWithText(name, ".MSG")) return DataFileKind::kMessage;
  if (NumberedName(name, 'P', ".NET")) return DataFileKind::kInboundPacket;
  if (NumberedName(name, 'S', ".NET")) return DataFileKind::kOutboundPacket;
  if (AsideName(name)) return DataFileKind::kAsidePacket;
  return DataFileKind::kUnknown;
}

}  // namespace zantor
