/*
 * Turns draws from a caller's Rng into names, subjects, phone numbers and message bodies, and Unix
 * times into the date texts of the two networks. The functions keep no state of their own: they
 * share only the Rng passed by reference, so each draw moves the stream on and the order of calls
 * decides what later ones produce. Body text is built upwards, words into lines by Line and lines
 * into paragraphs by AppendBody. Both date functions go through ToCivil and draw nothing.
 */
#include "content.h"

#include <cstdio>

namespace zantor_gen {

namespace {

// Pick scales its draw by the table length, so adding or removing an entry in a table it draws
// from changes the output for a given seed.
const char* const kFirst[] = {"John", "Mary", "Ken",   "Lisa",  "Tom",   "Amy",   "Pete", "Jan",
                              "Bob",  "Sue",  "Dave",  "Carol", "Frank", "Helen", "Gus",  "Irene",
                              "Walt", "Nina", "Oscar", "Paula", "Rick",  "Tina",  "Vic",  "Wendy",
                              "Al",   "Beth", "Chuck", "Dora",  "Ed",    "Fay",   "Greg", "Holly",
                              "Ivan", "Jill", "Kurt",  "Lena",  "Mike",  "Nora",  "Otto", "Rosa"};
const char* const kLast[] = {
    "Smith",  "Hart",  "Wood",   "Park",  "Cole",   "Pan",   "Smit", "Miller", "Baker", "Turner",
    "Hughes", "Gray",  "Fox",    "Stone", "Brooks", "Price", "Reed", "Long",   "Perry", "Bell",
    "Ward",   "Kelly", "Bryant", "Young", "Hayes",  "Myers", "Ford", "Hale",   "Lane",  "Moss",
    "Nash",   "Olsen", "Quinn",  "Ross",  "Shaw",   "Todd",  "Voss", "Webb",   "York",  "Zane"};
const char* const kTopics[] = {"Modem strings",
                               "New BBS in town",
                               "Echomail routing",
                               "Node list update",
                               "Baud rates",
                               "Door games",
                               "Sysop meeting",
                               "File echo problems",
                               "Hard disk for sale",
                               "WWIV setup",
                               "Zone gate question",
                               "Weekend downtime",
                               "ANSI art",
                               "Best terminal",
                               "Packet sizes",
                               "Crash mail",
                               "Points and bosses",
                               "Tosser settings",
                               "Old hardware",
                               "Compression tools",
                               "Long distance costs",
                               "Message base repair",
                               "Usenet gating",
                               "Security tips",
                               "Chess by mail",
                               "Ham radio",
                               "Local weather",
                               "Fidonet history",
                               "Upload ratios",
                               "Virus warning"};
// Each entry must start with a lower-case ASCII letter, because Line capitalises its first word by
// arithmetic on the first character.
const char* const kWords[] = {
    "the",     "a",       "and",     "to",      "of",        "in",       "is",       "it",
    "that",    "for",     "you",     "was",     "with",      "on",       "as",       "have",
    "but",     "be",      "they",    "at",      "this",      "from",     "or",       "one",
    "had",     "by",      "word",    "what",    "all",       "we",       "when",     "your",
    "can",     "said",    "there",   "use",     "an",        "each",     "which",    "she",
    "do",      "how",     "their",   "if",      "will",      "up",       "other",    "about",
    "out",     "many",    "then",    "them",    "these",     "so",       "some",     "would",
    "make",    "like",    "him",     "into",    "time",      "has",      "look",     "two",
    "more",    "write",   "go",      "see",     "number",    "no",       "way",      "could",
    "people",  "my",      "than",    "first",   "water",     "been",     "call",     "who",
    "modem",   "board",   "sysop",   "message", "node",      "net",      "zone",     "packet",
    "echo",    "mail",    "file",    "upload",  "download",  "caller",   "baud",     "line",
    "system",  "disk",    "drive",   "program", "version",   "update",   "problem",  "config",
    "setting", "gateway", "network", "hub",     "route",     "point",    "area",     "tosser",
    "door",    "game",    "user",    "account", "password",  "access",   "ratio",    "night",
    "weekend", "phone",   "bill",    "cost",    "fast",      "slow",     "old",      "new",
    "works",   "fine",    "broken",  "again",   "yesterday", "today",    "tomorrow", "maybe",
    "really",  "think",   "know",    "thanks",  "help",      "question", "answer",   "reply",
    "send",    "sent",    "receive", "check",   "error",     "crash",    "reboot",   "install"};
const char* const kPrograms[] = {"GoldED+/LNX 1.1.5", "CrashWrite II/Linux 1.7", "Squish 1.11",
                                 "FastEcho 1.46",     "timEd/386 1.10",          "msged 6.1",
                                 "Blue Wave 2.30",    "FrontDoor 2.26"};
const char* const kBbsWords[] = {"Dragon", "Silver", "Night", "Castle", "Harbor", "Modem",
                                 "Byte",   "Iron",   "Lake",  "Pixel",  "Storm",  "Tower",
                                 "Echo",   "Valley", "Delta", "Cyber",  "Quartz", "Oak"};
const char* const kBbsKinds[] = {"BBS", "Board", "Online", "Connection", "Exchange", "Link"};
const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
// Indexed by days since 1970 modulo 7, hence the start at Thursday, the weekday of 1 January 1970.
const char* const kDays[] = {"Thu", "Fri", "Sat", "Sun", "Mon", "Tue", "Wed"};

// The month runs from 1 to 12, so table lookups subtract 1; weekday is already a zero-based index
// into kDays.
struct Civil {
  int year, month, day, hour, minute, second, weekday;
};

// Days since 1970 to the proleptic Gregorian calendar.
Civil ToCivil(uint32_t t) {
  const int64_t days = t / 86400;
  const int64_t secs = t % 86400;
  // Counts from 1 March of year 0 instead, which puts the leap day at the end of the counted year.
  // For 1704067200, days is 19723 and z is 739191, giving era 5 and doe 8706.
  const int64_t z = days + 719468;
  const int64_t era = z / 146097;
  const int64_t doe = z - era * 146097;
  // Takes out the leap days so that dividing by 365 gives the year within the 400-year era. The
  // last term matters only on the era's final day: 146096 - 100 + 4 - 1 = 145999 yields 399, where
  // 146000 would yield 400.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months count from March as 0, and each run of five spans 153 days. Continuing the example, yoe
  // 23 and doy 306 give mp 10, which becomes day 1, month 1 and, with the January and February
  // correction below, year 2024.
  const int64_t mp = (5 * doy + 2) / 153;
  Civil c;
  c.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  c.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  c.year = static_cast<int>(yoe + era * 400 + (c.month <= 2 ? 1 : 0));
  c.hour = static_cast<int>(secs / 3600);
  c.minute = static_cast<int>(secs / 60 % 60);
  c.second = static_cast<int>(secs % 60);
  c.weekday = static_cast<int>(days % 7);
  return c;
}

// Output beyond 127 characters is cut off. The arguments pass through C varargs, so strings must
// be given as char pointers, not std::string.
std::string Format(const char* fmt, auto... args) {
  char buf[128];
  std::snprintf(buf, sizeof buf, fmt, args...);
  return buf;
}

std::string Line(Rng& r) {
  const size_t width = static_cast<size_t>(r.Range(30, 76));
  std::string line = r.Pick(kWords);
  line[0] = static_cast<char>(line[0] - 'a' + 'A');
  for (;;) {
    const std::string word = r.Pick(kWords);
    // The width limits the words and their spaces; the word that would exceed it is dropped, not
    // carried to the next line. At width 30, a line of 26 characters still takes "net" but not
    // "node".
    if (line.size() + 1 + word.size() > width) break;
    line += ' ';
    line += word;
  }
  line += r.Percent(70) ? "," : ".";
  return line;
}

}  // namespace

std::string PersonName(Rng& r) {
  return std::string(r.Pick(kFirst)) + " " + r.Pick(kLast);
}

std::string Subject(Rng& r) {
  std::string s = r.Pick(kTopics);
  // EchomailKludges compares the first four characters with "Re: " to decide on a REPLY line, so
  // this prefix must keep its exact spelling.
  if (r.Percent(35)) s = "Re: " + s;
  if (r.Percent(10)) s += Format(" (part %d)", r.Range(2, 9));
  return s;
}

std::string BbsName(Rng& r) {
  return std::string("The ") + r.Pick(kBbsWords) + " " + r.Pick(kBbsWords) + " " +
         r.Pick(kBbsKinds);
}

std::string Phone(Rng& r) {
  // Zero padding keeps the text at 12 characters (7 becomes "0007"), which fits the 13-byte phone
  // field of the node list.
  return Format("%03d-%03d-%04d", r.Range(201, 989), r.Range(200, 999), r.Range(0, 9999));
}

std::string Program(Rng& r) {
  // StoredMessage draws once and uses the result for both the PID and the tear line; a second call
  // could return a different program.
  return r.Pick(kPrograms);
}

void AppendBody(Rng& r, std::string& out, size_t target, const std::string& eol) {
  // The target is the total size of `out`, including what the caller put there before, so nothing
  // is added if that already reaches it. The last line is written whole and may run past the
  // target.
  while (out.size() < target) {
    const int lines = r.Range(2, 8);
    const bool quote = r.Percent(20);
    // Drawn once per paragraph, quoted or not, so all lines of a quoted paragraph carry the same
    // initials.
    const std::string initials = std::string(1, r.Pick(kFirst)[0]) + r.Pick(kLast)[0];
    for (int i = 0; i < lines && out.size() < target; ++i) {
      if (quote) out += " " + initials + "> ";
      out += Line(r);
      out += eol;
    }
    // Added even when the target ended the paragraph early, so any appended text closes with a
    // blank line.
    out += eol;
  }
}

std::string FidoDate(uint32_t t) {
  const Civil c = ToCivil(t);
  // Gives 19 characters, such as "01 Jan 24  00:00:00", leaving one byte of the 20-byte DateTime
  // field for the NUL.
  return Format("%02d %s %02d  %02d:%02d:%02d", c.day, kMonths[c.month - 1], c.year % 100, c.hour,
                c.minute, c.second);
}

std::string WwivDate(uint32_t t) {
  const Civil c = ToCivil(t);
  return Format("%s %s %02d %02d:%02d:%02d %d", kDays[c.weekday], kMonths[c.month - 1], c.day,
                c.hour, c.minute, c.second, c.year);
}

}  // namespace zantor_gen
