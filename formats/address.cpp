// The address parser walks the text once: each separator closes the piece
// before it and decides which field that piece is; the end of the text
// closes the last piece, which is the point after a '.' and the node
// otherwise.
#include "formats/address.h"

#include <string_view>

#include "driver/run_state.h"
#include "formats/text.h"

namespace zantor {

void Faddress(RunState& rs, std::string& text) {
  rs.Zone = rs.FidoZone;
  rs.FNet = rs.FidoNet;
  rs.FNode = rs.FidoNode;
  rs.Point = 0;
  size_t end = text.find('\0');
  if (end == std::string::npos) end = text.size();
  const std::string_view all(text.data(), end);
  size_t first_cut = end;
  size_t piece = 0;
  bool seen_dot = false;
  for (size_t i = 0; i <= end; ++i) {
    const char c = i < end ? all[i] : '\0';
    if (c != ':' && c != '/' && c != '.' && c != '\0') continue;
    const int16_t value = Number16(all.substr(piece, i - piece));
    if (c == ':') {
      rs.Zone = value;
    } else if (c == '/') {
      rs.FNet = value;
    } else if (c == '.') {
      rs.FNode = value;
      seen_dot = true;
    } else if (seen_dot) {
      rs.Point = value;
    } else {
      rs.FNode = value;
    }
    if (i < first_cut) first_cut = i;
    piece = i + 1;
  }
  text.resize(first_cut);
}

}  // namespace zantor
