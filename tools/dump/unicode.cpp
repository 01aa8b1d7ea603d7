// The texts of messages in a --json document, from the bytes of their
// character set into Unicode: a stored message's by its CHRS (or older
// CHARSET, CODEPAGE) line, else the set given for texts that name none;
// a packet's messages, which name none, by that set. The decoders keep
// every text as bytes (dump.h), which the readable listing shows as they
// are; only the JSON is decoded, once the document is whole.
#include <string>

#include "core/charset.h"
#include "tools/dump/dump.h"

namespace zantor::dump {

namespace {

// The set a stored message's control lines ("CHRS: CP437 2", as the
// document holds them) name, or none.
const Charset* NamedSet(const Json& control_lines) {
  for (const Json& line : control_lines) {
    const std::string text = FromLatin1(line.get<std::string>());
    for (const char* key : {"CHRS: ", "CHARSET: "}) {
      if (text.rfind(key, 0) == 0) {
        if (const Charset* set = CharsetOfChrs(text.substr(std::string(key).size()))) return set;
      }
    }
    if (text.rfind("CODEPAGE: ", 0) == 0) {
      if (const Charset* set = CharsetOfCodepage(text.substr(10))) return set;
    }
  }
  return nullptr;
}

void Decode(Json& value, CharsetConverter& to_unicode) {
  if (value.is_string()) value = to_unicode.Convert(FromLatin1(value.get<std::string>()));
}

void DecodeKeys(Json& object, std::initializer_list<const char*> keys,
                CharsetConverter& to_unicode) {
  for (const char* key : keys) {
    if (object.contains(key)) Decode(object[key], to_unicode);
  }
}

}  // namespace

void DecodeTexts(Json& doc, const Charset& fallback) {
  if (doc["kind"] == "msg") {
    const Charset* named = doc.contains("control_lines") ? NamedSet(doc["control_lines"]) : nullptr;
    const Charset& set = named ? *named : fallback;
    CharsetConverter to_unicode(set, *FindCharset("UTF-8"));
    doc["charset"] = set.chrs;
    DecodeKeys(doc["header"], {"fromUserName", "toUserName", "subject", "DateTime"}, to_unicode);
    if (doc.contains("text")) Decode(doc["text"], to_unicode);
    if (doc.contains("control_lines")) {
      for (Json& line : doc["control_lines"]) Decode(line, to_unicode);
    }
  } else if (doc["kind"] == "packet" && doc.contains("messages")) {
    CharsetConverter to_unicode(fallback, *FindCharset("UTF-8"));
    doc["charset"] = fallback.chrs;
    for (Json& m : doc["messages"]) {
      DecodeKeys(m, {"sub_name", "addressee", "title", "sender", "date", "body"}, to_unicode);
    }
  }
}

}  // namespace zantor::dump
