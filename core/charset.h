// Character sets on both sides of the gateway. WWIV keeps its text in one
// set (CP437 as a rule, CHARSET: in FIDO.NET); a FidoNet message names its
// set in a CHRS control line ("\x01CHRS: CP437 2", FTS-5003) or, in older
// software, a CODEPAGE line ("\x01CODEPAGE: 437"), and a message with
// neither is taken to be in the set FCHARSET: names.
//
// Each set known here has the identifier a CHRS line gives it, its level
// (1: 7-bit national sets, 2: 8-bit sets, 4: UTF-8) and the name the C
// library's iconv knows it by:
//
//   CHRS      level  iconv         CHRS      level  iconv
//   CP437       2    CP437         LATIN-1     2    ISO-8859-1
//   CP850       2    CP850         LATIN-2     2    ISO-8859-2
//   CP852       2    CP852         LATIN-5     2    ISO-8859-9
//   CP866       2    CP866         LATIN-9     2    ISO-8859-15
//   CP125x      2    CP125x        CP10000     2    MACINTOSH
//   UTF-8       4    UTF-8         ASCII       1    ASCII
//   GERMAN, SWEDISH, FRENCH, ...  1 ISO646-DE, ISO646-SE, ISO646-FR, ...
//
// Older names are read as the set they stood for (IBMPC as CP437, +7_FIDO
// as CP866, MAC as CP10000), and iconv's own names (ISO-8859-1, ...) are
// accepted too; a message is always written with the CHRS identifier.
//
// Text is converted with iconv. A character the target set cannot show, and
// a byte that is no character of the source set (a broken UTF-8 sequence),
// each become one question mark: '?' is the same byte in every set here.
#pragma once

#include <iconv.h>

#include <string>
#include <string_view>

namespace zantor {

struct Charset {
  const char* chrs;   // the identifier a CHRS line carries
  int level;          // the level a CHRS line carries
  const char* iconv;  // the name iconv knows it by
  bool ascii_based;   // bytes 0 to 127 are ASCII (all but the 7-bit national sets)
};

// The set WWIV and FidoNet's older software use when nothing is said.
const Charset& DefaultCharset();  // CP437

// The set named `name` in any letter case (a CHRS identifier, an older name
// or iconv's name), or nullptr when none is known by it.
const Charset* FindCharset(std::string_view name);

// The set a CHRS line's value names ("CP437 2": the identifier, then the
// level, which is not needed to find it), or nullptr.
const Charset* CharsetOfChrs(std::string_view value);

// The set a CODEPAGE line's value names ("437" is CP437), or nullptr.
const Charset* CharsetOfCodepage(std::string_view value);

// "\x01CHRS: <identifier> <level>\r\n"
std::string ChrsLine(const Charset& set);

// Converts text from one set to another, keeping iconv's two descriptors
// open for every text it converts. Bytes below 32 (WWIV's colour codes and
// control-line marks, CR, LF, the 0x01 of FidoNet control lines) are the
// same in every set and come through unchanged.
class CharsetConverter {
 public:
  // Throws FatalError ("Can't convert text from %s to %s\n") when iconv
  // cannot convert between the two.
  CharsetConverter(const Charset& from, const Charset& to);
  ~CharsetConverter();
  CharsetConverter(const CharsetConverter&) = delete;
  CharsetConverter& operator=(const CharsetConverter&) = delete;

  const Charset& from() const { return from_; }
  const Charset& to() const { return to_; }

  // Appends `text`, converted, to `out`.
  void Convert(std::string_view text, std::string& out);
  std::string Convert(std::string_view text);

 private:
  void Decode(std::string_view text);
  void Encode(std::string& out);

  const Charset& from_;
  const Charset& to_;
  bool same_;
  iconv_t decode_;           // from_ to UTF-32LE
  iconv_t encode_;           // UTF-32LE to to_
  std::string code_points_;  // the text between the two steps, UTF-32LE
};

// `text` from one set into another, with a converter made for it.
std::string ConvertText(std::string_view text, const Charset& from, const Charset& to);

}  // namespace zantor
