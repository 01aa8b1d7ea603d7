/*
 * Resolves DOS-style paths against a case-sensitive tree and filters and orders message files by
 * number. ResolveDosPath tries the cheapest answer first: the whole path, then its last component,
 * then a walk from the left. It sees the disk through its two callbacks alone; VariantFromListing
 * builds one of them from a directory lister and FirstCaseVariant. No state is kept between calls.
 */
#include "platform/dos_names.h"

#include <algorithm>
#include <optional>

namespace zantor {

namespace {

char LowerAscii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Empty parts are kept, so joining with "/" restores the text: "a//b/" gives "a", "", "b", "".
std::vector<std::string> SplitComponents(std::string_view body) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t slash = body.find('/', start);
    if (slash == std::string_view::npos) {
      parts.emplace_back(body.substr(start));
      return parts;
    }
    parts.emplace_back(body.substr(start, slash - start));
    start = slash + 1;
  }
}

// The directory to list for the components resolved so far ("/home/" lists
// "/home", "" lists ".").
std::string ListingDir(const std::string& prefix) {
  if (prefix.empty()) return ".";
  // The size test keeps the root "/" from being cut to an empty name.
  if (prefix.size() > 1 && prefix.back() == '/') return prefix.substr(0, prefix.size() - 1);
  return prefix;
}

bool IsPlainComponent(const std::string& comp) {
  return !comp.empty() && comp != "." && comp != "..";
}

}  // namespace

std::optional<std::string> FirstCaseVariant(const std::vector<std::string>& names,
                                            const std::string& name) {
  std::optional<std::string> best;
  for (const std::string& entry : names) {
    // Keeping the smallest match makes the result independent of listing order: "README" wins over
    // "readme".
    if (EqualNoCase(entry, name) && (!best || entry < *best)) best = entry;
  }
  return best;
}

FindVariant VariantFromListing(ListNames list) {
  return [list = std::move(list)](const std::string& dir,
                                  const std::string& name) -> std::optional<std::string> {
    std::vector<std::string> names;
    if (!list(dir, names)) return std::nullopt;
    return FirstCaseVariant(names, name);
  };
}

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

std::string ResolveDosPath(const std::string& path, const NameExists& exists,
                           const FindVariant& variant) {
  std::string p = path;
  std::replace(p.begin(), p.end(), '\\', '/');
  if (p.empty() || exists(p)) return p;

  // The common case, a new file in a directory named as it is on disk:
  // only the last component needs a look-up.
  const size_t slash = p.rfind('/');
  // "/name" is left to the walk below, since its parent would be cut to an empty string here.
  if (slash != std::string::npos && slash > 0) {
    const std::string parent = p.substr(0, slash);
    const std::string base = p.substr(slash + 1);
    if (IsPlainComponent(base) && exists(parent)) {
      std::optional<std::string> match = variant(parent, base);
      return match ? parent + "/" + *match : p;
    }
  }

  const bool absolute = p[0] == '/';
  std::vector<std::string> parts = SplitComponents(std::string_view(p).substr(absolute ? 1 : 0));
  std::string out = absolute ? "/" : "";
  bool as_written = false;  // a component matched nothing: keep the rest
  for (size_t i = 0; i < parts.size(); ++i) {
    std::string comp = parts[i];
    // With only "/home" on disk, "/Home/New/x" becomes "/home/New/x": "Home" is matched, "New" is
    // not, and "x" is then copied without a look-up.
    if (!as_written && IsPlainComponent(comp) && !exists(out + comp)) {
      std::optional<std::string> match = variant(ListingDir(out), comp);
      if (match) {
        comp = *match;
      } else {
        as_written = true;
      }
    }
    out += comp;
    if (i + 1 < parts.size()) out += '/';
  }
  return out;
}

bool IsMsgName(std::string_view name) {
  // The length test comes first, as name[0] and the subtraction depend on it.
  return name.size() > 4 && name[0] != '.' && EqualNoCase(name.substr(name.size() - 4), ".MSG");
}

uint32_t MessageNumber(std::string_view name) {
  constexpr uint32_t kMax = 0xFFFFFFFFu;
  uint32_t n = 0;
  for (char c : name) {
    if (c < '0' || c > '9') break;
    uint32_t digit = static_cast<uint32_t>(c - '0');
    // Tested before multiplying, so n cannot wrap: after 429496729 a digit 5 still fits, a 6
    // returns kMax.
    if (n > (kMax - digit) / 10) return kMax;
    n = n * 10 + digit;
  }
  return n;
}

void SortByMessageNumber(std::vector<DirEntry>& entries) {
  std::sort(entries.begin(), entries.end(), [](const DirEntry& a, const DirEntry& b) {
    uint32_t na = MessageNumber(a.name), nb = MessageNumber(b.name);
    if (na != nb) return na < nb;
    // "01.MSG" and "1.MSG" share a number; the name decides, since std::sort keeps no order among
    // equals.
    return a.name < b.name;
  });
}

std::string JoinPath(const std::string& dir, const std::string& name) {
  // An empty dir must not add "/", which would make a relative name absolute.
  if (dir.empty()) return name;
  if (dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

}  // namespace zantor
