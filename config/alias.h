// The alias table: IN_ALIAS: lines (import pass) map FidoNet addressees,
// OUT_ALIAS: lines (export pass) map WWIV senders "N%d U%d" to names.
#pragma once

#include <string>

namespace zantor {

struct RunState;

struct AliasEntry {
  std::string name;         // upper case, at most 36 characters
  std::string replacement;  // as written, at most 36 (35 for OUT_ALIAS:)
};

// Applies an alias line of the running pass. `line` is the line as read,
// `upper` its upper-case copy, both with their newline if they had one.
// Throws FatalError on a line without "=".
void ApplyAlias(RunState& rs, const std::string& line, const std::string& upper);

// The first entry whose name equals `text` byte for byte, or nullptr.
const AliasEntry* FindAlias(const RunState& rs, const std::string& text);

}  // namespace zantor
