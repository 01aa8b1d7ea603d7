// The lines tossers read and write in a FidoNet message text.
#include "formats/fido_body.h"

#include <algorithm>

#include "formats/address.h"
#include "formats/text.h"

namespace zantor {

namespace {

constexpr std::string_view kAreaPrefix = "AREA:";
constexpr std::string_view kSeenByPrefix = "SEEN-BY:";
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
  size_t end = begin;
  while (end < body.size() && body[end] != '\r' && body[end] != '\n') ++end;
  size_t next = end;
  if (next < body.size() && body[next] == '\r') ++next;
  if (next < body.size() && body[next] == '\n') ++next;
  return {body.substr(begin, end - begin), begin, next};
}

// Decimal digits only, 0 to kFidoNumberMax.
std::optional<int16_t> Number(std::string_view s) {
  if (s.empty()) return std::nullopt;
  int32_t n = 0;
  for (const char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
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
    const bool same_net = !line.empty() && n.net == net;
    std::string piece = same_net ? Sprintf(" %d", n.node) : Sprintf(" %d/%d", n.net, n.node);
    if (!line.empty() && line.size() + piece.size() > kEchoLineWidth) {
      out += line;
      out += end;
      line.clear();
      piece = Sprintf(" %d/%d", n.net, n.node);
    }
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

std::vector<TextLine> TextLines(std::string_view body) {
  std::vector<TextLine> lines;
  for (size_t at = 0; at < body.size();) {
    lines.push_back(FirstLine(body, at));
    at = lines.back().next;
  }
  return lines;
}

std::optional<std::string_view> AreaTag(std::string_view body) {
  const std::string_view first = FirstLine(body, 0).text;
  if (first.substr(0, kAreaPrefix.size()) != kAreaPrefix) return std::nullopt;
  return Trimmed(first.substr(kAreaPrefix.size()));
}

std::string_view AfterAreaLine(std::string_view body) {
  if (!AreaTag(body)) return body;
  return body.substr(FirstLine(body, 0).next);
}

std::vector<Kludge> Kludges(std::string_view body) {
  std::vector<Kludge> out;
  for (const TextLine& line : TextLines(body)) {
    if (line.text.empty() || line.text[0] != '\x01') continue;
    const std::string_view rest = line.text.substr(1);
    const size_t stop = std::min(rest.find(':'), rest.find(' '));
    Kludge k;
    k.keyword = rest.substr(0, stop);
    std::string_view value = stop == std::string_view::npos ? "" : rest.substr(stop);
    if (!value.empty() && value[0] == ':') value.remove_prefix(1);
    k.value = Trimmed(value);
    out.push_back(k);
  }
  return out;
}

std::optional<std::string_view> KludgeValue(std::string_view body, std::string_view keyword) {
  for (const Kludge& k : Kludges(body)) {
    if (k.keyword == keyword) return k.value;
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
    at = stop;
    const size_t slash = piece.find('/');
    const std::optional<int16_t> node =
        Number(slash == std::string_view::npos ? piece : piece.substr(slash + 1));
    const std::optional<int16_t> piece_net = slash == std::string_view::npos
                                                 ? std::optional<int16_t>(net)
                                                 : Number(piece.substr(0, slash));
    if (!node || !piece_net || (slash == std::string_view::npos && net == kNoNet)) {
      ++unreadable;
      continue;
    }
    net = *piece_net;
    out.push_back({net, *node});
  }
  return unreadable;
}

SeenByPath ReadSeenByPath(std::string_view body) {
  SeenByPath r;
  int16_t seen_net = kNoNet;
  int16_t path_net = kNoNet;
  for (const TextLine& line : TextLines(body)) {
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
  nodes.erase(std::unique(nodes.begin(), nodes.end()), nodes.end());
  return ShortFormLines(nodes, kSeenByPrefix, end);
}

std::string PathLines(const std::vector<NetNode>& nodes, std::string_view end) {
  return ShortFormLines(nodes, kPathPrefix, end);
}

}  // namespace zantor
