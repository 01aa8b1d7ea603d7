/*
 * Words the errors a run can stop with and returns each as a FatalError instead of throwing it, so
 * the caller may throw it or, as ReportNoPacketName does, take only its message(). Messages about
 * a file go mostly through two local helpers: WithPath for a fixed sentence, WithReason for one
 * that ends in the system's reason for an error code. A few set their own kind or exit status; the
 * rest keep kOther and 255.
 */
#include "core/error.h"

#include "formats/text.h"
#include "platform/platform.h"

namespace zantor {

namespace {

// `format` must hold exactly one %s, because the path is the only argument handed to Sprintf. A
// percent sign inside the path is printed as it stands.
FatalError WithPath(const char* format, const std::string& path) {
  return FatalError(Sprintf(format, path.c_str()));
}

// "<what> <path>: <reason>\n", or "<what> <path>\n" without a reason.
FatalError WithReason(const char* what, const std::string& path, int code) {
  const std::string reason = ErrorReason(code);
  // An empty reason drops the colon too, so the line ends at the path.
  if (reason.empty()) return FatalError(Sprintf("%s %s\n", what, path.c_str()));
  return FatalError(Sprintf("%s %s: %s\n", what, path.c_str(), reason.c_str()));
}

}  // namespace

FatalError CantFind(const std::string& path) {
  return WithPath("Can't find %s\n", path);
}
FatalError CantFindConfig(const std::string& path) {
  return WithPath("Can't Find %s\n", path);
}
FatalError CantConvert(const std::string& from, const std::string& to) {
  return FatalError(Sprintf("Can't convert text from %s to %s\n", from.c_str(), to.c_str()));
}
FatalError RecordDoesNotDecode(const std::string& path) {
  return FatalError(
      Sprintf("%s does not decode: kept, and the pass that needs it not run; "
              "zantor-dump %s shows it\n",
              path.c_str(), path.c_str()));
}
FatalError AreaFull(const std::string& dir, int highest) {
  return FatalError(
      Sprintf("Can't write to %s: message numbers end at %d\n", dir.c_str(), highest));
}

FatalError FileFailure(FileStep step, const std::string& path, int code) {
  // Without a default label, a compiler that checks switches over enums can point out a new step
  // that has no case.
  switch (step) {
    case FileStep::kOpen:
      return WithReason("Can't open", path, code);
    case FileStep::kOpenFile:
      return WithReason("Error opening file", path, code);
    case FileStep::kRead:
      return WithReason("Can't read", path, code);
    case FileStep::kReading:
      return WithReason("Error reading", path, code);
    case FileStep::kWrite:
      break;
    case FileStep::kMark:
      return WithReason("Can't mark message in", path, code);
  }
  // Reached by kWrite through its break, and by a value outside the enum.
  return WithReason("Can't write to", path, code);
}

FatalError NotFollowed(const std::string& path) {
  return WithPath("%s is a symbolic link: not followed\n", path);
}

FatalError CantAllocate() {
  return FatalError("Can't allocate Memory");
}
FatalError CantAllocateFor(const std::string& path) {
  return WithPath("Can't allocate memory for %s\n", path);
}
FatalError CantAllocateNodeList() {
  return FatalError("Error, can't allocate memory for BBSDATA.NET\n");
}

FatalError NoPacketName() {
  return FatalError("Error,  couldn't open a P*.NET FILE\n");
}

FatalError CantLock(const std::string& path) {
  return FatalError(Sprintf("Can't lock %s: another run is using the data path\n", path.c_str()),
                    ErrorKind::kOther, kExitAnotherRun);
}
FatalError NoDataPath(const std::string& path, int code) {
  return WithReason("Can't find the data path", path, code);
}
FatalError CantMakeLock(const std::string& path, int code) {
  return WithReason("Can't lock", path, code);
}
FatalError TosserBusy(const std::string& path, int64_t seconds) {
  // The cast matches %lld, since int64_t is plain long on some platforms.
  return FatalError(
      Sprintf("The tosser is busy: %s is still there after %lld seconds; nothing done\n",
              path.c_str(), static_cast<long long>(seconds)),
      ErrorKind::kOther, kExitTosserBusy);
}
FatalError HeldByAnother(const std::string& path) {
  return WithPath("Can't lock %s: another program holds it\n", path);
}
FatalError AliasWithoutEquals(int line, const std::string& upper) {
  return FatalError(Sprintf("Error in ALIAS Command Line%d\n%s\n", line, upper.c_str()));
}

// BadConfigLine and Report::ConfigLineError both take this text, so a bad line reads the same
// whether it ends the run or not.
std::string ConfigLineText(int line, std::string_view reason) {
  std::string text = Sprintf("Error in FIDO.NET file Line %d\n", line);
  if (!reason.empty()) text += "  " + std::string(reason) + "\n";
  text += "  zantor-dump FIDO.NET shows the whole file\n";
  return text;
}

FatalError BadConfigLine(int line, std::string_view reason) {
  return FatalError(ConfigLineText(line, reason));
}

// Each kind prints the same text; a caller learns which it was from kind().
FatalError BadPacketText(int my_node, ErrorKind kind) {
  return FatalError(Sprintf("Error in s%d file\n", my_node), kind);
}
FatalError BadPacketBody(ErrorKind kind) {
  return FatalError("Error in file\n", kind);
}

}  // namespace zantor
