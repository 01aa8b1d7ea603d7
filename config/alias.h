// The alias table: IN_ALIAS: lines (import pass) map FidoNet addressees,
// OUT_ALIAS: lines (export pass) map WWIV senders "N%d U%d" to names.
//
//   IN_ALIAS: name=replacement     name from position 10
//   OUT_ALIAS: name=replacement    name from position 11
//
// The name is taken from the upper-case copy of the line up to the first
// "=", the replacement from the line as read, without its newline; nothing
// is trimmed. A new name is appended, a known one changes its replacement in
// place, and an empty replacement for a known name deletes its entry.
#pragma once

#include <string>

#include "core/area.h"
#include "core/run_state.h"

namespace zantor {

inline constexpr size_t kAliasNameMax = 36;
inline constexpr size_t kAliasReplacementMax = 36;
// An OUT_ALIAS: replacement becomes a stored message's 36-byte sender field.
inline constexpr size_t kOutAliasReplacementMax = 35;

// Applies an alias line of `pass`, line `number` of FIDO.NET, to `table`.
// `line` is the line as read,
// `upper` its upper-case copy, both with their newline if they had one.
// Throws FatalError on a line without "="; returns false, changing nothing,
// for a line the walk must treat as an error line (no blank after the
// keyword's colon, a name or replacement too long for its field), and then
// says why in `*why` when given.
bool ApplyAlias(AliasTable& table, Pass pass, int number, const std::string& line,
                const std::string& upper, std::string* why = nullptr);

// The first entry whose name equals `text` byte for byte, or nullptr.
const AliasEntry* FindAlias(const AliasTable& table, const std::string& text);

}  // namespace zantor
