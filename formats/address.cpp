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

}  // namespace zantor
