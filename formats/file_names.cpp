/*
 * Builds the paths of files in the data path in the letter case already used there, and turns a
 * file name back into its kind. CaseOfDataPath picks the case from the node list or, without one,
 * from a count over the directory's names; the path builders take that result as an argument, as
 * nothing here remembers it between calls. KindOfDataFile upper-cases the last part of a path,
 * then tries fixed names, suffixes and numbered patterns in turn. The count relies on it too, so
 * changing how names are classified can change the case chosen.
 */
#include "formats/file_names.h"

#include "formats/text.h"

namespace zantor {

namespace {

bool EndsWithText(std::string_view s, std::string_view end) {
  return s.size() >= end.size() && s.substr(s.size() - end.size()) == end;
}

bool AllDigits(std::string_view s) {
  // Without this an empty string would pass, and a name with no number in it could count as
  // numbered.
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// "<letter><digits>.<ext>", the letter and extension upper-cased already.
bool NumberedName(std::string_view name, char letter, std::string_view ext) {
  // The size test leaves room for at least one digit, so "P.NET" fails. "P12.NET" has 7
  // characters, and 7 - 1 - 4 leaves the two digits "12". The number's range is not checked.
  return name.size() > ext.size() + 1 && name[0] == letter && EndsWithText(name, ext) &&
         AllDigits(name.substr(1, name.size() - 1 - ext.size()));
}

bool AsideName(std::string_view name) {
  const size_t dot = name.rfind('.');
  // The test for 'S' also guards the subtraction: a name that begins with its only dot fails
  // there, before dot - 1 could wrap.
  if (dot == std::string_view::npos || name.size() < 2 || name[0] != 'S' ||
      !AllDigits(name.substr(1, dot - 1))) {
    return false;
  }
  const std::string_view ext = name.substr(dot);
  // For "S12.B07" the extension is ".B07", and "07" passes as digits. ".BAD" has the same length
  // and B but no digits, hence its own test.
  return ext == ".BAD" || (ext.size() == 4 && ext[1] == 'B' && AllDigits(ext.substr(2)));
}

bool HasUpperLetter(std::string_view name) {
  for (char c : name) {
    if (c >= 'A' && c <= 'Z') return true;
  }
  return false;
}

// Changes the letters A to Z alone; kUpper returns the name as given and does not raise lower-case
// letters.
std::string InCase(std::string_view name, NameCase names) {
  std::string out(name);
  if (names == NameCase::kLower) {
    for (char& c : out) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
  }
  return out;
}

std::string LastPart(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// `end` must be given in upper case, since only the letters of `name` are folded.
bool EndsWithNoCase(std::string_view name, std::string_view end) {
  if (name.size() < end.size()) return false;
  for (size_t i = 0; i < end.size(); ++i) {
    const char c = name[name.size() - end.size() + i];
    if ((c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c) != end[i]) return false;
  }
  return true;
}

// Rules 2 and 3 of CaseOfDataPath: the outbound packets of any node, else
// WWIV's other network files.
NameCase CaseOfOtherFiles(Platform& sys, const std::string& datapath) {
  int packets[2] = {0, 0};  // [0] lower case, [1] with an upper-case letter
  int others[2] = {0, 0};
  for (const std::string& name : sys.ListNames(datapath)) {
    const int upper = HasUpperLetter(name) ? 1 : 0;
    // An outbound name written under kUpper, such as "s1.NET", counts as upper because of its
    // extension; "s1.net" counts as lower.
    if (KindOfDataFile(name) == DataFileKind::kOutboundPacket) {
      ++packets[upper];
    } else if (KindOfDataFile(name) == DataFileKind::kUnknown &&
               (EndsWithNoCase(name, ".NET") || EndsWithNoCase(name, ".DAT"))) {
      ++others[upper];
    }
  }
  // A single packet is enough to leave the other files out of the decision.
  const int* counts = packets[0] + packets[1] > 0 ? packets : others;
  // One name with a capital outweighs any number of lower-case ones: "s1.net" beside "S2.NET"
  // gives counts of 1 and 1, so kUpper. An empty listing gives 0 and 0, also kUpper.
  return counts[0] > 0 && counts[1] == 0 ? NameCase::kLower : NameCase::kUpper;
}

}  // namespace

NameCase CaseOfDataPath(Platform& sys, const std::string& datapath) {
  const std::string node_list = sys.Resolve(InDataPath(datapath, kNodeListFile, NameCase::kUpper));
  if (sys.Stat(node_list).exists) {
    // Looks at the last part only, as capitals in the directory's own path say nothing about how
    // WWIV names its files.
    return HasUpperLetter(LastPart(node_list)) ? NameCase::kUpper : NameCase::kLower;
  }
  return CaseOfOtherFiles(sys, datapath);
}

// The case applies to `name` alone; `datapath` is kept as given, since changing its letters could
// point to another directory.
std::string InDataPath(const std::string& datapath, std::string_view name, NameCase names) {
  std::string path = datapath;
  path += '/';
  path += InCase(name, names);
  return path;
}

std::string InboundPacketPath(const std::string& datapath, int n, NameCase names) {
  return InDataPath(datapath, Sprintf("P%d.NET", n), names);
}

std::vector<std::string> InboundPacketPaths(const std::string& datapath, NameCase names) {
  std::vector<std::string> paths;
  for (int n = 1; n <= kInboundPacketNames; ++n) {
    paths.push_back(InboundPacketPath(datapath, n, names));
  }
  return paths;
}

// The leading "s" is WWIV's own spelling in either case.
std::string OutboundPacketPath(const std::string& datapath, int node, NameCase names) {
  // Node 1 gives "s1.NET" under kUpper and "s1.net" under kLower.
  return datapath + "/s" + InCase(Sprintf("%d.NET", node), names);
}

std::string AsidePacketPath(const std::string& datapath, int node, int k, NameCase names) {
  // Two digits are what AsideName expects: k 7 gives ".B07", while k 100 would give ".B100", which
  // it does not recognise.
  const std::string ext = k == 0 ? std::string(".BAD") : Sprintf(".B%02d", k);
  return datapath + "/s" + InCase(Sprintf("%d", node) + ext, names);
}

DataFileKind KindOfDataFile(std::string_view path) {
  // Takes a backslash as a separator as well, so DOS paths work too.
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
      {kDupeRingFile, DataFileKind::kDupeRing},
      {kDupeRingTemp, DataFileKind::kTempDupeRing},
      {kReturnTemp, DataFileKind::kTempReturn},
      {kOwedLinesFile, DataFileKind::kOwedLines},
      {kOwedLinesTemp, DataFileKind::kTempOwedLines},
  };
  // The whole name must match. The older temporaries need their entries here because the suffixes
  // below begin with a dot, which a bare "ZANTOR.EX$" does not have in front.
  for (const auto& f : kFixed) {
    if (name == f.name) return f.kind;
  }
  if (EndsWithText(name, kExportTempSuffix)) return DataFileKind::kExportTemp;
  if (EndsWithText(name, kStampTempSuffix)) return DataFileKind::kStampTemp;
  if (EndsWithText(name, kOutboundTempSuffix)) return DataFileKind::kOutboundTemp;
  // Any stem will do here, with no check for a number. A temporary such as "12.MSG.ZANTOR.EX$"
  // does not end in .MSG and was matched by its suffix above.
  if (EndsWithText(name, ".MSG")) return DataFileKind::kMessage;
  if (NumberedName(name, 'P', ".NET")) return DataFileKind::kInboundPacket;
  // The name is in upper case by now, so the lower-case "s" that OutboundPacketPath writes matches
  // 'S'.
  if (NumberedName(name, 'S', ".NET")) return DataFileKind::kOutboundPacket;
  if (AsideName(name)) return DataFileKind::kAsidePacket;
  return DataFileKind::kUnknown;
}

}  // namespace zantor
