// zantor-dump: every file of the gateway's world decoded into one JSON
// document (the --json output), from which the readable listing is made, so
// both always say the same.
//
// A document is {"file", "kind", "size", ...what the kind holds..., "error"}.
// "error" ({"offset", "reason"}) is present when the file breaks: everything
// before the offset is shown, nothing after it. Texts from the files are
// given byte for byte, each byte as the character of the same number
// (ISO 8859-1), so a script gets the exact bytes back; for --json the texts
// of messages are then decoded from their character set (DecodeTexts).
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zantor {
class Plan;
class Platform;
struct Charset;
}  // namespace zantor

namespace zantor::dump {

using Json = nlohmann::ordered_json;

enum class Kind {
  kPacket,
  kMsg,
  kNodes,
  kStats,
  kConfig,
  kJournal,
  kIntent,
  kDeadRecord,
  kPostDates,
  kSerials,
  kLock,
  kFidoPacket,
  kFlow,
  kDupeRing,
  kOwedLines
};

// "packet", "msg", "nodes", "stats", "config", "journal", "intent", "deadrecord",
// "postdates", "serials", "lock", "pkt" (a FidoNet packet), "flow" (a BSO
// flow file), "dupes" (the dupe ring).
const char* KindName(Kind kind);
std::optional<Kind> KindFromOption(std::string_view name);
// From the file name as the gateway names its files, in any letter case.
std::optional<Kind> KindFromName(std::string_view path);
// From the bytes, for a file whose name says nothing.
std::optional<Kind> KindFromContent(std::string_view bytes);

// Reads the file read-only through the platform and decodes it. Without
// `forced` the kind comes from the name, else from the content. A file that
// cannot be read or whose kind cannot be told gives a document with
// "kind": null and its "error".
Json DumpFile(Platform& sys, const std::string& path, std::optional<Kind> forced);

// Decoders, one per kind; `bytes` is the whole file.
Json DecodePacket(Platform& sys, std::string_view bytes);
Json DecodeStoredMsg(std::string_view bytes);
Json DecodeNodeList(std::string_view bytes);
Json DecodeStats(Platform& sys, std::string_view bytes);
// FIDO.NET is shown by running the gateway's own walk over the file at
// `path`, through a platform that refuses every change.
Json DecodeConfig(Platform& sys, const std::string& path);
// The recovery records: what the next run does with them is told from the
// record and the files it names, as they are now, and from what lies beside
// the record in its directory (the data path).
Json DecodeJournalFile(Platform& sys, const std::string& path, std::string_view bytes);
Json DecodeIntentFile(Platform& sys, const std::string& path, std::string_view bytes);
Json DecodeDeadRecordFile(Platform& sys, const std::string& path, std::string_view bytes);
Json DecodePostDatesFile(Platform& sys, std::string_view bytes);
Json DecodeSerialsFile(std::string_view bytes);
Json DecodeDupeRingFile(Platform& sys, std::string_view bytes);
Json DecodeLockFile(std::string_view bytes);
Json DecodeFidoPacket(std::string_view bytes);
// What the BSO outbound holds for the plan's uplink (null without
// OUTBOUND: and UPLINK:): its flow files and the packets they list, its
// busy file, and the lines ZANTOR.FLW in `datapath` owes.
Json DecodeOutbound(Platform& sys, const Plan& plan, const std::string& datapath);
// ZANTOR.FLW: each line owed, and what the next run does with it.
Json DecodeOwedLinesFile(Platform& sys, std::string_view bytes);
std::string RenderOwedLines(const Json& doc);
std::string RenderOutbound(const Json& doc);
// A flow file's lines; whether each file it names is there is asked of the
// platform, by the path as written.
Json DecodeFlowFile(Platform& sys, const std::string& path, std::string_view bytes);

// 0 when the document's file was shown whole (a configuration: walked to
// its end by both passes; warnings do not count), 1 when it breaks (a
// configuration: a pass stops on a line), 2 when it cannot be read.
int ExitStatus(const Json& doc);

// For --json: the texts of the messages of `doc` (a stored message's
// header names, subject, text and control lines; a packet's sub names,
// addressees, titles, sender and date lines and bodies) from their set into
// Unicode, and "charset" naming the set: a stored message's CHRS, CHARSET
// or CODEPAGE line names it, else `fallback` does, as it does for packets;
// each message of a FidoNet packet by its own such line, else `fallback`.
void DecodeTexts(Json& doc, const Charset& fallback);

// The readable listing of one document.
std::string RenderText(const Json& doc);
std::string RenderPacket(const Json& doc);
std::string RenderStoredMsg(const Json& doc);
std::string RenderNodeList(const Json& doc);
std::string RenderStats(const Json& doc);
std::string RenderConfig(const Json& doc);
std::string RenderJournal(const Json& doc);
std::string RenderIntent(const Json& doc);
std::string RenderDeadRecord(const Json& doc);
std::string RenderPostDates(const Json& doc);
std::string RenderSerials(const Json& doc);
std::string RenderDupeRing(const Json& doc);
std::string RenderLock(const Json& doc);
std::string RenderFidoPacket(const Json& doc);
std::string RenderFlowFile(const Json& doc);

// Helpers shared by the decoders and the listings.

// Bytes as a JSON text (each byte the character of the same number), and back.
std::string Latin1(std::string_view bytes);
std::string FromLatin1(const std::string& utf8);
// Bytes for the listing: control bytes in caret form (0x01 as "^A", NUL as
// "^@", DEL as "^?"), bytes from 128 up as "\xNN".
std::string Shown(std::string_view bytes);
// Lines ended by CR LF, a lone CR or a lone LF; a last line without an end
// counts too.
std::vector<std::string_view> Lines(std::string_view bytes);
// "Sun 1990-03-04 05:06:07", local time in the zone of TZ.
std::string LocalText(Platform& sys, int64_t seconds);
Json Break(uint64_t offset, const std::string& reason);
// "*** breaks at offset N: reason\n" with `indent` before it.
std::string BreakLine(const Json& error, const char* indent = "");
// The area counters of ZANTOR.DAT and of the statistics report, 60 bytes
// each from `base_offset`, into holder["areas"] (and holder["error"] when a
// part of an entry is left over).
void AreaTable(std::string_view entries, uint64_t base_offset, Json& holder);
std::string RenderAreaTable(const Json& areas, const char* indent);
// The names of the FTS-0001 attribute bits set in `attribute`, from bit 0 up.
Json AttributeNames(uint16_t attribute);

}  // namespace zantor::dump
