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

namespace zantor {

namespace {

// The longest line a keyword line may be, newline included (the old
// 160-byte line buffer held 159). A longer line is still read whole, so its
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
  kSettleTime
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
};

// What a line does to the walk.
enum class Step {
  kNext,    // go on with the next line
  kReady,   // an area is ready for the pass
  kError,   // an error line: its message is still to be printed
  kOver,    // the walk is over, its message printed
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
Area AreaHere(const RunState& rs) {
  Area a;
  a.line = rs.line_number;
  a.banner = rs.banner;
  a.wwiv_charset = rs.wwiv_charset;
  a.fido_charset = rs.fido_charset;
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

// The line every sysop knows, then why, once per run however many walks
// stop there.
void ReportErrorLine(RunState& rs, const std::string& line, const std::string& reason) {
  rs.report.ConfigLineError(rs.line_number, line, reason);
  rs.config_error = true;
  rs.run_failed = true;
}

void ReportReadError(RunState& rs) {
  ReportError(rs, Sprintf("Can't read %s/FIDO.NET\n", rs.data_path.c_str()));
  rs.config_error = true;
  rs.run_failed = true;
}

void EndWalk(RunState& rs) {
  if (rs.net_reader) rs.net_reader->Close();
  rs.net_reader.reset();
}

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

Outcome SubLine(RunState& rs, const std::string& line, const std::string& upper) {
  int16_t start[5];
  int pos = 3;  // the colon of "SUB: "
  for (int16_t& s : start) {
    s = Parse(rs, pos, upper);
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
  Area area = AreaHere(rs);
  if (rs.posts == PostsBy::kName) {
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
  rs.last_sub_host = area.host;
  area.path = directory;
  area.name = name;
  if (Outcome flag = ExportFlag(line, at(4), area.exported); flag.step != Step::kNext) {
    return flag;
  }
  if (rs.pass == Pass::kImport || area.exported) return Outcome(std::move(area));
  return Outcome(std::move(area), Step::kPassed);
}

Outcome PostsLine(RunState& rs, const std::string& upper) {
  const std::string value = ValueAt(upper, 7);
  if (value == "NAME") {
    rs.posts = PostsBy::kName;
    rs.wwiv5 = true;
  } else if (value == "NUMBER") {
    rs.posts = PostsBy::kNumber;
  } else {
    return {Step::kError, "the POSTS: value is neither NAME nor NUMBER"};
  }
  return Step::kNext;
}

// "LOG: <file or syslog> [level]": the level, 1 to 3, is a last word of
// one digit; without it 2.
Outcome LogLine(RunState& rs, const std::string& line) {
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
  rs.log_target.where = UpperAscii(value) == "SYSLOG" ? std::string(kSyslogName) : value;
  rs.log_target.level = level;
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

Outcome MailLine(const RunState& rs, const std::string& upper) {
  const std::string directory = ValueAt(upper, 6);
  if (directory.empty()) return {Step::kError, "the MAIL: line names no directory"};
  if (directory.size() > kPathMax) return TooLong("directory", directory.size(), kPathMax);
  Area area = AreaHere(rs);
  area.host = rs.last_sub_host;
  area.path = directory;
  area.name = "Mail";
  area.exported = true;
  return Outcome(std::move(area));
}

Outcome AliasLine(RunState& rs, const std::string& line, const std::string& upper, Pass pass) {
  if (rs.pass != pass) return Step::kNext;  // the other pass's kind
  std::string why;
  if (ApplyAlias(rs, line, upper, &why)) return Step::kNext;
  return {Step::kError, why};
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

Outcome ApplyLine(RunState& rs, const std::string& line, const std::string& upper) {
  const Keyword* k = MatchKeyword(upper);
  if (k == nullptr) {
    if (line[0] == ';' || line[0] == '\n') return Step::kNext;
    return {Step::kError, Unrecognised(upper)};
  }
  switch (k->key) {
    case Key::kSub:
      return SubLine(rs, line, upper);
    case Key::kInAlias:
      return AliasLine(rs, line, upper, Pass::kImport);
    case Key::kOutAlias:
      return AliasLine(rs, line, upper, Pass::kExport);
    case Key::kBanner:
      rs.banner = CutBanner(line.substr(k->position));
      return Step::kNext;
    case Key::kNode:
      return NumberLine(line, *k, kNodeNumbers, rs.gateway_node);
    case Key::kFNode:
      return NumberLine(line, *k, kFidoNumbers, rs.fido_node);
    case Key::kFNet:
      return NumberLine(line, *k, kFidoNumbers, rs.fido_net);
    case Key::kFZone:
      return NumberLine(line, *k, kFidoNumbers, rs.fido_zone);
    case Key::kLocal:
      return NumberLine(line, *k, kNodeNumbers, rs.local_node);
    case Key::kCoordinator:
      return NumberLine(line, *k, kNodeNumbers, rs.coordinator_node);
    case Key::kMail:
      return MailLine(rs, upper);
    case Key::kNetwork: {
      const std::string name = ValueAt(line, k->position);
      if (name.size() > kNetStringMax) return TooLong("network name", name.size(), kNetStringMax);
      rs.network_name = name;
      return Step::kNext;
    }
    case Key::kPosts:
      return PostsLine(rs, upper);
    case Key::kLog:
      return LogLine(rs, line);
    case Key::kCharset:
      return CharsetLine(upper, k->position, rs.wwiv_charset);
    case Key::kFCharset:
      return CharsetLine(upper, k->position, rs.fido_charset);
    case Key::kTosserWait:
    case Key::kSettleTime:
    case Key::kTosserLock: {
      // Read for the whole run before any pass (ReadTosserSettings); the
      // walk only checks the value.
      TosserSettings unused;
      return TosserLine(line, *k, unused);
    }
  }
  return Step::kError;
}

}  // namespace

void OpenNet(RunState& rs, Pass pass) {
  rs.pass = pass;
  rs.banner.clear();
  rs.local_node = 0;
  rs.aliases.clear();
  rs.line_number = 0;
  rs.posts = PostsBy::kNumber;
  rs.wwiv_charset = &DefaultCharset();
  rs.fido_charset = &DefaultCharset();
  rs.config_error = false;
  EndWalk(rs);
  const std::string name = rs.data_path + "/FIDO.NET";
  std::unique_ptr<File> file = rs.sys.Open(name, OpenMode::kRead);
  if (!file) throw CantFindConfig(name);
  rs.net_read_failed = false;
  rs.net_reader = std::make_unique<TextReader>(
      std::make_unique<WatchedFile>(std::move(file), rs.net_read_failed));
}

namespace {

// What one line read from FIDO.NET does to the walk.
Outcome TakeLine(RunState& rs, std::string& line, size_t length) {
  // The line is a C string to every reader of it: a NUL byte ends it.
  line.resize(std::min(line.size(), line.find('\0')));
  if (line.empty()) return {Step::kError, "the line begins with a NUL byte"};
  if (length >= kLineChars && line[0] != ';') return TooLong("line", length, kLineChars - 1);
  return ApplyLine(rs, line, UpperAscii(line));
}

}  // namespace

std::optional<Area> NextEnt(RunState& rs, WalkWatcher* watcher, PassedOver* passed_over) {
  if (!rs.net_reader) return std::nullopt;
  std::string line;
  for (;;) {
    rs.line_number = static_cast<int16_t>(rs.line_number + 1);
    size_t length = 0;
    const bool got = ReadLine(*rs.net_reader, line, length);
    // A line cut short by a failed read is not taken for what it says.
    if (rs.net_read_failed) {
      ReportReadError(rs);
      if (watcher) watcher->LineRejected("the file cannot be read any further");
    }
    if (!got || rs.net_read_failed) break;
    if (watcher) watcher->LineRead(rs.line_number, line);
    Outcome outcome = TakeLine(rs, line, length);
    const Step step = outcome.step;
    if (step == Step::kReady) return std::move(outcome.area);
    if (step == Step::kPassed && passed_over) NoteUnexported(*passed_over, outcome.area);
    if (step == Step::kError) ReportErrorLine(rs, line, outcome.reason);
    if (watcher && !outcome.reason.empty()) watcher->LineRejected(outcome.reason);
    if (step == Step::kError || step == Step::kOver) break;
  }
  EndWalk(rs);
  return std::nullopt;
}

TosserSettings ReadTosserSettings(RunState& rs, const std::string& datapath) {
  TosserSettings settings;
  std::unique_ptr<File> file = rs.sys.Open(datapath + "/FIDO.NET", OpenMode::kRead);
  if (!file) return settings;
  TextReader reader(std::move(file));
  std::string line;
  size_t length = 0;
  // Numbered as the walk numbers them, so both name a bad line alike.
  for (int number = 1; ReadLine(reader, line, length); ++number) {
    line.resize(std::min(line.size(), line.find('\0')));
    const Keyword* k = MatchKeyword(UpperAscii(line));
    if (k == nullptr ||
        (k->key != Key::kTosserLock && k->key != Key::kTosserWait && k->key != Key::kSettleTime)) {
      continue;
    }
    Outcome outcome = length >= kLineChars ? TooLong("line", length, kLineChars - 1)
                                           : TosserLine(line, *k, settings);
    if (outcome.step != Step::kNext) {
      settings.bad_line = number;
      settings.bad_text = WithoutNewline(line);
      settings.bad_reason = std::move(outcome.reason);
      break;
    }
  }
  return settings;
}

void CloseNet(RunState& rs) {
  EndWalk(rs);
}

int16_t Parse(RunState& /*rs*/, int pos, const std::string& upper) {
  size_t i = pos < 0 ? 0 : static_cast<size_t>(pos) + 1;
  while (i < upper.size() && upper[i] != ' ') ++i;
  while (i < upper.size() && upper[i] == ' ') ++i;
  if (i >= upper.size()) return -1;
  return static_cast<int16_t>(i);
}

}  // namespace zantor
