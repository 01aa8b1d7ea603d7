// The texts of messages in a --json document, from the bytes of their
// character set into Unicode: a stored message's by its CHRS (or older
// CHARSET, CODEPAGE) line, else the set given for texts that name none;
// a WWIV packet's messages, which name none, by that set; a FidoNet
// packet's each by its own CHRS line, else by that set. The decoders keep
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

// The set a FidoNet packet's message names in its control lines
// ({"keyword", "value"} as the document holds them), or none.
const Charset* NamedSetOfKludges(const Json& kludges) {
  for (const Json& k : kludges) {
    const std::string keyword = FromLatin1(k["keyword"].get<std::string>());
    const std::string value = FromLatin1(k["value"].get<std::string>());
    const Charset* set = nullptr;
    if (keyword == "CHRS" || keyword == "CHARSET") set = CharsetOfChrs(value);
    if (keyword == "CODEPAGE") set = CharsetOfCodepage(value);
    if (set) return set;
  }
  return nullptr;
}

void DecodeFidoMessage(Json& m, const Charset& fallback) {
  const Charset* named = NamedSetOfKludges(m["kludges"]);
  const Charset& set = named ? *named : fallback;
  CharsetConverter to_unicode(set, *FindCharset("UTF-8"));
  m["charset"] = set.chrs;
  DecodeKeys(m, {"to", "from", "subject", "date_time", "area", "body"}, to_unicode);
  for (Json& k : m["kludges"]) Decode(k["value"], to_unicode);
}

}  // namespace

void DecodeTexts(Json& doc, const Charset& fallback) {
  if (doc["kind"] == "pkt" && doc.contains("messages")) {
    for (Json& m : doc["messages"]) DecodeFidoMessage(m, fallback);
    return;
  }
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
