// The one way a run ends early: a FatalError holds its message exactly as
// it is printed, and main prints it and exits with status 255. Every
// message the gateway stops with is made by one function here, so the
// texts sysops know are kept in one place.
#pragma once

#include <stdexcept>
#include <string>

namespace zantor {

// What callers must tell apart; most errors are only reported.
enum class ErrorKind {
  kOther,
  kTextEndsEarly,  // a packet message's text ends before its fields do
  kReadFailed,     // a read call failed: the same bytes may read well later
};

class FatalError : public std::runtime_error {
 public:
  static constexpr int kStatus = 255;

  explicit FatalError(std::string message, ErrorKind kind = ErrorKind::kOther)
      : std::runtime_error(message), message_(std::move(message)), kind_(kind) {}
  const std::string& message() const { return message_; }
  int status() const { return kStatus; }
  ErrorKind kind() const { return kind_; }

 private:
  std::string message_;
  ErrorKind kind_;
};

// Files that cannot be opened, read or written (the path as shown).
FatalError CantFind(const std::string& path);          // "Can't find %s\n"
FatalError CantFindConfig(const std::string& path);    // "Can't Find %s\n" (FIDO.NET)
FatalError CantOpen(const std::string& path);          // "Can't open %s\n"
FatalError CantCreate(const std::string& path);        // "Can't create %s\n"
FatalError CantRead(const std::string& path);          // "Can't read %s\n"
FatalError CantWrite(const std::string& path);         // "Can't write to %s\n"
FatalError CantSetMode(const std::string& path);       // "Can't set the permissions of %s\n"
FatalError CantReplace(const std::string& path);       // "Can't replace %s\n"
FatalError CantSyncDirectory(const std::string& dir);  // "Can't sync directory %s\n"
FatalError ErrorOpening(const std::string& path);      // "Error opening file %s\n"
FatalError ErrorReading(const std::string& path);      // "Error reading %s\n"
FatalError CantMarkMessage(const std::string& path);   // "Can't mark message in %s\n"
// An area whose message numbers have reached `highest`.
FatalError AreaFull(const std::string& dir, int highest);

// Memory.
FatalError CantAllocate();                            // "Can't allocate Memory"
FatalError CantAllocateFor(const std::string& path);  // "Can't allocate memory for %s\n"
FatalError CantAllocateNodeList();  // "Error, can't allocate memory for BBSDATA.NET\n"

// The run and its configuration.
FatalError CantLock(const std::string& path);
// A file shared with WWIV whose lock another program kept past the wait.
FatalError HeldByAnother(const std::string& path);  // "Can't lock %s: another program holds it\n"
FatalError AliasWithoutEquals(int line, const std::string& upper);

// A packet message of the outbound packet s<MyNode>.NET that cannot be
// converted; `kind` tells a text that ends early from a failed read.
FatalError BadPacketText(int my_node, ErrorKind kind);  // "Error in s%d file\n"
FatalError BadPacketBody(ErrorKind kind);               // "Error in file\n"

}  // namespace zantor
