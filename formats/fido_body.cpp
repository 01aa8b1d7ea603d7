// The lines tossers read and write in a FidoNet message text.
#include "formats/fido_body.h"

#include <algorithm>

#include "formats/address.h"
#include "formats/text.h"

namespace zantor {

namespace {

constexpr std::string_view kAreaPrefix = "AREA:";
constexpr std::string_view kSeenByPrefix = "SEEN-BY:";
// The hex escape ends at the P, which is no hex digit; a keyword starting with A to F would be
// drawn into it.
constexpr std::string_view kPathPrefix = "\x01PATH:";

bool Blank(char c) {
  return c == ' ' || c == '\t';
}

std::string_view Trimmed(std::string_view s) {
  while (!s.empty() && Blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && Blank(s.back())) s.remove_suffix(1);
  return s;
}

// The first line of `body`, and where the next begins.
TextLine FirstLine(std::string_view body, size_t begin) {
  // Stops at the first line end, so asking for one line does not search a long text for both CR
  // and LF as LineCursor does.
  size_t end = begin;
  while (end < body.size() && body[end] != '\r' && body[end] != '\n') ++end;
  size_t next = end;
  if (next < body.size() && body[next] == '\r') ++next;
  if (next < body.size() && body[next] == '\n') ++next;
  return {body.substr(begin, end - begin), begin, next};
}

// The keyword and value of a control line; nothing for any other line.
std::optional<Kludge> KludgeOf(std::string_view line) {
  if (line.empty() || line[0] != '\x01') return std::nullopt;
  const std::string_view rest = line.substr(1);
  // Whichever comes first ends the keyword: in "INTL 1:2/3 4:5/6" that is the blank, and the
  // colons stay in the value. npos is the largest size_t, so min passes over a character that is
  // missing.
  const size_t stop = std::min(rest.find(':'), rest.find(' '));
  // With neither found the keyword is the whole rest and the value is empty; substr from npos
  // would throw.
  std::string_view value = stop == std::string_view::npos ? "" : rest.substr(stop);
  if (!value.empty() && value[0] == ':') value.remove_prefix(1);
  return Kludge{rest.substr(0, stop), Trimmed(value)};
}

// Decimal digits only, 0 to kFidoNumberMax.
std::optional<int16_t> Number(std::string_view s) {
  if (s.empty()) return std::nullopt;
  int32_t n = 0;
  for (const char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
    // Tested at each digit, so a long run of digits is refused before n can overflow. Signs are
    // refused above, so text cannot yield kNoNet.
    if (n > kFidoNumberMax) return std::nullopt;
  }
  return static_cast<int16_t>(n);
}

// Lines "<prefix> a/b c d/e ..." within kEchoLineWidth.
std::string ShortFormLines(const std::vector<NetNode>& nodes, std::string_view prefix,
                           std::string_view end) {
  std::string out;
  std::string line;
  int16_t net = 0;
  for (const NetNode& n : nodes) {
    // An empty line makes this false whatever `net` holds, so its starting 0 is not taken for a
    // net already written.
    const bool same_net = !line.empty() && n.net == net;
    // Each piece brings its own leading blank, also the one after the prefix's colon: 1/1, 1/2 and
    // 200/5 give "SEEN-BY: 1/1 2 200/5".
    std::string piece = same_net ? Sprintf(" %d", n.node) : Sprintf(" %d/%d", n.net, n.node);
    if (!line.empty() && line.size() + piece.size() > kEchoLineWidth) {
      out += line;
      out += end;
      line.clear();
      // The piece may have been the bare node; it now opens a line, where the net has to be
      // written again.
      piece = Sprintf(" %d/%d", n.net, n.node);
    }
    // The prefix is put in only when a node follows, so an empty list gives no line at all.
    if (line.empty()) line = prefix;
    line += piece;
    net = n.net;
  }
  if (!line.empty()) {
    out += line;
    out += end;
  }
  return out;
}

}  // namespace

LineCursor::LineCursor(std::string_view body)
    : body_(body), cr_(body.find('\r')), lf_(body.find('\n')) {}

bool LineCursor::Next(TextLine& line) {
  if (at_ >= body_.size()) return false;
  // npos is never less than at_, so a character once found missing is not searched for again.
  if (cr_ < at_) cr_ = body_.find('\r', at_);
  if (lf_ < at_) lf_ = body_.find('\n', at_);
  const size_t end = std::min({cr_, lf_, body_.size()});
  size_t next = end;
  // A CR and LF together end one line, while "\r\r" leaves an empty line between. A text that ends
  // in a line end has no further empty line after it.
  if (next < body_.size() && body_[next] == '\r') ++next;
  if (next < body_.size() && body_[next] == '\n') ++next;
  line = {body_.substr(at_, end - at_), at_, next};
  at_ = next;
  return true;
}

std::vector<TextLine> TextLines(std::string_view body) {
  std::vector<TextLine> lines;
  LineCursor cursor(body);
  for (TextLine line; cursor.Next(line);) lines.push_back(line);
  return lines;
}

std::optional<std::string_view> AreaTag(std::string_view body) {
  const std::string_view first = FirstLine(body, 0).text;
  // Letter case counts. A bare "AREA:" line gives an empty tag, which is not the same as none.
  if (first.substr(0, kAreaPrefix.size()) != kAreaPrefix) return std::nullopt;
  return Trimmed(first.substr(kAreaPrefix.size()));
}

std::string_view AfterAreaLine(std::string_view body) {
  if (!AreaTag(body)) return body;
  return body.substr(FirstLine(body, 0).next);
}

std::vector<Kludge> Kludges(std::string_view body) {
  std::vector<Kludge> out;
  LineCursor cursor(body);
  for (TextLine line; cursor.Next(line);) {
    if (const std::optional<Kludge> k = KludgeOf(line.text)) out.push_back(*k);
  }
  return out;
}

std::optional<std::string_view> KludgeValue(std::string_view body, std::string_view keyword) {
  LineCursor cursor(body);
  for (TextLine line; cursor.Next(line);) {
    const std::optional<Kludge> k = KludgeOf(line.text);
    if (k && k->keyword == keyword) return k->value;
  }
  return std::nullopt;
}

size_t ParseNetNodes(std::string_view text, int16_t& net, std::vector<NetNode>& out) {
  size_t unreadable = 0;
  size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && Blank(text[at])) ++at;
    size_t stop = at;
    while (stop < text.size() && !Blank(text[stop])) ++stop;
    if (stop == at) break;
    const std::string_view piece = text.substr(at, stop - at);
    // Moved on before the piece is judged, so an unreadable one is passed over and the loop still
    // advances.
    at = stop;
    const size_t slash = piece.find('/');
    // Splitting at the first slash leaves "2/3" as the node of "1/2/3", which Number refuses, as
    // it does the dot in "5.1".
    const std::optional<int16_t> node =
        Number(slash == std::string_view::npos ? piece : piece.substr(slash + 1));
    const std::optional<int16_t> piece_net = slash == std::string_view::npos
                                                 ? std::optional<int16_t>(net)
                                                 : Number(piece.substr(0, slash));
    if (!node || !piece_net || (slash == std::string_view::npos && net == kNoNet)) {
      ++unreadable;
      continue;
    }
    // Changed only by a piece read in full: after "1/1 9/x 2" the net is still 1, and the 2 is
    // read as 1/2.
    net = *piece_net;
    out.push_back({net, *node});
  }
  return unreadable;
}

SeenByPath ReadSeenByPath(std::string_view body) {
  SeenByPath r;
  // Each kind of line carries its own net, so a PATH line between two SEEN-BY lines does not alter
  // how the second one's bare nodes are read.
  int16_t seen_net = kNoNet;
  int16_t path_net = kNoNet;
  LineCursor cursor(body);
  for (TextLine line; cursor.Next(line);) {
    if (line.text.substr(0, kSeenByPrefix.size()) == kSeenByPrefix) {
      r.unreadable += ParseNetNodes(line.text.substr(kSeenByPrefix.size()), seen_net, r.seen_by);
    } else if (line.text.substr(0, kPathPrefix.size()) == kPathPrefix) {
      r.unreadable += ParseNetNodes(line.text.substr(kPathPrefix.size()), path_net, r.path);
    }
  }
  return r;
}

std::string SeenByLines(std::vector<NetNode> nodes, std::string_view end) {
  std::sort(nodes.begin(), nodes.end());
  // unique drops only neighbours that are equal, so the sort by net, then node, has to come first.
  nodes.erase(std::unique(nodes.begin(), nodes.end()), nodes.end());
  return ShortFormLines(nodes, kSeenByPrefix, end);
}

// Neither sorted nor thinned out: a node that appears twice is written twice.
std::string PathLines(const std::vector<NetNode>& nodes, std::string_view end) {
  return ShortFormLines(nodes, kPathPrefix, end);
}

}  // namespace zantor
