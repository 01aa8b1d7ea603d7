// A netmail addressee into a WWIV address. A FidoNet user reaches a WWIV
// user by a plain name (delivered to the local WWIV system), by "N<node>
// U<user>", or by "N<node> <name>" for a named user on another WWIV node.
#include "import/recipient.h"

#include <string_view>

#include "config/alias.h"
#include "core/run_state.h"
#include "formats/net_header.h"
#include "formats/text.h"

namespace zantor {

namespace {

// Mail whose addressee travels as the first item of the text.
int16_t AddressByName(NetHeader& header, const std::string& name, int16_t node) {
  header.length += static_cast<int32_t>(name.size()) + 1;
  header.main_type = kMainEmailName;
  header.list_length = 0;
  header.to_system = node;
  return 1;
}

}  // namespace

int16_t ParseName(const Area& area, std::string& name, NetHeader& header) {
  UpperInPlace(name);
  if (const AliasEntry* alias = FindAlias(*area.aliases, name)) {
    name = alias->replacement;
    UpperInPlace(name);
  }
  const std::string_view text(name);
  const int16_t node = !text.empty() && text[0] == 'N' ? Number16(text.substr(1)) : int16_t{0};
  const size_t blank = text.find(' ');
  if (blank == std::string_view::npos || node <= 0)
    return AddressByName(header, name, area.local_node);

  const bool has_user = blank + 1 < text.size() && text[blank + 1] == 'U';
  const int16_t user = has_user ? Number16(text.substr(blank + 2)) : int16_t{0};
  if (user != 0) {
    header.main_type = kMainEmail;
    header.list_length = 0;
    header.to_system = node;
    header.to_user = user;
    return 2;
  }
  // "N<node> <name>": the named user on the node the text names.
  name.erase(0, blank + 1);
  return AddressByName(header, name, node);
}

}  // namespace zantor
