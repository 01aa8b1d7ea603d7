// The lines of a FidoNet message text that tossers read and write: the
// AREA: line of echomail (FTS-0004), the control lines (0x01 and a
// keyword: INTL, FMPT, TOPT, MSGID, REPLY, PID, TZUTC, CHRS, PATH...), and
// the SEEN-BY: and ^APATH: lines with their 2D address lists, in which a
// net is written once for a run of nodes of that net ("1/1 2 200/5").
//
// Lines end at a CR; a LF after the CR belongs to the end, and a lone LF
// ends a line too. The views returned point into the text given.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zantor {

// The lines of a text, with the end of each (`next` is where the line
// after it begins).
struct TextLine {
  std::string_view text;
  size_t begin = 0;
  size_t next = 0;
};
std::vector<TextLine> TextLines(std::string_view body);

// The same lines one at a time, with nothing collected: each call of Next
// gives the line after the last one, false once the text is through.
class LineCursor {
 public:
  explicit LineCursor(std::string_view body);
  bool Next(TextLine& line);

 private:
  std::string_view body_;
  size_t at_ = 0;
  // The first CR and the first LF at or after at_ (npos when there is
  // none), each looked for again only once at_ has passed it, so the text
  // is searched once for each.
  size_t cr_ = 0;
  size_t lf_ = 0;
};

// The tag of the AREA: line, when it is the text's first line ("AREA:TAG",
// blanks around the tag left out), and the text after that line.
std::optional<std::string_view> AreaTag(std::string_view body);
std::string_view AfterAreaLine(std::string_view body);

struct Kludge {
  std::string_view keyword;  // as written, without a colon ("MSGID", "INTL")
  std::string_view value;    // after the colon or blank, trailing blanks left out
};
// Every control line of the text, in order; "^APATH:" lines among them.
std::vector<Kludge> Kludges(std::string_view body);
// The value of the first control line whose keyword is `keyword` (as
// written, letter case counts).
std::optional<std::string_view> KludgeValue(std::string_view body, std::string_view keyword);

struct NetNode {
  int16_t net = 0;
  int16_t node = 0;
  auto operator<=>(const NetNode&) const = default;
};

// A 2D list in FTS-0004's short form, appended to `out`: "net/node"
// sets the net for the nodes after it. `net` carries the net over from
// line to line (kNoNet before the first "net/node"). A piece that is not
// an address (a point, a stray word, a node before any net) is passed
// over and counted in the result.
inline constexpr int16_t kNoNet = -1;
size_t ParseNetNodes(std::string_view text, int16_t& net, std::vector<NetNode>& out);

struct SeenByPath {
  std::vector<NetNode> seen_by;  // every SEEN-BY: line, in order
  std::vector<NetNode> path;     // every ^APATH: line, in order
  size_t unreadable = 0;         // pieces of those lines passed over
};
SeenByPath ReadSeenByPath(std::string_view body);

// Lines within this many bytes, the line end not counted, so that each
// fits 80 columns.
inline constexpr size_t kEchoLineWidth = 79;

// "SEEN-BY: " lines holding `nodes` sorted, each once; a net is written
// at the start of each line and wherever it changes. Each line ends with
// `end`.
std::string SeenByLines(std::vector<NetNode> nodes, std::string_view end = "\r");
// "\x01PATH: " lines holding `nodes` in the order given (the order the
// message travelled), in the same short form.
std::string PathLines(const std::vector<NetNode>& nodes, std::string_view end = "\r");

}  // namespace zantor
