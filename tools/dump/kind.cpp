// Telling the kind of a file: by the names the gateway and WWIV give their
// files, or, for any other name, by a layout check of the content.
#include <array>

#include "formats/area_stats.h"
#include "formats/coding.h"
#include "formats/dupe_ring_record.h"
#include "formats/fido_packet.h"
#include "formats/file_names.h"
#include "formats/msg_header.h"
#include "formats/net_header.h"
#include "formats/node_list.h"
#include "formats/post_dates_record.h"
#include "formats/serials_record.h"
#include "formats/text.h"
#include "tools/dump/dump.h"

namespace zantor::dump {

namespace {

// Ties a kind to the word that stands for it, both in the output and as the value of --kind.
struct KindEntry {
  Kind kind;
  const char* name;
};
// KindName and KindFromOption both search this table, so a new kind needs a row here and its word
// in the usage text. The count must match the rows: too many do not compile, while too few leave a
// zeroed row whose null name KindFromOption would compare with.
constexpr std::array<KindEntry, 15> kKinds = {{
    {Kind::kPacket, "packet"},
    {Kind::kMsg, "msg"},
    {Kind::kNodes, "nodes"},
    {Kind::kStats, "stats"},
    {Kind::kConfig, "config"},
    {Kind::kJournal, "journal"},
    {Kind::kIntent, "intent"},
    {Kind::kDeadRecord, "deadrecord"},
    {Kind::kPostDates, "postdates"},
    {Kind::kSerials, "serials"},
    {Kind::kLock, "lock"},
    {Kind::kFidoPacket, "pkt"},
    {Kind::kFlow, "flow"},
    {Kind::kDupeRing, "dupes"},
    {Kind::kOwedLines, "owed"},
}};

// The first words of the recovery records' title lines.
constexpr std::string_view kJournalTitleWord = "ZANTOR IMPORT JOURNAL";
constexpr std::string_view kIntentTitleWord = "ZANTOR EXPORT INTENT";
// The space at the end is part of the match.
constexpr std::string_view kDeadTitleWord = "ZANTOR DEAD.NET ";

// The header decoder takes unsigned bytes. The pointer is good only as long as the memory behind
// the view.
const uint8_t* U8(std::string_view b) {
  return reinterpret_cast<const uint8_t*>(b.data());
}

// A NUL within the first `width` bytes.
bool HasNul(std::string_view b, size_t offset, size_t width) {
  // substr throws when `offset` is past the end, so callers check the size first. A width that
  // runs over the end is cut to what is there.
  return b.substr(offset, width).find('\0') != std::string_view::npos;
}

// Headers, node lists and texts that cover the file exactly, with known
// main types only.
bool LooksLikePacket(std::string_view b) {
  // An empty file would otherwise pass, as the loop would not run and `pos` would equal the size.
  if (b.size() < kNetHeaderSize) return false;
  uint64_t pos = 0;
  while (pos < b.size()) {
    if (b.size() - pos < kNetHeaderSize) return false;
    const NetHeader h = DecodeNetHeader(U8(b) + pos);
    // An unknown type ends the check at once. This keeps arbitrary bytes from passing just because
    // their lengths happen to add up.
    switch (h.main_type) {
      case kMainEmail:
      case kMainPost:
      case kMainPostHost:
      case kMainStats:
      case kMainEmailName:
      case kMainPostName:
      case kMainTaken:
        break;
      default:
        return false;
    }
    // A list of 3 nodes and a text of 100 bytes move `pos` on by the header plus 106. The sum is
    // 64-bit and the length is taken as unsigned, so a huge or negative length cannot wrap round
    // or step back: it lands past the end, the loop stops and the final comparison fails.
    pos += kNetHeaderSize + 2ull * h.list_length + static_cast<uint32_t>(h.length);
  }
  return pos == b.size();
}

// A FidoNet packet read to its end without a break.
bool LooksLikeFidoPacket(std::string_view b) {
  PacketReader reader(b);
  PacketHeader h;
  if (!reader.ReadHeader(h)) return false;
  PackedMessage m;
  // Starting from kMessage makes the loop call Next at least once. It stops at the first other
  // step, and only kEnd counts; a break does not.
  PacketReader::Step step = PacketReader::Step::kMessage;
  while (step == PacketReader::Step::kMessage) step = reader.Next(m);
  return step == PacketReader::Step::kEnd;
}

// The extension of a name, in lower case ("" without one).
std::string Extension(std::string_view path) {
  // The directory is cut off first, so a dot in it is not taken for the name's: "in.bound/FILE"
  // gives "", while "in.bound/0001.PKT" gives "pkt".
  const size_t slash = path.find_last_of('/');
  const std::string_view base = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const size_t dot = base.find_last_of('.');
  if (dot == std::string_view::npos) return "";
  std::string ext(base.substr(dot + 1));
  // Only A to Z are changed, whatever the locale.
  for (char& c : ext) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  return ext;
}

// Mailers' names: *.pkt for a packet, the BSO flow files' extensions.
std::optional<Kind> KindFromMailerName(std::string_view path) {
  // Extension has already lowered the case, so "PKT" and "pkt" are the same here. The five flow
  // extensions are the flavours that the outbound dump looks for.
  const std::string ext = Extension(path);
  if (ext == "pkt") return Kind::kFidoPacket;
  if (ext == "flo" || ext == "clo" || ext == "dlo" || ext == "hlo" || ext == "ilo") {
    return Kind::kFlow;
  }
  return std::nullopt;
}

// Asks only that the four text fields, 36, 36, 72 and 20 bytes wide and 164 together, each hold a
// NUL. Other binary files can meet that too, so KindFromContent tries the marks and both packet
// layouts before it.
bool LooksLikeStoredMsg(std::string_view b) {
  return b.size() >= kMsgHeaderSize && HasNul(b, 0, 36) && HasNul(b, 36, 36) && HasNul(b, 72, 72) &&
         HasNul(b, 144, 20);
}

// A record begins with a 2-byte number, followed by fields of 13 and 40 bytes, each of which must
// hold a NUL. The size has to be a whole number of records, which also keeps every HasNul offset
// within the data.
bool LooksLikeNodeList(std::string_view b) {
  if (b.empty() || b.size() % kNodeRecordSize != 0) return false;
  for (size_t pos = 0; pos < b.size(); pos += kNodeRecordSize) {
    if (!HasNul(b, pos + 2, 13) || !HasNul(b, pos + 15, 40)) return false;
  }
  return true;
}

// Area names NUL-terminated and zero-filled, as the gateway writes them.
bool LooksLikeStats(std::string_view b) {
  // The size is tested against the head before the subtraction, which is unsigned and would wrap
  // for a shorter file. A file of the head alone passes, as it has no area to check.
  const size_t head = kStatsHeadSize;
  if (b.size() < head || (b.size() - head) % kAreaStatsSize != 0) return false;
  for (size_t pos = head; pos < b.size(); pos += kAreaStatsSize) {
    const std::string_view name = b.substr(pos, 40);
    const size_t nul = name.find('\0');
    if (nul == std::string_view::npos) return false;
    // Everything after the first NUL must be NUL as well: "GEN" followed by zeros passes, "GEN", a
    // NUL and then "X" does not. A name of zeros alone passes.
    if (name.find_first_not_of('\0', nul) != std::string_view::npos) return false;
  }
  return true;
}

}  // namespace

// A kind without a row in the table gives "?" rather than a null pointer.
const char* KindName(Kind kind) {
  for (const auto& k : kKinds) {
    if (k.kind == kind) return k.name;
  }
  return "?";
}

// The match is exact, case included. No value means an unknown word, which the command line
// answers with the usage and status 2.
std::optional<Kind> KindFromOption(std::string_view name) {
  for (const auto& k : kKinds) {
    if (name == k.name) return k.kind;
  }
  return std::nullopt;
}

// A temporary file gets the kind of the file it is to become, as both have the same layout to
// decode. Mailers' extensions are tried last, so a name that belongs to the gateway or WWIV always
// wins.
std::optional<Kind> KindFromName(std::string_view path) {
  switch (KindOfDataFile(path)) {
    case DataFileKind::kNodeList:
      return Kind::kNodes;
    case DataFileKind::kConfig:
      return Kind::kConfig;
    case DataFileKind::kStats:
    case DataFileKind::kTempStats:
      return Kind::kStats;
    case DataFileKind::kMessage:
    case DataFileKind::kExportTemp:
    case DataFileKind::kStampTemp:
      return Kind::kMsg;
    case DataFileKind::kJournal:
    case DataFileKind::kTempJournal:
      return Kind::kJournal;
    case DataFileKind::kIntent:
    case DataFileKind::kTempIntent:
      return Kind::kIntent;
    case DataFileKind::kDeadRecord:
    case DataFileKind::kTempDeadRecord:
      return Kind::kDeadRecord;
    case DataFileKind::kPostDates:
    case DataFileKind::kTempPostDates:
      return Kind::kPostDates;
    case DataFileKind::kSerials:
    case DataFileKind::kTempSerials:
      return Kind::kSerials;
    case DataFileKind::kOwedLines:
    case DataFileKind::kTempOwedLines:
      return Kind::kOwedLines;
    case DataFileKind::kDupeRing:
    case DataFileKind::kTempDupeRing:
      return Kind::kDupeRing;
    case DataFileKind::kLock:
      return Kind::kLock;
    case DataFileKind::kInboundPacket:
    case DataFileKind::kOutboundPacket:
    case DataFileKind::kAsidePacket:
    case DataFileKind::kTempPacket:
    case DataFileKind::kTempReport:
    case DataFileKind::kTempAside:
    case DataFileKind::kTempReturn:
    case DataFileKind::kDeadLetters:
      return Kind::kPacket;
    default:
      return KindFromMailerName(path);
  }
}

// The first match wins, so the order is part of the result: exact marks at the start of the file
// come before the layout checks, which different formats can meet by chance. A file shorter than a
// mark simply compares unequal. Config, lock, flow and owed-lines files are not recognised here;
// they need their name or --kind.
std::optional<Kind> KindFromContent(std::string_view bytes) {
  if (bytes.substr(0, kJournalTitleWord.size()) == kJournalTitleWord) return Kind::kJournal;
  if (bytes.substr(0, kIntentTitleWord.size()) == kIntentTitleWord) return Kind::kIntent;
  if (bytes.substr(0, kDeadTitleWord.size()) == kDeadTitleWord) return Kind::kDeadRecord;
  if (bytes.substr(0, kPostDatesMark.size()) == kPostDatesMark ||
      bytes.substr(0, kPostDatesEarlierMark.size()) == kPostDatesEarlierMark) {
    return Kind::kPostDates;
  }
  if (bytes.substr(0, kSerialsMark.size()) == kSerialsMark) return Kind::kSerials;
  if (bytes.substr(0, kDupeSlotMark.size()) == kDupeSlotMark) return Kind::kDupeRing;
  if (LooksLikePacket(bytes)) return Kind::kPacket;
  if (LooksLikeFidoPacket(bytes)) return Kind::kFidoPacket;
  if (LooksLikeStoredMsg(bytes)) return Kind::kMsg;
  if (LooksLikeStats(bytes)) return Kind::kStats;
  if (LooksLikeNodeList(bytes)) return Kind::kNodes;
  return std::nullopt;
}

}  // namespace zantor::dump
