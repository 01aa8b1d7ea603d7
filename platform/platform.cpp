/*
 * Gives the answers a platform falls back on when it does not override a call, and free helpers
 * for paths, error text and operation names. Writable and PrintError go through the virtual Stat
 * and Print, so overriding those changes them too; the other fallbacks return fixed values or do
 * nothing.
 */
#include "platform/platform.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace zantor {

FlushResult Platform::SyncFileSystems(const std::vector<std::string>&) {
  return FlushResult::kUnsupported;
}

bool Platform::Writable(const std::string& path) {
  const FileInfo info = Stat(path);
  // A missing name is not writable; 0200 is the owner's write bit, so mode 0444 gives false.
  return info.exists && (info.mode & 0200) != 0;
}

std::unique_ptr<File> Platform::CreateUnnamed(const std::string&) {
  return nullptr;
}

RenameResult Platform::LinkUnnamed(File&, const std::string&) {
  return RenameResult::kError;
}

std::vector<std::string> Platform::ListNames(const std::string&) {
  return {};
}

std::string Platform::WorkingDirectory() {
  return "/";
}

std::string AbsolutePath(const std::string& base, const std::string& path) {
  const bool absolute = !path.empty() && (path[0] == '/' || path[0] == '\\');
  // Without this, "a" with no base would become "/a", a different place.
  if (!absolute && base.empty()) return path;
  const std::string whole = absolute ? path : base + "/" + path;
  std::string out;
  size_t i = 0;
  while (i < whole.size()) {
    // The last part has no separator after it; the clamp keeps npos + 1 from wrapping to 0 and
    // restarting the loop.
    const size_t end = std::min(whole.find_first_of("/\\", i), whole.size());
    const std::string_view part(whole.data() + i, end - i);
    // Base "/bbs" with path "x\.\y" gives "/bbs/x/y".
    if (!part.empty() && part != ".") {
      out += '/';
      out += part;
    }
    i = end + 1;
  }
  return out.empty() ? "/" : out;
}

std::string Platform::ConsoleCharset() {
  return {};
}

bool Platform::ConsoleIsTerminal() {
  return false;
}

void Platform::ShowProgress(std::string_view) {}

void Platform::PrintError(std::string_view text) {
  Print(text);
}

void Platform::Syslog(char, std::string_view) {}

std::string ErrorReason(int code) {
  // Copied, since a later strerror call may overwrite its buffer.
  return code == 0 ? std::string() : std::string(std::strerror(code));
}

const char* OpName(Op op) {
  switch (op) {
    case Op::kOpen:
      return "open";
    case Op::kCreate:
      return "create";
    case Op::kRead:
      return "read";
    case Op::kWrite:
      return "write";
    case Op::kSeek:
      return "seek";
    case Op::kSync:
      return "sync";
    case Op::kRename:
      return "rename";
    case Op::kDelete:
      return "delete";
    case Op::kScan:
      return "scan";
    case Op::kStat:
      return "stat";
    case Op::kLock:
      return "lock";
    case Op::kSetMode:
      return "set mode";
    case Op::kClose:
      return "close";
    // With no default label, compilers can warn when a new Op lacks a name.
    case Op::kKindCount:
      break;
  }
  return "unknown";
}

}  // namespace zantor
