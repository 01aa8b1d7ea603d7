// Stored message text to WWIV text: line ends become CR LF, FidoNet control
// and routing lines are dropped, and the control lines that address the
// message (FMPT, TOPT, INTL, WWIVGATE) are read on the way.
#include "import/body_reader.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "core/area.h"
#include "core/charset.h"
#include "core/run_state.h"
#include "formats/address.h"
#include "formats/msg_header.h"
#include "formats/text.h"
#include "platform/byte_reader.h"

namespace zantor {

namespace {

bool StartsWith(std::string_view text, size_t from, std::string_view word) {
  return text.size() >= from + word.size() && text.compare(from, word.size(), word) == 0;
}

// The line as a C string: up to its first NUL.
std::string_view UpToNul(const std::string& line) {
  const size_t nul = line.find('\0');
  return std::string_view(line).substr(0, nul == std::string::npos ? line.size() : nul);
}

// The text buffer with its fill level; refuses to pass the longest text allowed, and
// grows the buffer only when a text outgrows it.
class TextOut {
 public:
  TextOut(std::vector<uint8_t>& buf, int32_t limit) : buf_(buf), limit_(limit) {}
  bool Put(char c) { return Put(std::string_view(&c, 1)); }
  // All of `text` or, when it does not fit, nothing.
  bool Put(std::string_view text) {
    // Nothing to copy: an empty buffer may have no storage to copy into.
    if (text.empty()) return true;
    if (text.size() > static_cast<size_t>(limit_ - len_)) return false;
    const size_t end = static_cast<size_t>(len_) + text.size();
    if (end > buf_.size()) buf_.resize(std::max(end, buf_.size() * 2));
    std::memcpy(buf_.data() + len_, text.data(), text.size());
    len_ += static_cast<int32_t>(text.size());
    return true;
  }
  int32_t length() const { return len_; }

 private:
  std::vector<uint8_t>& buf_;
  int32_t limit_;
  int32_t len_ = 0;
};

// "\x01INTL <dest> <orig>": the destination's net and node address the
// message; the origin is the sender's zone, net and node. INTL addresses
// carry no point (FTS-4001), so the sender's point stays as an FMPT line set
// it, unless the origin does name one. A line without an origin sets the
// destination only.
void ReadIntl(const Area& area, std::string_view line, BodyRead& read) {
  const size_t gap = line.find(' ', 6);
  const bool has_orig = gap != std::string_view::npos;
  const FidoAddress own{area.fido_zone, area.fido_net, area.fido_node, 0};
  const FidoAddress dest =
      Faddress(line.substr(5, has_orig ? gap - 5 : std::string_view::npos), own);
  read.dest_zone = dest.zone;
  read.dest_net = dest.net;
  read.dest_node = dest.node;
  if (has_orig) {
    const std::string_view orig_text = line.substr(gap + 1);
    const FidoAddress orig = Faddress(orig_text, own);
    read.origin.zone = orig.zone;
    read.origin.net = orig.net;
    read.origin.node = orig.node;
    if (orig_text.find('.') != std::string_view::npos) read.origin.point = orig.point;
  }
}

enum class Control { kGoOn, kOwnGate };

// A control line (0x01 first): only the addressing words and the
// character-set words have an effect.
Control ReadControl(const Area& area, const std::string& line, BodyRead& read) {
  const std::string_view text = UpToNul(line);
  if (StartsWith(text, 1, "FMPT ")) {
    read.origin.point = Number16(text.substr(6));
  } else if (StartsWith(text, 1, "TOPT ")) {
    read.dest_point = Number16(text.substr(6));
  } else if (StartsWith(text, 1, "INTL ")) {
    ReadIntl(area, text, read);
  } else if (StartsWith(text, 1, "WWIVGATE: ")) {
    read.gate = Number16(text.substr(11));
    if (read.gate == area.local_node) return Control::kOwnGate;
  } else if (StartsWith(text, 1, "CHRS:")) {
    read.chrs = CharsetOfChrs(text.substr(6));
  } else if (StartsWith(text, 1, "CHARSET:")) {
    // The name FSC-0054 gave the CHRS line at first.
    read.chrs = CharsetOfChrs(text.substr(9));
  } else if (StartsWith(text, 1, "CODEPAGE:")) {
    read.codepage = CharsetOfCodepage(text.substr(10));
  }
  return Control::kGoOn;
}

bool IsRoutingLine(const std::string& line) {
  return StartsWith(line, 0, "AREA:") || StartsWith(line, 0, "SEEN-BY:") ||
         StartsWith(line, 0, "EID:") || StartsWith(line, 0, "TOPT") || StartsWith(line, 0, "FMPT");
}

// Copies a line up to its first NUL, its CR as CR LF. A line holds at most
// one CR, its last byte (ReadLine ends a line there).
bool CopyLine(TextOut& out, const std::string& line) {
  const std::string_view text = UpToNul(line);
  if (!out.Put(text)) return false;
  return text.empty() || text.back() != '\r' || out.Put('\n');
}

// The count of plain line bytes that `p` starts with, at most `n`: CR ends
// a line, LF and 0x8D (a soft CR) are dropped. Each is looked for in what
// is left before the one found so far.
size_t PlainRun(const uint8_t* p, size_t n) {
  for (const int stop : {0x0D, 0x0A, 0x8D}) {
    const void* found = std::memchr(p, stop, n);
    if (found != nullptr) n = static_cast<size_t>(static_cast<const uint8_t*>(found) - p);
  }
  return n;
}

}  // namespace

// Over the reader's buffer: each run of plain bytes is appended at once.
int16_t ReadLine(std::string& line, ByteReader& in) {
  line.clear();
  for (;;) {
    size_t count = 0;
    const uint8_t* p = in.Peek(count);
    if (p == nullptr) return -1;
    size_t i = 0;
    while (i < count) {
      const size_t room = static_cast<size_t>(kLineMax) - line.size();
      const size_t limit = std::min(count, i + room);
      const size_t end = i + PlainRun(p + i, limit - i);
      line.append(reinterpret_cast<const char*>(p + i), end - i);
      i = end;
      if (line.size() == static_cast<size_t>(kLineMax)) {
        in.Skip(static_cast<int64_t>(i));
        return kLineMax;
      }
      if (i == count) break;
      const uint8_t c = p[i++];
      if (c != '\r') continue;
      line.push_back('\r');
      in.Skip(static_cast<int64_t>(i));
      return 0;
    }
    in.Skip(static_cast<int64_t>(i));
  }
}

namespace {

// What the stored header says, before any control line.
BodyRead FromStoredHeader(const Area& area, const MsgHeader& stored) {
  BodyRead read;
  read.origin = {area.fido_zone, stored.origNet, stored.origNode, 0};
  read.dest_zone = area.fido_zone;
  read.dest_net = stored.destNet;
  read.dest_node = stored.destNode;
  return read;
}

// Every line of the text from the reader's position; false when the text
// would pass its limit.
bool ReadLines(const Area& area, ByteReader& in, std::string& line, TextOut& out, BodyRead& read) {
  line.reserve(kLineMax + 1);
  for (;;) {
    const int16_t result = ReadLine(line, in);
    if (!line.empty() && line[0] == '\x01') {
      if (ReadControl(area, line, read) == Control::kOwnGate) {
        read.length = 0;
        return true;
      }
    } else if (IsRoutingLine(line) || (!line.empty() && line[0] == '\r' && out.length() == 0)) {
      // dropped
    } else if (!CopyLine(out, line)) {
      return false;
    }
    if (result == -1) {
      read.length = out.length();
      return true;
    }
  }
}

}  // namespace

BodyRead ConvertStoredText(const Area& area, const MsgHeader& stored, ByteReader& in,
                           std::string& line, std::vector<uint8_t>& text, int32_t limit) {
  BodyRead read = FromStoredHeader(area, stored);
  TextOut out(text, limit);
  if (!MailArea(area)) {
    // The addressee field as a C string.
    const std::string& to = stored.toUserName;
    if (!out.Put("To: ") || !out.Put(std::string_view(to).substr(0, to.find('\0'))) ||
        !out.Put("\r\n\r\n")) {
      read.length = kTextTooLong;
      return read;
    }
  }
  if (!ReadLines(area, in, line, out, read)) read.length = kTextTooLong;
  return read;
}

}  // namespace zantor
