// DOS file name rules shared by every platform: case-insensitive path
// resolution over a directory listing, and the "*.MSG" scan's filter and
// order. The platforms supply the file system through two callbacks, so the
// real one and the in-memory one cannot drift apart.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace zantor {

// True when the name exists as written (a symbolic link counts, followed or
// not).
using NameExists = std::function<bool(const std::string& path)>;
// The entry names of a directory ("." and ".." may be left out or not);
// false when the directory cannot be read.
using ListNames = std::function<bool(const std::string& dir, std::vector<std::string>& names)>;
// The first entry of `dir` equal to `name` but for letter case, in byte
// order; nullopt when there is none or the directory cannot be read.
using FindVariant =
    std::function<std::optional<std::string>(const std::string& dir, const std::string& name)>;

// FindVariant over a full listing of the directory.
FindVariant VariantFromListing(ListNames list);
// The first of `names` equal to `name` but for letter case, in byte order.
std::optional<std::string> FirstCaseVariant(const std::vector<std::string>& names,
                                            const std::string& name);

// "\" to "/", then each component that does not exist as written replaced
// by the first case-insensitive match in byte order; from the first
// component that matches nothing on, the rest stays as written. A relative
// path stays relative (listed from ".").
std::string ResolveDosPath(const std::string& path, const NameExists& exists,
                           const FindVariant& variant);

// ASCII letters compared without case; other bytes compared as they are.
bool EqualNoCase(std::string_view a, std::string_view b);

// A name the "*.MSG" scan takes: longer than ".MSG", ending in ".MSG" in
// any case, not a dot-file.
bool IsMsgName(std::string_view name);

// The decimal number at the start of a message file name ("12.MSG" is 12),
// 0 without a leading digit, 0xFFFFFFFF for numbers beyond 32 bits.
uint32_t MessageNumber(std::string_view name);

// Ascending message number, then byte order of the names.
void SortByMessageNumber(std::vector<DirEntry>& entries);

// dir + "/" + name, without doubling a trailing "/".
std::string JoinPath(const std::string& dir, const std::string& name);

}  // namespace zantor
