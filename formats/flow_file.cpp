// BSO names and flow file lines.
#include "formats/flow_file.h"

#include "formats/text.h"

namespace zantor {

namespace {

bool HexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

char Lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The last component of a path.
std::string_view BaseName(std::string_view name) {
  const size_t slash = name.find_last_of('/');
  return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

// Eight hex digits, a dot and three more characters.
bool HexStem(std::string_view base) {
  // The length test comes first: it makes the indexes below valid, and the callers read characters
  // 9 to 11 only after this function has returned true.
  if (base.size() != 12 || base[8] != '.') return false;
  for (size_t i = 0; i < 8; ++i) {
    if (!HexDigit(base[i])) return false;
  }
  return true;
}

// Going through uint16_t keeps the sign from spreading: -1 prints as ffff, where a plain widening
// would give ffffffff and break the four-digit field.
unsigned Word(int16_t v) {
  return static_cast<uint16_t>(v);
}

}  // namespace

std::string BsoNodeStem(const FidoAddress& a) {
  return Sprintf("%04x%04x", Word(a.net), Word(a.node));
}

std::string BsoFileName(const FidoAddress& a, std::string_view ext) {
  const std::string e(ext);
  if (a.point == 0) return BsoNodeStem(a) + "." + e;
  return BsoNodeStem(a) + ".pnt/" + Sprintf("%08x", Word(a.point)) + "." + e;
}

// Trailing slashes must go before the suffix is added, or "out/" for zone 2 would give "out/.002"
// instead of "out.002". A lone "/" is kept.
std::string BsoZoneOutbound(std::string_view outbound, int zone, int own_zone) {
  while (outbound.size() > 1 && outbound.back() == '/') outbound.remove_suffix(1);
  std::string out(outbound);
  if (zone != own_zone) out += Sprintf(".%03x", static_cast<unsigned>(zone) & 0xFFFu);
  return out;
}

std::optional<char> FlowFlavourOf(std::string_view name) {
  const std::string_view base = BaseName(name);
  if (!HexStem(base) || Lower(base[10]) != 'l' || Lower(base[11]) != 'o') return std::nullopt;
  const char flavour = Lower(base[9]);
  if (std::string_view("fcdhi").find(flavour) == std::string_view::npos) return std::nullopt;
  return flavour;
}

bool IsPacketFileName(std::string_view name) {
  const std::string_view base = BaseName(name);
  return HexStem(base) && Lower(base[9]) == 'p' && Lower(base[10]) == 'k' && Lower(base[11]) == 't';
}

// Each path is a view into `bytes`, so the caller must keep that buffer alive and unchanged while
// it uses the lines.
std::vector<FlowLine> ParseFlowFile(std::string_view bytes) {
  std::vector<FlowLine> lines;
  while (!bytes.empty()) {
    const size_t lf = bytes.find('\n');
    std::string_view line = bytes.substr(0, lf);
    // Without an LF the rest was the last line. Adding 1 to npos would wrap to 0 and take the same
    // bytes again for ever.
    bytes = lf == std::string_view::npos ? std::string_view() : bytes.substr(lf + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) continue;
    FlowLine f;
    switch (line[0]) {
      case '^':
      case '-':
        f.action = FlowAction::kDelete;
        break;
      case '#':
        f.action = FlowAction::kTruncate;
        break;
      case '~':
      case '!':
        f.action = FlowAction::kSkip;
        break;
      default:
        // No prefix: the whole line is the path, and prefix and action keep their defaults, 0 and
        // kSendOnly.
        f.path = line;
        lines.push_back(f);
        continue;
    }
    f.prefix = line[0];
    // A line that is only a prefix gives an empty path.
    f.path = line.substr(1);
    lines.push_back(f);
  }
  return lines;
}

const char* FlowActionName(FlowAction action) {
  switch (action) {
    case FlowAction::kSendOnly:
      return "send only";
    case FlowAction::kDelete:
      return "delete after sending";
    case FlowAction::kTruncate:
      return "truncate after sending";
    case FlowAction::kSkip:
      return "skip";
  }
  return "?";
}

}  // namespace zantor
