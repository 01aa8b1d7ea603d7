// One file of the gateway's world into its document, and the document into
// its listing.
#include "tools/dump/dump.h"

#include <optional>
#include <vector>

#include "formats/text.h"
#include "platform/platform.h"
#include "platform/read_file.h"

namespace zantor::dump {

namespace {

// Turns one path into a JSON document, then that document into a listing and an exit status.
// DumpFile stats, opens and reads the file, settles its kind, has Decode hand the bytes or the
// path to that kind's decoder, and merges the result into its own document. RenderText and
// ExitStatus work from the finished document and do not go back to the file. The value of "kind"
// steers both: null means DumpFile stopped early with an "error", and a name picks the heading and
// body in RenderKind.
Json Unreadable(Json doc, const std::string& reason) {
  doc["error"] = Break(0, reason);
  return doc;
}

// Takes both `path` and `bytes` because the decoders differ: a configuration is walked by its path
// and the bytes go unused, while a packet needs the bytes and the platform but not the path.
Json Decode(Platform& sys, Kind kind, const std::string& path, std::string_view bytes) {
  switch (kind) {
    case Kind::kConfig:
      return DecodeConfig(sys, path);
    case Kind::kPacket:
      return DecodePacket(sys, bytes);
    case Kind::kMsg:
      return DecodeStoredMsg(bytes);
    case Kind::kNodes:
      return DecodeNodeList(bytes);
    case Kind::kStats:
      return DecodeStats(sys, bytes);
    case Kind::kJournal:
      return DecodeJournalFile(sys, path, bytes);
    case Kind::kIntent:
      return DecodeIntentFile(sys, path, bytes);
    case Kind::kDeadRecord:
      return DecodeDeadRecordFile(sys, path, bytes);
    case Kind::kPostDates:
      return DecodePostDatesFile(sys, bytes);
    case Kind::kSerials:
      return DecodeSerialsFile(bytes);
    case Kind::kLock:
      return DecodeLockFile(bytes);
    case Kind::kFidoPacket:
      return DecodeFidoPacket(bytes);
    case Kind::kFlow:
      return DecodeFlowFile(sys, path, bytes);
    case Kind::kDupeRing:
      return DecodeDupeRingFile(sys, bytes);
    case Kind::kOwedLines:
      return DecodeOwedLinesFile(sys, bytes);
  }
  // Reached when `kind` holds no listed enumerator. The empty object then adds no keys in
  // DumpFile, so the document keeps just "file", "kind" and "size".
  return Json::object();
}

// Without `plural` an "s" is added unless n is 1: 0 gives "0 messages", 1 gives "1 message". With
// it, 2 gives "2 entries", while 1 falls through to the second line and gives "1 entry".
std::string Count(size_t n, const char* what, const char* plural = nullptr) {
  if (n != 1 && plural) return Sprintf("%zu %s", n, plural);
  return Sprintf("%zu %s%s", n, what, n == 1 ? "" : "s");
}

// The first line of ZANTOR.DNT's listing: a cut's record or an append's.
std::string DeadRecordHead(const Json& doc, const std::string& file, size_t size) {
  if (doc.contains("cut_at")) {
    return Sprintf("%s: Zantor DEAD.NET cut record, %zu bytes\n", file.c_str(), size);
  }
  // The document is const, and operator[] on a const Json must not be given a missing key, hence
  // the contains() test first. A record without "copies" counts as 0 messages.
  const size_t copies = doc.contains("copies") ? doc["copies"].size() : 0;
  return Sprintf("%s: Zantor DEAD.NET append record, %zu bytes, %s\n", file.c_str(), size,
                 Count(copies, "message").c_str());
}

}  // namespace

Json DumpFile(Platform& sys, const std::string& path, std::optional<Kind> forced) {
  Json doc;
  doc["file"] = path;
  // Set to null before the first check, so that each early return below already carries it for
  // RenderText and ExitStatus. It also fixes the key's place: the later assignment replaces the
  // value and leaves "kind" second, after "file".
  doc["kind"] = nullptr;
  const FileInfo info = sys.Stat(path);
  if (!info.exists) return Unreadable(doc, "no such file");
  if (info.directory) return Unreadable(doc, "this is a directory, not a file");
  std::unique_ptr<File> file = sys.Open(path, OpenMode::kRead);
  if (!file) return Unreadable(doc, "the file cannot be opened for reading");
  std::string bytes;
  const bool read = ReadFile(*file, bytes, info.size);
  // Closed before `read` is looked at, so a failed read closes the file as well.
  file->Close();
  if (!read) return Unreadable(doc, "the file cannot be read");
  // The count of bytes read, not the size Stat gave, so the heading agrees with what the decoder
  // was handed.
  doc["size"] = bytes.size();
  // A forced kind wins outright, then the name, then the content. With a kind forced, neither the
  // name nor the bytes are consulted.
  std::optional<Kind> kind = forced;
  if (!kind) kind = KindFromName(path);
  if (!kind) kind = KindFromContent(bytes);
  if (!kind) {
    return Unreadable(doc,
                      "neither the name nor the content tells what kind of file this is "
                      "(give it with --kind)");
  }
  doc["kind"] = KindName(*kind);
  const Json decoded = Decode(sys, *kind, path, bytes);
  // Copies key by key in the decoder's order. A decoder that sets "file", "kind" or "size" itself
  // would overwrite the value set above.
  for (const auto& [key, value] : decoded.items()) doc[key] = value;
  // The document's own break line goes last, after what was decoded.
  if (doc.contains("error")) {
    // Json keeps keys in the order they were first inserted, and assigning to an existing key does
    // not move it. The value is therefore copied out, erased and inserted anew to land at the end.
    Json error = doc["error"];
    doc.erase("error");
    doc["error"] = error;
  }
  return doc;
}

int ExitStatus(const Json& doc) {
  // Tested first: a document without a kind also has an "error", and would otherwise give 1
  // instead of 2.
  if (doc["kind"].is_null()) return 2;
  if (doc.contains("error")) return 1;
  if (doc.contains("messages")) {
    // A message can carry its own "error" while the document has none, and one such message is
    // enough for status 1.
    for (const auto& m : doc["messages"]) {
      if (m.contains("error")) return 1;
    }
  }
  if (doc.contains("rejected")) {
    // The whole list is searched for "read_failed" before its mere presence counts. Two rejected
    // entries with "read_failed" in the second give 2, not 1.
    for (const auto& r : doc["rejected"]) {
      if (r.contains("read_failed")) return 2;
    }
    if (!doc["rejected"].empty()) return 1;
  }
  return 0;
}

namespace {

// The same for the files of the mailer's side: packets, flow files and the
// lines owed them; none for another kind.
std::optional<std::string> RenderMailerKind(const Json& doc, const std::string& kind,
                                            const std::string& file, size_t size) {
  if (kind == "pkt") {
    // DecodeFidoPacket leaves "messages" out when the packet header does not decode, and the
    // heading then says "0 messages".
    const size_t messages = doc.contains("messages") ? doc["messages"].size() : 0;
    return Sprintf("%s: FidoNet packet, %zu bytes, %s\n", file.c_str(), size,
                   Count(messages, "message").c_str()) +
           RenderFidoPacket(doc);
  }
  if (kind == "flow") {
    // No contains() test is needed here, as DecodeFlowFile sets "flavour" and "lines" for any
    // input.
    return Sprintf("%s: BSO flow file (%s), %zu bytes, %s\n", file.c_str(),
                   doc["flavour"].get<std::string>().c_str(), size,
                   Count(doc["lines"].size(), "line").c_str()) +
           RenderFlowFile(doc);
  }
  if (kind == "owed") {
    const size_t lines = doc.contains("lines") ? doc["lines"].size() : 0;
    return Sprintf("%s: Zantor flow-file lines owed, %zu bytes, %s\n", file.c_str(), size,
                   Count(lines, "line").c_str()) +
           RenderOwedLines(doc);
  }
  // An empty result tells RenderKind to go on with its own list of kinds.
  return std::nullopt;
}

// The heading line and the body of a document of a known kind.
std::string RenderKind(const Json& doc, const std::string& kind, const std::string& file,
                       size_t size) {
  if (std::optional<std::string> mailer = RenderMailerKind(doc, kind, file, size)) return *mailer;
  std::string out;
  if (kind == "packet") {
    // With an "error" one element is left out of the count: three elements and a break are headed
    // "2 messages".
    size_t messages = doc["messages"].size() - (doc.contains("error") ? 1 : 0);
    out = Sprintf("%s: WWIV packet, %zu bytes, %s\n", file.c_str(), size,
                  Count(messages, "message").c_str()) +
          RenderPacket(doc);
  } else if (kind == "msg") {
    out = Sprintf("%s: FidoNet stored message, %zu bytes\n", file.c_str(), size) +
          RenderStoredMsg(doc);
  } else if (kind == "nodes") {
    out = Sprintf("%s: WWIV node list, %zu bytes, %s\n", file.c_str(), size,
                  Count(doc["nodes"].size(), "node").c_str()) +
          RenderNodeList(doc);
  } else if (kind == "journal") {
    const size_t entries = doc.contains("entries") ? doc["entries"].size() : 0;
    out = Sprintf("%s: Zantor import journal, %zu bytes, %s\n", file.c_str(), size,
                  Count(entries, "entry", "entries").c_str()) +
          RenderJournal(doc);
  } else if (kind == "intent") {
    // DecodeIntentFile gives no "entries" for a temporary record or one that does not decode. Both
    // are headed "0 files".
    const size_t entries = doc.contains("entries") ? doc["entries"].size() : 0;
    out = Sprintf("%s: Zantor export intent record, %zu bytes, %s\n", file.c_str(), size,
                  Count(entries, "file").c_str()) +
          RenderIntent(doc);
  } else if (kind == "deadrecord") {
    out = DeadRecordHead(doc, file, size) + RenderDeadRecord(doc);
  } else if (kind == "postdates") {
    out = Sprintf("%s: Zantor post dates, %zu bytes, %s\n", file.c_str(), size,
                  Count(doc["entries"].size(), "entry", "entries").c_str()) +
          RenderPostDates(doc);
  } else if (kind == "serials") {
    out = Sprintf("%s: Zantor MSGID serials, %zu bytes\n", file.c_str(), size) + RenderSerials(doc);
  } else if (kind == "dupes") {
    // The "keys" of the document is a number, the total over the ring, whereas the "keys" inside a
    // block is an array.
    out = Sprintf("%s: Zantor dupe ring, %zu bytes, %s, %s\n", file.c_str(), size,
                  Count(doc["blocks"].size(), "block").c_str(),
                  Count(doc["keys"].get<size_t>(), "key").c_str()) +
          RenderDupeRing(doc);
  } else if (kind == "lock") {
    out = Sprintf("%s: Zantor run lock, %zu bytes\n", file.c_str(), size) + RenderLock(doc);
  } else if (kind == "config") {
    out = Sprintf("%s: Zantor configuration, %zu bytes\n", file.c_str(), size) + RenderConfig(doc);
  } else {
    // The last branch takes whatever name was not matched above, so a new kind needs its own
    // branch before this one or it is listed as statistics.
    const size_t areas = doc.contains("areas") ? doc["areas"].size() : 0;
    out = Sprintf("%s: Zantor statistics, %zu bytes, %s\n", file.c_str(), size,
                  Count(areas, "area").c_str()) +
          RenderStats(doc);
  }
  return out;
}

}  // namespace

std::string RenderText(const Json& doc) {
  const std::string file = doc["file"].get<std::string>();
  if (doc["kind"].is_null()) {
    // Returns before "size" is read: a path that is missing, is a directory or cannot be read has
    // none.
    return Sprintf("%s: %s\n", file.c_str(), doc["error"]["reason"].get<std::string>().c_str());
  }
  const std::string kind = doc["kind"].get<std::string>();
  const size_t size = doc["size"].get<size_t>();
  std::string out = RenderKind(doc, kind, file, size);
  if (doc.contains("error")) {
    out += '\n';
    out += BreakLine(doc["error"]);
  }
  // The first newline ends the heading, so the word lands there even though the body and the break
  // line are already in `out`: "..., 1 block, 2 keys" becomes "..., 1 block, 2 keys, damaged".
  // Documents without the key count as undamaged.
  if (doc.value("damaged", false)) out.insert(out.find('\n'), ", damaged");
  return out;
}

}  // namespace zantor::dump
