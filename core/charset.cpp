#include "core/charset.h"

#include <cerrno>
#include <cstring>

#include "core/error.h"
#include "formats/text.h"

namespace zantor {

namespace {

constexpr Charset kSets[] = {
    {"CP437", 2, "CP437", true},         {"CP850", 2, "CP850", true},
    {"CP852", 2, "CP852", true},         {"CP857", 2, "CP857", true},
    {"CP860", 2, "CP860", true},         {"CP862", 2, "CP862", true},
    {"CP863", 2, "CP863", true},         {"CP865", 2, "CP865", true},
    {"CP866", 2, "CP866", true},         {"CP1250", 2, "CP1250", true},
    {"CP1251", 2, "CP1251", true},       {"CP1252", 2, "CP1252", true},
    {"CP10000", 2, "MACINTOSH", true},   {"LATIN-1", 2, "ISO-8859-1", true},
    {"LATIN-2", 2, "ISO-8859-2", true},  {"LATIN-5", 2, "ISO-8859-9", true},
    {"LATIN-9", 2, "ISO-8859-15", true}, {"KOI8-R", 2, "KOI8-R", true},
    {"UTF-8", 4, "UTF-8", true},         {"ASCII", 1, "ASCII", true},
    {"CANADIAN", 1, "ISO646-CA", false}, {"DANISH", 1, "ISO646-DK", false},
    {"FINNISH", 1, "ISO646-FI", false},  {"FRENCH", 1, "ISO646-FR", false},
    {"GERMAN", 1, "ISO646-DE", false},   {"ITALIAN", 1, "ISO646-IT", false},
    {"NORWEG", 1, "ISO646-NO", false},   {"PORTU", 1, "ISO646-PT", false},
    {"SPANISH", 1, "ISO646-ES", false},  {"SWEDISH", 1, "ISO646-SE", false},
    {"UK", 1, "ISO646-GB", false},
};

// Names older software wrote, and the set each stood for.
struct OldName {
  const char* name;
  const char* chrs;
};
constexpr OldName kOldNames[] = {
    {"IBMPC", "CP437"},
    {"+7_FIDO", "CP866"},
    {"MAC", "CP10000"},
};

// iconv_open's failure value, (iconv_t)-1.
const iconv_t kNoDescriptor = reinterpret_cast<iconv_t>(-1);  // NOLINT(performance-no-int-to-ptr)
constexpr size_t kIconvFailed = static_cast<size_t>(-1);
// One code point of the text between the two steps: UTF-32, little-endian.
constexpr size_t kUnit = 4;
constexpr char kQuestionMark[kUnit] = {'?', 0, 0, 0};

bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && UpperAscii(a) == UpperAscii(b);
}

const Charset* FindByChrs(std::string_view name) {
  for (const Charset& set : kSets) {
    if (SameName(name, set.chrs)) return &set;
  }
  return nullptr;
}

std::string_view FirstWord(std::string_view value) {
  const size_t start = value.find_first_not_of(" \t");
  if (start == std::string_view::npos) return {};
  value.remove_prefix(start);
  return value.substr(0, value.find_first_of(" \t\r\n"));
}

bool IsAscii(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// Room for `more` bytes after `used` in `buffer`.
void MakeRoom(std::string& buffer, size_t used, size_t more) {
  if (buffer.size() - used < more) buffer.resize(used + more + buffer.size() / 2);
}

}  // namespace

const Charset& DefaultCharset() {
  return kSets[0];
}

const Charset* FindCharset(std::string_view name) {
  if (const Charset* set = FindByChrs(name)) return set;
  for (const OldName& old : kOldNames) {
    if (SameName(name, old.name)) return FindByChrs(old.chrs);
  }
  for (const Charset& set : kSets) {
    if (SameName(name, set.iconv)) return &set;
  }
  return nullptr;
}

const Charset* CharsetOfChrs(std::string_view value) {
  const std::string_view name = FirstWord(value);
  return name.empty() ? nullptr : FindCharset(name);
}

const Charset* CharsetOfCodepage(std::string_view value) {
  const std::string_view number = FirstWord(value);
  if (number.empty() || number.find_first_not_of("0123456789") != std::string_view::npos) {
    return nullptr;
  }
  return FindByChrs("CP" + std::string(number));
}

std::string ChrsLine(const Charset& set) {
  return Sprintf("%cCHRS: %s %d%c%c", 1, set.chrs, set.level, 13, 10);
}

CharsetConverter::CharsetConverter(const Charset& from, const Charset& to)
    : from_(from), to_(to), same_(&from == &to), decode_(kNoDescriptor), encode_(kNoDescriptor) {
  if (same_) return;
  decode_ = iconv_open("UTF-32LE", from.iconv);
  encode_ = iconv_open(to.iconv, "UTF-32LE");
  if (decode_ == kNoDescriptor || encode_ == kNoDescriptor) {
    // The destructor does not run for a constructor that throws.
    if (decode_ != kNoDescriptor) iconv_close(decode_);
    if (encode_ != kNoDescriptor) iconv_close(encode_);
    throw CantConvert(from.iconv, to.iconv);
  }
}

CharsetConverter::~CharsetConverter() {
  if (decode_ != kNoDescriptor) iconv_close(decode_);
  if (encode_ != kNoDescriptor) iconv_close(encode_);
}

void CharsetConverter::Convert(std::string_view text, std::string& out) {
  // Plain ASCII reads the same in every ASCII-based set.
  if (same_ || (from_.ascii_based && to_.ascii_based && IsAscii(text))) {
    out.append(text);
    return;
  }
  Decode(text);
  Encode(out);
}

std::string CharsetConverter::Convert(std::string_view text) {
  std::string out;
  Convert(text, out);
  return out;
}

// The text as code points; a byte that starts no character of the source
// set (an invalid or cut-off sequence) becomes a question mark.
void CharsetConverter::Decode(std::string_view text) {
  iconv(decode_, nullptr, nullptr, nullptr, nullptr);
  // Every byte of the text gives at most one code point.
  code_points_.resize(text.size() * kUnit);
  char* in = const_cast<char*>(text.data());
  size_t in_left = text.size();
  char* out = code_points_.data();
  size_t out_left = code_points_.size();
  while (in_left > 0 && iconv(decode_, &in, &in_left, &out, &out_left) == kIconvFailed) {
    if (errno == E2BIG) break;  // cannot happen: the room is enough
    std::memcpy(out, kQuestionMark, kUnit);
    out += kUnit;
    out_left -= kUnit;
    ++in;
    --in_left;
  }
  code_points_.resize(code_points_.size() - out_left);
}

// The code points in the target set; one it cannot show becomes a question
// mark.
void CharsetConverter::Encode(std::string& result) {
  iconv(encode_, nullptr, nullptr, nullptr, nullptr);
  size_t used = result.size();
  // UTF-8 takes at most four bytes for a code point, the other sets one.
  MakeRoom(result, used, code_points_.size() + kUnit);
  char* in = code_points_.data();
  size_t in_left = code_points_.size();
  while (in_left > 0) {
    char* out = result.data() + used;
    size_t out_left = result.size() - used;
    const size_t done = iconv(encode_, &in, &in_left, &out, &out_left);
    const int why = errno;
    used = result.size() - out_left;
    if (done != kIconvFailed) break;
    if (why == E2BIG) {
      MakeRoom(result, used, kUnit * 4);
      continue;
    }
    MakeRoom(result, used, 1);
    result[used++] = '?';
    const size_t skipped = in_left < kUnit ? in_left : kUnit;
    in += skipped;
    in_left -= skipped;
  }
  // A set with shift states returns to its first state at the end.
  MakeRoom(result, used, kUnit * 4);
  char* out = result.data() + used;
  size_t out_left = result.size() - used;
  iconv(encode_, nullptr, nullptr, &out, &out_left);
  result.resize(result.size() - out_left);
}

std::string ConvertText(std::string_view text, const Charset& from, const Charset& to) {
  CharsetConverter converter(from, to);
  return converter.Convert(text);
}

}  // namespace zantor
