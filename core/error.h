// The one way a run ends early: a FatalError holds its message exactly as
// it is printed and the exit status, and main prints it and exits with that
// status (255 for an error). Every message the gateway stops with is made
// by one function here, so the texts sysops know are kept in one place.
// A message about a file names its path as it is on disk and, where the
// system told one, the reason: "Can't write to /bbs/fido/2.msg: No space
// left on device".
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace zantor {

// What callers must tell apart; most errors are only reported.
enum class ErrorKind {
  kOther,
  kTextEndsEarly,  // a packet message's text ends before its fields do
  kReadFailed,     // a read call failed: the same bytes may read well later
};

// Exit statuses: a clean run, an error, and two runs that did nothing
// because someone else was working on the data path.
inline constexpr int kExitClean = 0;
inline constexpr int kExitError = 255;
inline constexpr int kExitAnotherRun = 3;  // another run is working on this data path
inline constexpr int kExitTosserBusy = 4;  // the tosser is busy

class FatalError : public std::runtime_error {
 public:
  static constexpr int kStatus = kExitError;

  explicit FatalError(std::string message, ErrorKind kind = ErrorKind::kOther, int status = kStatus)
      : std::runtime_error(message), message_(std::move(message)), kind_(kind), status_(status) {}
  const std::string& message() const { return message_; }
  int status() const { return status_; }
  ErrorKind kind() const { return kind_; }

 private:
  std::string message_;
  ErrorKind kind_;
  int status_;
};

// What a step on a file was doing when it failed: it names the message.
enum class FileStep {
  kOpen,      // "Can't open %s: %s\n": one of the gateway's files
  kOpenFile,  // "Error opening file %s: %s\n": a packet, a message, a recovery record
  kRead,      // "Can't read %s: %s\n"
  kReading,   // "Error reading %s: %s\n": a packet
  kWrite,     // "Can't write to %s: %s\n"
  kMark,      // "Can't mark message in %s: %s\n": a packet
};
// A file that cannot be opened, read or written, with the system's reason
// (an errno value; 0 when unknown, and then the message ends at the path).
// The passes make these through core/durable.h (WriteFailure, FailureOf
// ...), which asks the platform for the reason right after the failure and
// names the file as it is on disk.
FatalError FileFailure(FileStep step, const std::string& path, int code);
// One of the gateway's own files whose name is a symbolic link: never
// followed, so a planted link neither redirects a write nor hands another
// file's bytes to a packet.
FatalError NotFollowed(const std::string& path);  // "%s is a symbolic link: not followed\n"

// The node list and FIDO.NET not there (the path as shown).
FatalError CantFind(const std::string& path);        // "Can't find %s\n"
FatalError CantFindConfig(const std::string& path);  // "Can't Find %s\n" (FIDO.NET)
// One of the gateway's recovery records that is there but does not decode
// (cut short, a byte changed, written by another version): it is never
// read as absent. "%s does not decode: kept, and the pass that needs it
// not run; zantor-dump %s shows it\n"
FatalError RecordDoesNotDecode(const std::string& path);
// An area whose message numbers have reached `highest`.
FatalError AreaFull(const std::string& dir, int highest);

// Memory.
FatalError CantAllocate();                            // "Can't allocate Memory"
FatalError CantAllocateFor(const std::string& path);  // "Can't allocate memory for %s\n"
FatalError CantAllocateNodeList();  // "Error, can't allocate memory for BBSDATA.NET\n"

// P1.NET to P10.NET all exist: "Error,  couldn't open a P*.NET FILE\n".
FatalError NoPacketName();

// The run and its configuration.
// iconv cannot convert between two character sets (their iconv names).
FatalError CantConvert(const std::string& from, const std::string& to);
FatalError CantLock(const std::string& path);  // held by a live run: kExitAnotherRun
// A lock that cannot be made or had for a reason other than another
// holder (ENOLCK: "No locks available").
FatalError CantMakeLock(const std::string& path, int code);  // "Can't lock %s: %s\n", 255
// The command line's data path is no directory: "Can't find the data path %s: %s\n".
FatalError NoDataPath(const std::string& path, int code);
FatalError TosserBusy(const std::string& path, int64_t seconds);  // kExitTosserBusy
// A file shared with WWIV whose lock another program kept past the wait.
FatalError HeldByAnother(const std::string& path);  // "Can't lock %s: another program holds it\n"
FatalError AliasWithoutEquals(int line, const std::string& upper);
// A FIDO.NET line that ends the run before it does anything.
// A bad line of FIDO.NET: "Error in FIDO.NET file Line %d\n", then why
// (when `reason` is not empty) and "zantor-dump FIDO.NET shows the whole
// file", each on an indented line of its own.
std::string ConfigLineText(int line, std::string_view reason);
FatalError BadConfigLine(int line, std::string_view reason);

// A packet message of the outbound packet s<gateway_node>.NET that cannot be
// converted; `kind` tells a text that ends early from a failed read.
FatalError BadPacketText(int my_node, ErrorKind kind);  // "Error in s%d file\n"
FatalError BadPacketBody(ErrorKind kind);               // "Error in file\n"

}  // namespace zantor
