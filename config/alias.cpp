/*
 * Parses one alias line into the run's alias list and looks names up in that list. ApplyAlias
 * finds the name in the upper-case copy and cuts the replacement from the original at the same
 * offset, so both strings must match in length. It changes the list only after every check has
 * passed.
 */
#include "config/alias.h"

#include <algorithm>

#include "core/error.h"
#include "core/run_state.h"
#include "formats/text.h"

namespace zantor {

namespace {

std::string WithoutNewline(const std::string& text) {
  if (!text.empty() && text.back() == '\n') return text.substr(0, text.size() - 1);
  return text;
}

}  // namespace

bool ApplyAlias(RunState& rs, const std::string& line, const std::string& upper, std::string* why) {
  const bool out = rs.pass == Pass::kExport;
  const size_t start = out ? 11 : 10;
  // Searching from the blank's position means an "=" standing there fails the blank test below, so
  // `equals - start` cannot wrap. In "IN_ALIAS: BOB=Al", equals is 13 and the name is the 3
  // characters from 10.
  const size_t equals = upper.find('=', start - 1);
  if (equals == std::string::npos) {
    throw AliasWithoutEquals(rs.line_number, upper);
  }
  // The name is expected right after "IN_ALIAS: " or "OUT_ALIAS: ".
  auto reject = [why](std::string reason) {
    if (why) *why = std::move(reason);
    return false;
  };
  if (upper[start - 1] != ' ') {
    return reject("the alias name must follow one blank after the colon");
  }
  const std::string name = upper.substr(start, equals - start);
  const std::string replacement = WithoutNewline(line.substr(equals + 1));
  const size_t replacement_max = out ? kOutAliasReplacementMax : kAliasReplacementMax;
  if (name.size() > kAliasNameMax) {
    return reject(Sprintf("the alias name is %zu characters long, more than %zu", name.size(),
                          kAliasNameMax));
  }
  if (replacement.size() > replacement_max) {
    return reject(Sprintf("the replacement is %zu characters long, more than %zu",
                          replacement.size(), replacement_max));
  }

  auto found = std::find_if(rs.aliases.begin(), rs.aliases.end(),
                            [&](const AliasEntry& e) { return e.name == name; });
  // An unknown name is added even with an empty replacement; repeating that line then erases it.
  if (found == rs.aliases.end()) {
    rs.aliases.push_back(AliasEntry{name, replacement});
  } else if (!replacement.empty()) {
    found->replacement = replacement;
  } else {
    rs.aliases.erase(found);
  }
  return true;
}

// The pointer refers into rs.aliases, so a later ApplyAlias that adds or erases an entry can
// invalidate it.
const AliasEntry* FindAlias(const RunState& rs, const std::string& text) {
  for (const AliasEntry& e : rs.aliases) {
    if (e.name == text) return &e;
  }
  return nullptr;
}

}  // namespace zantor
