#include "formats/bundle.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <string>
#include <unordered_set>

#include "formats/text.h"

namespace zantor {

namespace {

constexpr size_t kShownNameWidth = 64;
constexpr std::string_view kDays[] = {"mo", "tu", "we", "th", "fr", "sa", "su"};
constexpr std::string_view kPacketSuffix = ".pkt";

char LowerAscii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}
bool IsLetter(char c) {
  return LowerAscii(c) >= 'a' && LowerAscii(c) <= 'z';
}
bool IsHex(char c) {
  return IsDigit(c) || (LowerAscii(c) >= 'a' && LowerAscii(c) <= 'f');
}

bool EndsWithIgnoringCase(std::string_view text, std::string_view lower_suffix) {
  if (text.size() < lower_suffix.size()) return false;
  const std::string_view tail = text.substr(text.size() - lower_suffix.size());
  for (size_t i = 0; i < tail.size(); ++i) {
    if (LowerAscii(tail[i]) != lower_suffix[i]) return false;
  }
  return true;
}

// A packet's name as packers store it: letters, digits, '_', '-' and '.',
// not beginning with '.', ending in ".pkt". Anything else (a directory, a
// path, "..", a control character) is no packet of a bundle.
bool IsMemberPacketName(std::string_view name) {
  if (name.size() <= kPacketSuffix.size() || name.front() == '.') return false;
  for (const char c : name) {
    if (!IsDigit(c) && !IsLetter(c) && c != '_' && c != '-' && c != '.') return false;
  }
  return EndsWithIgnoringCase(name, kPacketSuffix);
}

bool IsPath(std::string_view name) {
  return name.find_first_of("/\\") != std::string_view::npos || name == "..";
}

// A name or a library's message fit for one line of the listing.
std::string OneLine(std::string_view text) {
  std::string shown;
  for (const char c : text.substr(0, kShownNameWidth)) {
    shown += c >= ' ' && c <= '~' ? c : '?';
  }
  if (text.size() > kShownNameWidth) shown += "...";
  return shown;
}

std::string LibraryReason(archive* a) {
  const char* text = archive_error_string(a);
  return OneLine(text != nullptr ? text : "no reason given");
}

struct ArchiveFree {
  void operator()(archive* a) const { archive_read_free(a); }
};
using ArchivePtr = std::unique_ptr<archive, ArchiveFree>;

// ZIP alone, the form today's mailers and tossers pack bundles in, and
// read through its central directory only: the directory, at the end,
// names every member, so a bundle cut short is never taken for a whole
// one. Read as a stream (as ZIP without its directory, LHA, RAR 4 or tar
// are) an archive cut just after a member ends cleanly, and the packets
// past the cut would be lost with the bundle. Not all formats: 7z's reader
// takes sizes from its headers and allocates them before it reads a byte
// of data (a 500-byte 7z asks for terabytes), mtree reads the files it
// names from the disk, and "raw" and "empty" take any bytes as an archive.
// No filters either: a bundle is never a compressed stream, and libarchive
// runs outside programs (lrzip, lzop, grzip) for some of them.
ArchivePtr OpenReader() {
  ArchivePtr a(archive_read_new());
  if (a && archive_read_support_format_zip_seekable(a.get()) != ARCHIVE_OK) {
    a.reset();
  }
  return a;
}

// Bytes that begin as a ZIP member but that the reader does not take
// (their central directory is missing) are a ZIP cut short, not some
// other file.
bool BeginsLikeZip(std::string_view bytes) {
  return bytes.starts_with("PK\x03\x04");
}

// Members stored or deflated, as every ZIP packer writes them by default.
// The reader's other methods (bzip2, LZMA, XZ, PPMd) set up their decoders
// from sizes in the member's header: an LZMA member of a few hundred bytes
// has the decoder allocate gigabytes before a byte of it is read.
constexpr std::string_view kStored = "uncompressed";
constexpr std::string_view kDeflated = "deflation";

// The method the ZIP reader names, after a header is read, in the form
// "ZIP 2.0 (deflation)"; empty when the name is in no such form.
std::string MethodOf(const char* format_name) {
  const std::string_view name = format_name != nullptr ? format_name : "";
  const size_t open = name.rfind('(');
  if (!name.starts_with("ZIP ") || open == std::string_view::npos || !name.ends_with(')')) {
    return {};
  }
  return std::string(name.substr(open + 1, name.size() - open - 2));
}

class Unpacker {
 public:
  Unpacker(std::string_view bytes, const BundleLimits& limits)
      : bytes_(bytes), limits_(limits), budget_(limits.ratio * bytes.size()) {}

  // Empty when every member came out a packet.
  std::string Run(std::vector<BundleMember>& packets) {
    reader_ = OpenReader();
    if (!reader_) return "libarchive could not be set up";
    // An empty bundle is given a pointer of its own: the library wants one.
    const char* data = bytes_.empty() ? "" : bytes_.data();
    if (archive_read_open_memory(reader_.get(), data, bytes_.size()) != ARCHIVE_OK) {
      return Unreadable();
    }
    for (;;) {
      archive_entry* entry = nullptr;
      const int r = archive_read_next_header(reader_.get(), &entry);
      if (r == ARCHIVE_EOF) break;
      // A warning (a name in a character set the locale lacks) leaves the
      // entry good.
      if (r != ARCHIVE_OK && r != ARCHIVE_WARN) return Unreadable();
      std::string refusal = TakeMember(entry, packets);
      if (!refusal.empty()) return refusal;
    }
    if (packets.empty()) return "holds no packets";
    return {};
  }

 private:
  std::string Unreadable() {
    // A ZIP of no members is its end record alone, which the reader does
    // not take for an archive.
    if (bytes_.starts_with("PK\x05\x06")) return "holds no packets";
    const bool read_any = archive_format(reader_.get()) != 0;
    if (read_any || BeginsLikeZip(bytes_)) {
      return "an archive cut short or damaged (" + LibraryReason(reader_.get()) + ")";
    }
    return "not a ZIP archive of packets (" + LibraryReason(reader_.get()) + ")";
  }

  static const char* NameOf(archive_entry* entry) {
    const char* name = archive_entry_pathname(entry);
    return name != nullptr ? name : archive_entry_pathname_utf8(entry);
  }

  std::string TakeMember(archive_entry* entry, std::vector<BundleMember>& packets) {
    const char* raw_name = NameOf(entry);
    if (raw_name == nullptr) return "holds a member whose name does not read";
    const std::string_view name(raw_name);
    const std::string shown = OneLine(name);
    if (IsPath(name)) return "holds " + shown + ", a path: a bundle holds packets alone";
    if (archive_entry_filetype(entry) != AE_IFREG || !IsMemberPacketName(name)) {
      return "holds " + shown + ", which is not a packet";
    }
    if (archive_entry_is_encrypted(entry) != 0) return "holds " + shown + " encrypted";
    const std::string method = MethodOf(archive_format_name(reader_.get()));
    if (method != kStored && method != kDeflated) {
      return "holds " + shown + " packed by " +
             (method.empty() ? "a method the reader does not name" : OneLine(method)) +
             ": only stored and deflated members are read";
    }
    if (archive_entry_size_is_set(entry) != 0 &&
        static_cast<uint64_t>(archive_entry_size(entry)) > limits_.member_bytes) {
      return Sprintf("holds %s of %lld bytes, past the %s a packet may have", shown.c_str(),
                     static_cast<long long>(archive_entry_size(entry)), LimitText().c_str());
    }
    if (!names_.insert(UpperAscii(name)).second) return "holds " + shown + " twice";
    BundleMember member{std::string(name), {}};
    std::string refusal = ReadData(entry, shown, member.bytes);
    if (refusal.empty()) packets.push_back(std::move(member));
    return refusal;
  }

  // Counts what comes out as it is read, before it is kept: a declared
  // size is only a claim. The blocks are the reader's own, copied once.
  std::string ReadData(archive_entry* entry, const std::string& shown, std::string& out) {
    if (archive_entry_size_is_set(entry) != 0 && archive_entry_size(entry) > 0) {
      out.reserve(std::min(static_cast<uint64_t>(archive_entry_size(entry)), budget_ - unpacked_));
    }
    for (;;) {
      const void* block = nullptr;
      size_t n = 0;
      la_int64_t offset = 0;
      const int r = archive_read_data_block(reader_.get(), &block, &n, &offset);
      if (r == ARCHIVE_EOF) return {};
      // A bad CRC comes as a warning at the member's end.
      if (r != ARCHIVE_OK || offset != static_cast<la_int64_t>(out.size())) {
        return "an archive cut short or damaged at " + shown + " (" +
               (r != ARCHIVE_OK ? LibraryReason(reader_.get()) : "a gap in the member") + ")";
      }
      unpacked_ += n;
      if (out.size() + n > limits_.member_bytes) {
        return "holds " + shown + ", which unpacks past the " + LimitText() + " a packet may have";
      }
      if (unpacked_ > budget_) {
        return Sprintf("unpacks past %llu times its %zu bytes at %s: a bomb",
                       static_cast<unsigned long long>(limits_.ratio), bytes_.size(),
                       shown.c_str());
      }
      out.append(static_cast<const char*>(block), n);
    }
  }

  // "64 MiB", or the bytes of a limit that is no whole MiB.
  std::string LimitText() const {
    const uint64_t mib = uint64_t{1} << 20;
    const unsigned long long n = limits_.member_bytes;
    return n % mib == 0 ? Sprintf("%llu MiB", n / mib) : Sprintf("%llu bytes", n);
  }

  std::string_view bytes_;
  BundleLimits limits_;
  uint64_t budget_;
  uint64_t unpacked_ = 0;
  ArchivePtr reader_;
  std::unordered_set<std::string> names_;
};

}  // namespace

bool IsBundleName(std::string_view name) {
  if (name.size() != 12 || name[8] != '.') return false;
  for (size_t i = 0; i < 8; ++i) {
    if (!IsHex(name[i])) return false;
  }
  const std::string day{LowerAscii(name[9]), LowerAscii(name[10])};
  bool known_day = false;
  for (const std::string_view each : kDays) known_day = known_day || day == each;
  return known_day && (IsDigit(name[11]) || IsLetter(name[11]));
}

Unpacked UnpackBundle(std::string_view bundle_bytes, const BundleLimits& limits) {
  Unpacked out;
  out.refusal = Unpacker(bundle_bytes, limits).Run(out.packets);
  if (!out.refusal.empty()) out.packets.clear();
  return out;
}

}  // namespace zantor
