// zantor-gen: writes a data path for the gateway of a chosen size,
// deterministic from a seed.
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>

#include "data_path.h"

namespace {

// The limits and defaults quoted here are repeated by hand from Parse and Options; change them
// together.
constexpr const char* kUsage =
    "usage: zantor-gen --out DIR --areas A --messages M [--export-messages M2]\n"
    "                  [--nodes N] [--seed S]\n"
    "  DIR  new or empty directory, the data path (absolute area directories\n"
    "       are written into its FIDO.NET)\n"
    "  A    areas: the mail area and A-1 export-enabled sub areas (1..9999)\n"
    "  M    stored messages spread over the areas\n"
    "  M2   posts and mails in the outbound packet s1.NET (default M)\n"
    "  N    systems in BBSDATA.NET (1..1169, default 300)\n"
    "  S    seed of the random choices (default 1)\n";

// Exit status 2 marks a command line problem, while main returns 1 when writing fails. A null
// `why` prints the usage text alone.
[[noreturn]] void Usage(const char* why) {
  if (why != nullptr) std::fprintf(stderr, "zantor-gen: %s\n", why);
  std::fputs(kUsage, stderr);
  std::exit(2);
}

// The whole argument must be a decimal number: "12x" fails because `end` stops at the x, and an
// empty string because nothing was consumed.
long Number(const char* text, long lo, long hi, const char* name) {
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || v < lo || v > hi) {
    std::fprintf(stderr, "zantor-gen: %s must be a number from %ld to %ld\n", name, lo, hi);
    std::exit(2);
  }
  return v;
}

zantor_gen::Options Parse(int argc, char** argv) {
  zantor_gen::Options opt;
  // These record that the option was given, since its value cannot tell: "--messages 0" is valid
  // and equals the default.
  bool areas = false, messages = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") Usage(nullptr);
    // Every option past this point takes a value, so this test comes before the name is looked at.
    if (i + 1 >= argc) Usage("missing value after an option");
    const char* value = argv[++i];
    if (arg == "--out") {
      opt.out = value;
    } else if (arg == "--areas") {
      opt.areas = static_cast<int>(Number(value, 1, 9999, "--areas"));
      areas = true;
    } else if (arg == "--messages") {
      opt.messages = Number(value, 0, 10000000, "--messages");
      messages = true;
    } else if (arg == "--export-messages") {
      // The lower limit of 0 keeps -1 free to mean "not given", which WriteDataPath replaces with
      // the stored message count.
      opt.export_messages = Number(value, 0, 10000000, "--export-messages");
    } else if (arg == "--nodes") {
      // At least one system is required because area hosts and senders are picked from the node
      // list.
      opt.nodes = static_cast<int>(Number(value, 1, 1169, "--nodes"));
    } else if (arg == "--seed") {
      opt.seed = static_cast<uint64_t>(Number(value, 0, 0x7fffffffL, "--seed"));
    } else {
      Usage("unknown option");
    }
  }
  if (opt.out.empty() || !areas || !messages) Usage("--out, --areas and --messages are needed");
  return opt;
}

}  // namespace

int main(int argc, char** argv) {
  const zantor_gen::Options opt = Parse(argc, argv);
  try {
    // Failures arrive as std::runtime_error or as filesystem errors from creating directories; the
    // handler below catches both through std::exception.
    const zantor_gen::Summary s = zantor_gen::WriteDataPath(opt);
    std::printf("%ld stored messages (%llu bytes), %ld packet messages (%llu bytes), %d areas\n",
                s.messages, static_cast<unsigned long long>(s.message_bytes), s.packet_messages,
                static_cast<unsigned long long>(s.packet_bytes), opt.areas);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zantor-gen: %s\n", e.what());
    return 1;
  }
  return 0;
}
