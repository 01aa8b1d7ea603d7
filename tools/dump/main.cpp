// zantor-dump: shows any file of the gateway's world in readable form, or as
// JSON with --json. It only ever reads the files it is given.
//
// Exit status: 0 when every file was shown whole, 1 when a file breaks
// (truncated or malformed: shown up to the break; for FIDO.NET, a line that
// stops a pass's walk), 2 for a wrong command line or a file that cannot be
// read or whose kind cannot be told.
#include <algorithm>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "core/charset.h"
#include "platform/posix_platform.h"
#include "tools/dump/dump.h"

namespace {

using zantor::dump::Json;
using zantor::dump::Kind;

constexpr const char* kUsage =
    "Usage: zantor-dump [--json [--charset SET]] [--kind KIND] FILE...\n"
    "  KIND: packet msg nodes stats config journal intent deadrecord postdates serials lock\n"
    "        pkt flow dupes owed\n";

struct Options {
  bool json = false;
  // The set of message texts that name none (WWIV's CHARSET:, FidoNet's
  // FCHARSET:), for --json.
  const zantor::Charset* charset = &zantor::DefaultCharset();
  std::optional<Kind> kind;
  std::vector<std::string> files;
};

int Usage(zantor::Platform& sys, int status) {
  sys.Print(kUsage);
  return status;
}

// The value of option `name` ("--kind") when `arg` is it: the next
// argument, or what follows "=" ("--kind=msg"); none for another option.
std::optional<std::string> OptionValue(const std::string& name, const std::string& arg, int& i,
                                       int argc, char** argv) {
  if (arg == name) return i + 1 < argc ? std::string(argv[++i]) : std::string();
  if (arg.rfind(name + "=", 0) == 0) return arg.substr(name.size() + 1);
  return std::nullopt;
}

// Reads the command line into `o`; returns the exit status when there is
// nothing to show (the usage asked for, or a wrong command line).
std::optional<int> ParseOptions(zantor::Platform& sys, int argc, char** argv, Options& o) {
  bool options = true;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (!options || arg.size() <= 1 || arg[0] != '-') {
      o.files.push_back(arg);
    } else if (arg == "--") {
      options = false;
    } else if (arg == "--json") {
      o.json = true;
    } else if (const std::optional<std::string> set =
                   OptionValue("--charset", arg, i, argc, argv)) {
      o.charset = zantor::FindCharset(*set);
      if (o.charset == nullptr) return Usage(sys, 2);
    } else if (const std::optional<std::string> kind = OptionValue("--kind", arg, i, argc, argv)) {
      o.kind = zantor::dump::KindFromOption(*kind);
      if (!o.kind) return Usage(sys, 2);
    } else {
      return Usage(sys, arg == "--help" || arg == "-h" ? 0 : 2);
    }
  }
  if (o.files.empty()) return Usage(sys, 2);
  return std::nullopt;
}

int Show(zantor::Platform& sys, const Options& o) {
  int status = 0;
  Json all = Json::array();
  std::string text;
  for (const auto& path : o.files) {
    Json doc = zantor::dump::DumpFile(sys, path, o.kind);
    status = std::max(status, zantor::dump::ExitStatus(doc));
    if (!text.empty()) text += "\n";
    if (!o.json) text += zantor::dump::RenderText(doc);
    if (o.json) zantor::dump::DecodeTexts(doc, *o.charset);
    all.push_back(std::move(doc));
  }
  if (o.json) {
    const Json& out = all.size() == 1 ? all[0] : all;
    // A file name that is not UTF-8 must not stop the output.
    text = out.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
  }
  sys.Print(text);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  zantor::PosixPlatform sys;
  try {
    Options o;
    if (const std::optional<int> status = ParseOptions(sys, argc, argv, o)) return *status;
    return Show(sys, o);
  } catch (const std::exception& e) {
    // Out of memory, in practice: said in one line rather than an abort.
    sys.Print(std::string("zantor-dump: ") + e.what() + "\n");
    return 2;
  }
}
