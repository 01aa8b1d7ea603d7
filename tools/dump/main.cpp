// zantor-dump: shows any file of the gateway's world in readable form, or as
// JSON with --json. It only ever reads the files it is given.
//
// Exit status: 0 when every file was shown whole, 1 when a file breaks
// (truncated or malformed: shown up to the break; for FIDO.NET, a line that
// stops a pass's walk), 2 for a wrong command line or a file that cannot be
// read or whose kind cannot be told.
#include <algorithm>
#include <string>
#include <vector>

#include "platform/posix_platform.h"
#include "tools/dump/dump.h"

namespace {

constexpr const char* kUsage =
    "Usage: zantor-dump [--json] [--kind packet|msg|nodes|stats|config] FILE...\n";

}  // namespace

int main(int argc, char** argv) {
  using namespace zantor::dump;
  zantor::PosixPlatform sys;
  bool json = false;
  std::optional<Kind> kind;
  std::vector<std::string> files;
  bool options = true;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (options && arg == "--") {
      options = false;
    } else if (options && arg == "--json") {
      json = true;
    } else if (options && (arg == "--help" || arg == "-h")) {
      sys.Print(kUsage);
      return 0;
    } else if (options && (arg == "--kind" || arg.rfind("--kind=", 0) == 0)) {
      std::string name = arg == "--kind" ? (i + 1 < argc ? argv[++i] : "") : arg.substr(7);
      kind = KindFromOption(name);
      if (!kind) {
        sys.Print(kUsage);
        return 2;
      }
    } else if (options && arg.size() > 1 && arg[0] == '-') {
      sys.Print(kUsage);
      return 2;
    } else {
      files.push_back(arg);
    }
  }
  if (files.empty()) {
    sys.Print(kUsage);
    return 2;
  }

  int status = 0;
  Json all = Json::array();
  std::string text;
  for (const auto& path : files) {
    Json doc = DumpFile(sys, path, kind);
    status = std::max(status, ExitStatus(doc));
    if (!text.empty()) text += "\n";
    if (!json) text += RenderText(doc);
    all.push_back(std::move(doc));
  }
  if (json) {
    const Json& out = all.size() == 1 ? all[0] : all;
    // A file name that is not UTF-8 must not stop the output.
    text = out.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
  }
  sys.Print(text);
  return status;
}
