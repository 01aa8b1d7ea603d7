#include "core/error.h"

#include "formats/text.h"

namespace zantor {

namespace {

FatalError WithPath(const char* format, const std::string& path) {
  return FatalError(Sprintf(format, path.c_str()));
}

}  // namespace

FatalError CantFind(const std::string& path) {
  return WithPath("Can't find %s\n", path);
}
FatalError CantFindConfig(const std::string& path) {
  return WithPath("Can't Find %s\n", path);
}
FatalError CantOpen(const std::string& path) {
  return WithPath("Can't open %s\n", path);
}
FatalError CantCreate(const std::string& path) {
  return WithPath("Can't create %s\n", path);
}
FatalError CantRead(const std::string& path) {
  return WithPath("Can't read %s\n", path);
}
FatalError CantWrite(const std::string& path) {
  return WithPath("Can't write to %s\n", path);
}
FatalError CantSetMode(const std::string& path) {
  return WithPath("Can't set the permissions of %s\n", path);
}
FatalError CantReplace(const std::string& path) {
  return WithPath("Can't replace %s\n", path);
}
FatalError CantSyncDirectory(const std::string& dir) {
  return WithPath("Can't sync directory %s\n", dir);
}
FatalError ErrorOpening(const std::string& path) {
  return WithPath("Error opening file %s\n", path);
}
FatalError ErrorReading(const std::string& path) {
  return WithPath("Error reading %s\n", path);
}
FatalError CantMarkMessage(const std::string& path) {
  return WithPath("Can't mark message in %s\n", path);
}
FatalError AreaFull(const std::string& dir, int highest) {
  return FatalError(
      Sprintf("Can't write to %s: message numbers end at %d\n", dir.c_str(), highest));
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

FatalError CantLock(const std::string& path) {
  return WithPath("Can't lock %s: another run is using the data path\n", path);
}
FatalError HeldByAnother(const std::string& path) {
  return WithPath("Can't lock %s: another program holds it\n", path);
}
FatalError AliasWithoutEquals(int line, const std::string& upper) {
  return FatalError(Sprintf("Error in ALIAS Command Line%d\n%s\n", line, upper.c_str()));
}

FatalError BadPacketText(int my_node, ErrorKind kind) {
  return FatalError(Sprintf("Error in s%d file\n", my_node), kind);
}
FatalError BadPacketBody(ErrorKind kind) {
  return FatalError("Error in file\n", kind);
}

}  // namespace zantor
