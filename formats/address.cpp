// The address parser walks the text once: each separator closes the piece
// before it and decides which field that piece is; the end of the text
// closes the last piece, which is the point after a '.' and the node
// otherwise.
#include "formats/address.h"

#include "formats/text.h"

namespace zantor {

FidoAddress Faddress(std::string_view text, const FidoAddress& defaults) {
  FidoAddress a = defaults;
  const std::string_view all = text.substr(0, text.find('\0'));
  const size_t end = all.size();
  size_t piece = 0;
  bool seen_dot = false;
  for (size_t i = 0; i <= end; ++i) {
    const char c = i < end ? all[i] : '\0';
    if (c != ':' && c != '/' && c != '.' && c != '\0') continue;
    const int16_t value = Number16(all.substr(piece, i - piece));
    if (c == ':') {
      a.zone = value;
    } else if (c == '/') {
      a.net = value;
    } else if (c == '.') {
      a.node = value;
      seen_dot = true;
    } else if (seen_dot) {
      a.point = value;
    } else {
      a.node = value;
    }
    piece = i + 1;
  }
  return a;
}

namespace {

// The number at `text[i]` on: digits only, from `min` to kFidoNumberMax;
// `i` moves past it.
std::optional<int16_t> Part(std::string_view text, size_t& i, int32_t min) {
  int32_t n = 0;
  const size_t start = i;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    n = n * 10 + (text[i] - '0');
    if (n > kFidoNumberMax) return std::nullopt;
    ++i;
  }
  if (i == start || n < min) return std::nullopt;
  return static_cast<int16_t>(n);
}

}  // namespace

std::optional<FidoAddress> ParseFidoAddress(std::string_view text, const FidoAddress& defaults) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return std::nullopt;
  text = text.substr(first, text.find_last_not_of(' ') - first + 1);
  FidoAddress a = defaults;
  a.point = 0;
  size_t i = 0;
  const size_t colon = text.find(':');
  if (colon != std::string_view::npos) {
    const std::optional<int16_t> zone = Part(text, i, 1);
    if (!zone || i != colon) return std::nullopt;
    a.zone = *zone;
    ++i;
  }
  const size_t slash = text.find('/', i);
  if (slash != std::string_view::npos) {
    const std::optional<int16_t> net = Part(text, i, 1);
    if (!net || i != slash) return std::nullopt;
    a.net = *net;
    ++i;
  }
  const std::optional<int16_t> node = Part(text, i, 0);
  if (!node) return std::nullopt;
  a.node = *node;
  if (i < text.size() && text[i] == '.') {
    ++i;
    const std::optional<int16_t> point = Part(text, i, 0);
    if (!point) return std::nullopt;
    a.point = *point;
  }
  if (i != text.size()) return std::nullopt;
  return a;
}

}  // namespace zantor
