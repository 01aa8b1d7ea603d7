#include <algorithm>
#include <memory>
#include <string_view>

#include "config/alias.h"
#include "config/config.h"
#include "core/error.h"
#include "core/run_state.h"
#include "formats/net_header.h"
#include "formats/text.h"
#include "platform/forwarding_platform.h"
#include "platform/text_reader.h"

namespace zantor {

namespace {

// The longest line a keyword line may be, newline included: 158
// characters and the newline. A longer line is still read whole, so its
// tail never passes for a line of its own: a comment stays a comment, any
// other line is an error line. Of a long line only the first kKeptChars
// are kept.
constexpr size_t kLineChars = 159;
constexpr size_t kKeptChars = 4096;

// One whole line, its newline kept; `length` counts every character of it
// (newline excluded), those beyond kKeptChars too. False at the end.
bool ReadLine(TextReader& reader, std::string& line, size_t& length) {
  std::string piece;
  line.clear();
  length = 0;
  while (reader.Gets(piece, kLineChars)) {
    const bool ends = piece.back() == '\n';
    length += piece.size() - (ends ? 1 : 0);
    if (line.size() < kKeptChars) line.append(piece, 0, kKeptChars - line.size());
    if (ends) {
      if (line.back() != '\n') line.push_back('\n');
      return true;
    }
  }
  return !line.empty();
}

enum class Key {
  kSub,
  kInAlias,
  kOutAlias,
  kBanner,
  kNode,
  kFNode,
  kFNet,
  kFZone,
  kLocal,
  kMail,
  kCoordinator,
  kNetwork,
  kPosts,
  kLog,
  kCharset,
  kFCharset,
  kTosserLock,
  kTosserWait,
  kSettleTime,
  kInbound,
  kOutbound,
  kUplink,
  kDupeDays,
  kPacketSize,
  kMailerWait
};

struct Keyword {
  const char* text;
  size_t compared;  // leading characters of the upper-case line that must match
  size_t position;  // where the value begins
  Key key;
};

// Tested in this order; the first match applies.
constexpr Keyword kKeywords[] = {
    {"SUB: ", 5, 5, Key::kSub},
    {"IN_ALIAS: ", 7, 10, Key::kInAlias},
    {"OUT_ALIAS: ", 8, 11, Key::kOutAlias},
    {"BANNER: ", 8, 8, Key::kBanner},
    {"NODE: ", 6, 6, Key::kNode},
    {"FNODE: ", 7, 7, Key::kFNode},
    {"FNET: ", 6, 6, Key::kFNet},
    {"FZONE: ", 7, 7, Key::kFZone},
    {"LOCAL: ", 7, 7, Key::kLocal},
    {"MAIL: ", 6, 6, Key::kMail},
    {"COORDINATOR: ", 13, 13, Key::kCoordinator},
    {"NETWORK: ", 9, 9, Key::kNetwork},
    {"POSTS: ", 7, 7, Key::kPosts},
    {"LOG: ", 5, 5, Key::kLog},
    {"CHARSET: ", 9, 9, Key::kCharset},
    {"FCHARSET: ", 10, 10, Key::kFCharset},
    {"TOSSER_LOCK: ", 13, 13, Key::kTosserLock},
    {"TOSSER_WAIT: ", 13, 13, Key::kTosserWait},
    {"SETTLE_TIME: ", 13, 13, Key::kSettleTime},
    {"INBOUND: ", 9, 9, Key::kInbound},
    {"OUTBOUND: ", 10, 10, Key::kOutbound},
    {"UPLINK: ", 8, 8, Key::kUplink},
    {"DUPE_DAYS: ", 11, 11, Key::kDupeDays},
    {"PACKET_SIZE: ", 13, 13, Key::kPacketSize},
    {"MAILER_WAIT: ", 13, 13, Key::kMailerWait},
};

bool IsPacketKey(Key key) {
  return key == Key::kInbound || key == Key::kOutbound || key == Key::kUplink ||
         key == Key::kDupeDays || key == Key::kPacketSize || key == Key::kMailerWait;
}

// A walk in progress: the pass, the line it stands on and the settings
// read so far.
struct WalkState : Settings {
  Pass pass = Pass::kImport;
  int16_t line_number = 0;  // of the line last read
};

// The index of the first character of the next blank-separated field after
// position `pos` of `upper`, or -1 when there is none.
int16_t NextField(int pos, const std::string& upper) {
  size_t i = pos < 0 ? 0 : static_cast<size_t>(pos) + 1;
  while (i < upper.size() && upper[i] != ' ') ++i;
  while (i < upper.size() && upper[i] == ' ') ++i;
  if (i >= upper.size()) return -1;
  return static_cast<int16_t>(i);
}

// What a line does to the walk.
enum class Step {
  kNext,    // go on with the next line
  kReady,   // an area is ready for the pass
  kError,   // an error line: its message is still to be printed
  kPassed,  // an area the export walk passes over: go on with the next line
};

// A step, and for an error line what is wrong with it.
struct Outcome {
  Outcome(Step s) : step(s) {}  // NOLINT: a plain step converts
  Outcome(Step s, std::string why) : step(s), reason(std::move(why)) {}
  explicit Outcome(Area found, Step s = Step::kReady) : step(s), area(std::move(found)) {}
  Step step;
  std::string reason;
  Area area;  // the area found (kReady) or passed over (kPassed)
};

// An area of the line the walk stands on, with the settings in force there.
Area AreaHere(const WalkState& w) {
  Area a;
  static_cast<Settings&>(a) = w;
  a.line = w.line_number;
  return a;
}

Outcome TooLong(const char* what, size_t length, size_t max) {
  return {Step::kError, Sprintf("the %s is %zu characters long, more than %zu", what, length, max)};
}

const Keyword* MatchKeyword(const std::string& upper) {
  for (const Keyword& k : kKeywords) {
    if (upper.compare(0, k.compared, k.text, k.compared) == 0) return &k;
  }
  return nullptr;
}

std::string WithoutNewline(const std::string& text) {
  if (!text.empty() && text.back() == '\n') return text.substr(0, text.size() - 1);
  return text;
}

// Blanks and tabs after a value are never part of it: an editor shows
// none of them, and a sysop never means them.
std::string WithoutTrailingBlanks(std::string text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
    text.pop_back();
  }
  return text;
}

// The value of a keyword line: from `position` to the line's end, without
// its newline and the blanks and tabs before it.
std::string ValueAt(const std::string& line, size_t position) {
  return WithoutTrailingBlanks(WithoutNewline(line.substr(std::min(position, line.size()))));
}

// FIDO.NET as the walk reads it: a read call that fails, or the seek before
// it, is noted, so that the walk does not take a broken file for a file that
// ended (the export pass would then delete its packet with areas left
// unprocessed).
class WatchedFile : public ForwardingFile {
 public:
  WatchedFile(std::unique_ptr<File> file, bool& failed)
      : ForwardingFile(std::move(file)), failed_(failed) {}
  int64_t Read(void* buf, int64_t n) override {
    const int64_t got = ForwardingFile::Read(buf, n);
    if (got < 0) failed_ = true;
    return got;
  }
  // The reader positions the file before each read call.
  bool Seek(int64_t offset) override {
    const bool ok = ForwardingFile::Seek(offset);
    if (!ok) failed_ = true;
    return ok;
  }

 private:
  bool& failed_;
};

// The banner as written, up to and including its 80th counted byte; a colour
// code (byte 3) and the byte after it are not counted.
std::string CutBanner(const std::string& text) {
  size_t counted = 0;
  size_t i = 0;
  while (i < text.size() && counted < kBannerCounted) {
    if (text[i] == 3) {
      i += 2;
    } else {
      ++i;
      ++counted;
    }
  }
  return text.substr(0, std::min(i, text.size()));
}

// A WWIV 5 sub name: one to seven characters, the first a letter.
bool IsSubName(const std::string& name) {
  if (name.empty() || name.size() > kSubNameMax) return false;
  const char c = name[0];
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// An area the export walk passes over: its posts are dropped, not kept.
void NoteUnexported(PassedOver& passed_over, const Area& area) {
  if (area.sub_name.empty()) {
    passed_over.sub_types.push_back(area.sub_type);
  } else {
    passed_over.sub_names.push_back(area.sub_name);
  }
}

// The range of each kind of number: WWIV node numbers, FidoNet zone, net
// and node numbers, WWIV sub types, and the seconds of TOSSER_WAIT: (an
// hour at most: a tosser busier than that is stuck, and cron starts the
// next run long before).
struct Range {
  int32_t min;
  int32_t max;
};
constexpr Range kNodeNumbers = {0, 32767};
constexpr Range kFidoNumbers = {0, 32767};
constexpr Range kSubTypes = {0, 65535};
constexpr Range kWaitSeconds = {0, static_cast<int32_t>(kTosserWaitMax)};
constexpr Range kDupeDays = {1, static_cast<int32_t>(kDupeDaysMax)};
constexpr Range kPacketKib = {static_cast<int32_t>(kPacketKibMin),
                              static_cast<int32_t>(kPacketKibMax)};
constexpr Range kMailerWaitSeconds = {0, static_cast<int32_t>(kMailerWaitMax)};

// A number as the configuration writes it: blanks or tabs, an optional
// sign, digits and nothing after them but blanks, tabs and the line's end.
// A value with no digits, with anything after them or outside `range` is
// not taken, so a mistyped line never stands for a different number.
bool WholeNumber(std::string_view text, Range range, int32_t& value) {
  size_t i = text.find_first_not_of(" \t");
  if (i == std::string_view::npos) return false;
  const bool negative = text[i] == '-';
  if (text[i] == '+' || text[i] == '-') ++i;
  int64_t n = 0;
  const size_t digits = i;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    n = std::min<int64_t>(n * 10 + (text[i] - '0'), int64_t{1} << 40);
    ++i;
  }
  if (i == digits || text.find_first_not_of(" \t\r\n", i) != std::string_view::npos) return false;
  if (negative) n = -n;
  if (n < range.min || n > range.max) return false;
  value = static_cast<int32_t>(n);
  return true;
}

// NODE:, LOCAL:, FZONE: and the other settings of one number.
Outcome NumberValue(const std::string& line, const Keyword& k, Range range, int32_t& n) {
  const std::string value = ValueAt(line, k.position);
  if (!WholeNumber(value, range, n)) {
    return {Step::kError, Sprintf("the %.*s value \"%s\" is not a whole number from %d to %d",
                                  static_cast<int>(k.position - 1), k.text, value.c_str(),
                                  static_cast<int>(range.min), static_cast<int>(range.max))};
  }
  return Step::kNext;
}

Outcome NumberLine(const std::string& line, const Keyword& k, Range range, int16_t& field) {
  int32_t n = 0;
  Outcome outcome = NumberValue(line, k, range, n);
  if (outcome.step == Step::kNext) field = static_cast<int16_t>(n);
  return outcome;
}

// TOSSER_LOCK: and TOSSER_WAIT:, checked alike by the walk and by
// ReadTosserSettings, which reads them for the whole run.
Outcome TosserLine(const std::string& line, const Keyword& k, TosserSettings& settings) {
  if (k.key == Key::kTosserWait || k.key == Key::kSettleTime) {
    int32_t seconds = 0;
    Outcome outcome = NumberValue(line, k, kWaitSeconds, seconds);
    if (outcome.step != Step::kNext) return outcome;
    (k.key == Key::kTosserWait ? settings.wait_seconds : settings.settle_seconds) = seconds;
    return outcome;
  }
  const std::string file = ValueAt(line, k.position);
  if (file.empty()) return {Step::kError, "the TOSSER_LOCK: line names no file"};
  settings.busy_file = file;
  return Step::kNext;
}

// Where the password of an UPLINK: line begins (after its keyword, the
// address and the blanks after it); npos when it has none.
size_t PasswordAt(const std::string& line) {
  const size_t address = line.find_first_not_of(" \t", 8);
  if (address == std::string::npos) return std::string::npos;
  const size_t blank = line.find_first_of(" \t\r\n", address);
  if (blank == std::string::npos) return std::string::npos;
  const size_t password = line.find_first_not_of(" \t\r\n", blank);
  return password;
}

// "UPLINK: zone:net/node[.point] [password]": the address written whole,
// zone and net included (a packet's origin is compared in full), and a
// password of at most eight characters without blanks.
Outcome UplinkLine(const std::string& line, PacketSettings& settings) {
  const std::string value = ValueAt(line, 8);
  const std::string address = value.substr(0, value.find_first_of(" \t"));
  const size_t at = PasswordAt(line);
  const std::string trimmed = at == std::string::npos ? "" : ValueAt(line, at);
  if (address.empty()) return {Step::kError, "the UPLINK: line names no address"};
  const std::optional<FidoAddress> parsed = ParseFidoAddress(address, FidoAddress{});
  if (address.find(':') == std::string::npos || address.find('/') == std::string::npos || !parsed) {
    return {Step::kError, Sprintf("the UPLINK: address \"%s\" is not zone:net/node or "
                                  "zone:net/node.point",
                                  address.c_str())};
  }
  if (trimmed.find_first_of(" \t") != std::string::npos) {
    return {Step::kError, "the UPLINK: line has more than an address and a password"};
  }
  if (trimmed.size() > kPasswordMax) {
    return {Step::kError, Sprintf("the UPLINK: password is %zu characters long, more than %zu",
                                  trimmed.size(), kPasswordMax)};
  }
  settings.has_uplink = true;
  settings.uplink = *parsed;
  settings.password = trimmed;
  return Step::kNext;
}

// INBOUND:, OUTBOUND:, UPLINK:, DUPE_DAYS:, PACKET_SIZE: and MAILER_WAIT:,
// checked alike by the walk and by PacketSettingsOf, which reads them for
// the whole run.
Outcome PacketLine(const std::string& line, const Keyword& k, PacketSettings& settings) {
  int32_t n = 0;
  switch (k.key) {
    case Key::kInbound:
    case Key::kOutbound: {
      const std::string dir = ValueAt(line, k.position);
      if (dir.empty()) {
        return {Step::kError, Sprintf("the %.*s line names no directory",
                                      static_cast<int>(k.position - 1), k.text)};
      }
      (k.key == Key::kInbound ? settings.inbound : settings.outbound) = dir;
      return Step::kNext;
    }
    case Key::kUplink:
      return UplinkLine(line, settings);
    case Key::kDupeDays:
    case Key::kPacketSize:
    case Key::kMailerWait: {
      const Range range = k.key == Key::kDupeDays     ? kDupeDays
                          : k.key == Key::kPacketSize ? kPacketKib
                                                      : kMailerWaitSeconds;
      Outcome outcome = NumberValue(line, k, range, n);
      if (outcome.step != Step::kNext) return outcome;
      (k.key == Key::kDupeDays     ? settings.dupe_days
       : k.key == Key::kPacketSize ? settings.packet_kib
                                   : settings.mailer_wait_seconds) = n;
      return outcome;
    }
    default:
      return Step::kError;
  }
}

// The export flag: Y or N in either case, and nothing after it.
Outcome ExportFlag(const std::string& line, size_t at, bool& exported) {
  const std::string flag = ValueAt(line, at);
  const std::string upper = UpperAscii(flag);
  if (upper == "Y" || upper == "N") {
    exported = upper == "Y";
    return Step::kNext;
  }
  if (flag.empty()) {
    return {Step::kError, "the SUB: line has no export flag (Y or N) after its area name"};
  }
  const std::string first = upper.substr(0, upper.find_first_of(" \t"));
  if (first.size() < upper.size() && (first == "Y" || first == "N")) {
    return {Step::kError,
            "the SUB: line has more than five fields: \"" + flag + "\" after its area name"};
  }
  return {Step::kError, "the SUB: export flag \"" + flag + "\" is neither Y nor N"};
}

Outcome SubLine(WalkState& w, const std::string& line, const std::string& upper) {
  int16_t start[5];
  int pos = 3;  // the colon of "SUB: "
  for (int16_t& s : start) {
    s = NextField(pos, upper);
    if (s < 0) {
      return {Step::kError,
              "the SUB: line lacks some of its five fields (only blanks separate them)"};
    }
    pos = s;
  }
  // Where field i starts (every start was found, so none is negative).
  auto at = [&](int i) { return static_cast<size_t>(start[i]); };
  auto field = [&](int i) { return WithoutTrailingBlanks(upper.substr(at(i), at(i + 1) - at(i))); };
  const std::string directory = field(2);
  const std::string name = field(3);
  if (directory.size() > kPathMax) return TooLong("directory", directory.size(), kPathMax);
  if (name.size() > kAreaMax) return TooLong("area name", name.size(), kAreaMax);
  // The line and its upper-case copy have their fields at the same places.
  const std::string sub_name = WithoutTrailingBlanks(line.substr(at(0), at(1) - at(0)));
  Area area = AreaHere(w);
  if (w.posts == PostsBy::kName) {
    if (!IsSubName(sub_name)) {
      return {Step::kError, Sprintf("under POSTS: NAME the sub name \"%s\" is not one to seven "
                                    "characters beginning with a letter",
                                    sub_name.c_str())};
    }
    area.sub_name = sub_name;
  } else {
    int32_t type = 0;
    if (!WholeNumber(field(0), kSubTypes, type)) {
      return {
          Step::kError,
          Sprintf("the sub type \"%s\" is not a whole number from 0 to 65535%s", field(0).c_str(),
                  IsSubName(sub_name) ? " (a sub named by its WWIV 5 name needs a POSTS: NAME "
                                        "line above it)"
                                      : "")};
    }
    area.sub_type = static_cast<uint16_t>(type);
  }
  int32_t host = 0;
  if (!WholeNumber(field(1), kNodeNumbers, host)) {
    return {Step::kError, Sprintf("the host node \"%s\" is not a whole number from 0 to 32767",
                                  field(1).c_str())};
  }
  area.host = static_cast<int16_t>(host);
  w.last_sub_host = area.host;
  area.path = directory;
  area.in_packets = directory == "-";
  area.name = name;
  if (Outcome flag = ExportFlag(line, at(4), area.exported); flag.step != Step::kNext) {
    return flag;
  }
  if (w.pass == Pass::kImport || area.exported) return Outcome(std::move(area));
  return Outcome(std::move(area), Step::kPassed);
}

Outcome PostsLine(WalkState& w, const std::string& upper) {
  const std::string value = ValueAt(upper, 7);
  if (value == "NAME") {
    w.posts = PostsBy::kName;
    w.wwiv5 = true;
  } else if (value == "NUMBER") {
    w.posts = PostsBy::kNumber;
  } else {
    return {Step::kError, "the POSTS: value is neither NAME nor NUMBER"};
  }
  return Step::kNext;
}

// "LOG: <file or syslog> [level]": the level, 1 to 3, is a last word of
// one digit; without it 2.
Outcome LogLine(WalkState& w, const std::string& line) {
  std::string value = ValueAt(line, 5);
  int level = kLogRun;
  const size_t blank = value.find_last_of(' ');
  if (blank != std::string::npos && value.size() - blank == 2 && value.back() >= '0' &&
      value.back() <= '9') {
    level = value.back() - '0';
    value = WithoutTrailingBlanks(value.substr(0, blank));
  }
  if (value.empty()) return {Step::kError, "the LOG: line names no file (or syslog)"};
  if (level < kLogProblems || level > kLogListing) {
    return {Step::kError, "the LOG: level is not 1, 2 or 3"};
  }
  w.log.where = UpperAscii(value) == "SYSLOG" ? std::string(kSyslogName) : value;
  w.log.level = level;
  return Step::kNext;
}

// A CHARSET: or FCHARSET: line: the set named from `position` on.
Outcome CharsetLine(const std::string& upper, size_t position, const Charset*& set) {
  const std::string name = ValueAt(upper, position);
  const Charset* found = FindCharset(name);
  if (found == nullptr) {
    return {Step::kError, Sprintf("\"%s\" is no character set the gateway knows (CP437, "
                                  "CP850, CP866, LATIN-1, LATIN-9, UTF-8, ...)",
                                  name.c_str())};
  }
  set = found;
  return Step::kNext;
}

Outcome MailLine(const WalkState& w, const std::string& upper) {
  const std::string directory = ValueAt(upper, 6);
  if (directory.empty()) return {Step::kError, "the MAIL: line names no directory"};
  if (directory.size() > kPathMax) return TooLong("directory", directory.size(), kPathMax);
  Area area = AreaHere(w);
  area.host = w.last_sub_host;
  area.path = directory;
  area.in_packets = directory == "-";
  area.name = "Mail";
  area.exported = true;
  return Outcome(std::move(area));
}

Outcome AliasLine(WalkState& w, const std::string& line, const std::string& upper, Pass pass) {
  if (w.pass != pass) return Step::kNext;  // the other pass's kind
  std::string why;
  AliasTable table = *w.aliases;
  if (!ApplyAlias(table, pass, w.line_number, line, upper, &why)) return {Step::kError, why};
  w.aliases = std::make_shared<const AliasTable>(std::move(table));
  return Step::kNext;
}

// What is wrong with a line that is neither a keyword line, a comment nor a
// blank line.
std::string Unrecognised(const std::string& upper) {
  if (upper[0] == ' ' || upper[0] == '\t') {
    return "the line begins with a blank or a tab (a keyword or \";\" must stand in the first "
           "column)";
  }
  for (const Keyword& k : kKeywords) {
    const size_t colon = std::string_view(k.text).find(':') + 1;
    if (upper.compare(0, colon, k.text, colon) == 0) {
      return Sprintf("\"%.*s\" is not followed by one blank", static_cast<int>(colon), k.text);
    }
  }
  return "not a keyword line, a comment or a blank line";
}

Outcome ApplyLine(WalkState& w, const std::string& line, const std::string& upper) {
  const Keyword* k = MatchKeyword(upper);
  if (k == nullptr) {
    if (line[0] == ';' || line[0] == '\n') return Step::kNext;
    return {Step::kError, Unrecognised(upper)};
  }
  switch (k->key) {
    case Key::kSub:
      return SubLine(w, line, upper);
    case Key::kInAlias:
      return AliasLine(w, line, upper, Pass::kImport);
    case Key::kOutAlias:
      return AliasLine(w, line, upper, Pass::kExport);
    case Key::kBanner:
      w.banner = CutBanner(line.substr(k->position));
      return Step::kNext;
    case Key::kNode:
      return NumberLine(line, *k, kNodeNumbers, w.gateway_node);
    case Key::kFNode:
      return NumberLine(line, *k, kFidoNumbers, w.fido_node);
    case Key::kFNet:
      return NumberLine(line, *k, kFidoNumbers, w.fido_net);
    case Key::kFZone:
      return NumberLine(line, *k, kFidoNumbers, w.fido_zone);
    case Key::kLocal:
      return NumberLine(line, *k, kNodeNumbers, w.local_node);
    case Key::kCoordinator:
      return NumberLine(line, *k, kNodeNumbers, w.coordinator_node);
    case Key::kMail:
      return MailLine(w, upper);
    case Key::kNetwork: {
      const std::string name = ValueAt(line, k->position);
      if (name.size() > kNetStringMax) return TooLong("network name", name.size(), kNetStringMax);
      w.network_name = name;
      return Step::kNext;
    }
    case Key::kPosts:
      return PostsLine(w, upper);
    case Key::kLog:
      return LogLine(w, line);
    case Key::kCharset:
      return CharsetLine(upper, k->position, w.wwiv_charset);
    case Key::kFCharset:
      return CharsetLine(upper, k->position, w.fido_charset);
    case Key::kTosserWait:
    case Key::kSettleTime:
    case Key::kTosserLock: {
      // Read for the whole run before any pass (ReadTosserSettings); the
      // walk only checks the value.
      TosserSettings unused;
      return TosserLine(line, *k, unused);
    }
    case Key::kInbound:
    case Key::kOutbound:
    case Key::kUplink:
    case Key::kDupeDays:
    case Key::kPacketSize:
    case Key::kMailerWait: {
      // Read for the whole run before any pass (PacketSettingsOf).
      PacketSettings unused;
      return PacketLine(line, *k, unused);
    }
  }
  return Step::kError;
}

}  // namespace

namespace {

// FIDO.NET read once: each line whole, its newline kept, with the count of
// its characters; `read_failed` when a read call failed after the last of
// them (a line cut short by it is not kept, nor taken for what it says).
// Each line is also kept as its readers take it, a C string that a NUL
// byte ends, and that in upper case: every walk reads the same lines.
struct ConfigText {
  bool found = false;
  std::vector<std::string> lines;
  std::vector<std::string> taken;
  std::vector<std::string> upper;
  std::vector<size_t> lengths;
  bool read_failed = false;
};

ConfigText ReadConfigText(Platform& sys, const std::string& path) {
  ConfigText text;
  std::unique_ptr<File> file = sys.Open(path, OpenMode::kRead);
  if (!file) return text;
  text.found = true;
  TextReader reader(std::make_unique<WatchedFile>(std::move(file), text.read_failed));
  std::string line;
  size_t length = 0;
  while (ReadLine(reader, line, length) && !text.read_failed) {
    std::string taken = line.substr(0, line.find('\0'));
    text.upper.push_back(UpperAscii(taken));
    text.taken.push_back(std::move(taken));
    text.lines.push_back(std::move(line));
    text.lengths.push_back(length);
  }
  reader.Close();
  return text;
}

// What line i of FIDO.NET does to the walk.
Outcome TakeLine(WalkState& w, const ConfigText& text, size_t i) {
  const std::string& line = text.taken[i];
  const size_t length = text.lengths[i];
  if (line.empty()) return {Step::kError, "the line begins with a NUL byte"};
  if (length >= kLineChars && line[0] != ';') return TooLong("line", length, kLineChars - 1);
  return ApplyLine(w, line, text.upper[i]);
}

// A new walk keeps of the run's earlier walk the settings that are the
// gateway's own; the rest starts afresh.
WalkState FreshWalk(Pass pass, const Settings& earlier) {
  WalkState w;
  w.pass = pass;
  w.gateway_node = earlier.gateway_node;
  w.coordinator_node = earlier.coordinator_node;
  w.fido_zone = earlier.fido_zone;
  w.fido_net = earlier.fido_net;
  w.fido_node = earlier.fido_node;
  w.network_name = earlier.network_name;
  w.wwiv5 = earlier.wwiv5;
  w.last_sub_host = earlier.last_sub_host;
  w.log = earlier.log;
  return w;
}

// The one walk of a pass over the file, from its first line.
PassPlan WalkPass(const ConfigText& text, const std::string& path, Pass pass,
                  const Settings& earlier) {
  PassPlan plan;
  plan.pass = pass;
  WalkState w = FreshWalk(pass, earlier);
  plan.at_start = w;
  if (!text.found) {
    plan.end = WalkEnd::kNoFile;
    plan.fatal = CantFindConfig(path);
    plan.at_end = earlier;
    return plan;
  }
  size_t i = 0;
  for (; i < text.lines.size(); ++i) {
    w.line_number = static_cast<int16_t>(w.line_number + 1);
    plan.lines_read = w.line_number;
    const std::string& line = text.taken[i];
    Outcome outcome{Step::kNext};
    try {
      outcome = TakeLine(w, text, i);
    } catch (const FatalError& e) {
      plan.end = WalkEnd::kFatal;
      plan.stop_line = w.line_number;
      plan.stop_text = MaskedLine(WithoutNewline(text.lines[i]));
      plan.fatal = e;
      break;
    }
    if (outcome.step == Step::kReady) plan.areas.push_back(std::move(outcome.area));
    if (outcome.step == Step::kPassed) NoteUnexported(plan.passed_over, outcome.area);
    if (outcome.step == Step::kError) {
      plan.end = WalkEnd::kErrorLine;
      plan.stop_line = w.line_number;
      plan.stop_text = MaskedLine(line.substr(0, line.find('\n')));
      plan.stop_reason = outcome.reason;
      break;
    }
  }
  if (i == text.lines.size() && text.read_failed) {
    plan.end = WalkEnd::kReadFailed;
    plan.stop_line = static_cast<int16_t>(w.line_number + 1);
    plan.stop_reason = "the file cannot be read any further";
  }
  plan.at_end = w;
  return plan;
}

// The last TOSSER_LOCK:, TOSSER_WAIT: and SETTLE_TIME: of the whole file.
TosserSettings TosserSettingsOf(const ConfigText& text) {
  TosserSettings settings;
  // Numbered as the walk numbers them, so both name a bad line alike.
  for (size_t i = 0; i < text.lines.size(); ++i) {
    const std::string& line = text.taken[i];
    const Keyword* k = MatchKeyword(text.upper[i]);
    if (k == nullptr ||
        (k->key != Key::kTosserLock && k->key != Key::kTosserWait && k->key != Key::kSettleTime)) {
      continue;
    }
    Outcome outcome = text.lengths[i] >= kLineChars
                          ? TooLong("line", text.lengths[i], kLineChars - 1)
                          : TosserLine(line, *k, settings);
    if (outcome.step != Step::kNext) {
      settings.bad_line = static_cast<int>(i + 1);
      settings.bad_text = WithoutNewline(line);
      settings.bad_reason = std::move(outcome.reason);
      break;
    }
  }
  return settings;
}

// The last INBOUND:, OUTBOUND:, UPLINK:, DUPE_DAYS:, PACKET_SIZE: and
// MAILER_WAIT: of the whole file.
PacketSettings PacketSettingsOf(const ConfigText& text) {
  PacketSettings settings;
  for (size_t i = 0; i < text.lines.size(); ++i) {
    const std::string& line = text.taken[i];
    const Keyword* k = MatchKeyword(text.upper[i]);
    if (k == nullptr || !IsPacketKey(k->key)) continue;
    Outcome outcome = text.lengths[i] >= kLineChars
                          ? TooLong("line", text.lengths[i], kLineChars - 1)
                          : PacketLine(line, *k, settings);
    if (outcome.step != Step::kNext) {
      settings.bad_line = static_cast<int>(i + 1);
      settings.bad_text = MaskedLine(WithoutNewline(line));
      settings.bad_reason = std::move(outcome.reason);
      break;
    }
  }
  return settings;
}

}  // namespace

std::string MaskedLine(const std::string& line) {
  if (UpperAscii(line.substr(0, 8)) != "UPLINK: ") return line;
  const size_t at = PasswordAt(line);
  if (at == std::string::npos) return line;
  const size_t end = line.find_last_not_of(" \t\r\n");
  return line.substr(0, at) + "********" + line.substr(end + 1);
}

Plan ReadPlan(Platform& sys, const std::string& datapath) {
  const std::string path = datapath + "/FIDO.NET";
  const ConfigText text = ReadConfigText(sys, path);
  Plan plan;
  plan.found_ = text.found;
  plan.tosser_ = TosserSettingsOf(text);
  plan.packets_ = PacketSettingsOf(text);
  plan.lines_.reserve(text.lines.size());
  for (const std::string& line : text.lines) {
    const size_t end = line.size() - (!line.empty() && line.back() == '\n' ? 1 : 0);
    plan.lines_.push_back(MaskedLine(line.substr(0, std::min(end, kKeptChars))));
  }
  // Each pass's walk as the run's first, then each after the other's.
  for (Pass pass : kPasses) {
    plan.walks_[PassIndex(pass)][0] = WalkPass(text, path, pass, Settings{});
  }
  for (Pass pass : kPasses) {
    const Pass other = pass == Pass::kImport ? Pass::kExport : Pass::kImport;
    plan.walks_[PassIndex(pass)][1] =
        WalkPass(text, path, pass, plan.walks_[PassIndex(other)][0].at_end);
  }
  return plan;
}

void BeginWalk(const PassPlan& walk) {
  if (walk.end == WalkEnd::kNoFile) throw *walk.fatal;
}

void EndWalk(RunState& rs, const PassPlan& walk) {
  switch (walk.end) {
    case WalkEnd::kEndOfFile:
      return;
    case WalkEnd::kErrorLine:
      rs.report.ConfigLineError(walk.stop_line, walk.stop_text, walk.stop_reason);
      break;
    case WalkEnd::kReadFailed:
      ReportError(rs, Sprintf("Can't read %s/FIDO.NET\n", rs.data_path.c_str()));
      break;
    case WalkEnd::kFatal:
    case WalkEnd::kNoFile:
      throw *walk.fatal;
  }
  rs.run_failed = true;
}

}  // namespace zantor
