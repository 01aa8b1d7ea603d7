// One WWIV packet message into a FidoNet stored message. The text is read
// item by item (a post's sub name when it travels by name, addressee in the
// mail area, title, sender line, date line, body) and never beyond its
// `length` bytes, so the packet stays readable after any message, however
// it is made. Every field is cut to its width, and the rest of an overlong
// item is consumed, never read as the next one.
#include "export/fidoize.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "config/alias.h"
#include "core/area.h"
#include "core/error.h"
#include "core/run_state.h"
#include "formats/address.h"
#include "formats/date_text.h"
#include "formats/msg_header.h"
#include "formats/net_header.h"
#include "formats/text.h"
#include "platform/byte_reader.h"

namespace zantor {

namespace {

constexpr size_t kNameWidth = 35;  // fromUserName, toUserName less their NUL
// Of a mail's addressee, read before the " OF " rule cuts it: a name with
// its address, which must not be cut into another address.
constexpr size_t kAddresseeKept = 255;
constexpr int kTitleBytes = 70;       // title bytes read into subject
constexpr size_t kSubjectLimit = 70;  // a title with a "RE:" line added
constexpr size_t kSenderWidth = 79;   // the sender line kept in tname
// Every file the pass writes is entered on this system: tossers pack a
// stored message for sending only when it has the Local bit (and not Sent).
constexpr uint16_t kPostAttribute = kAttrLocal;
constexpr uint16_t kMailAttribute = kAttrLocal | kAttrKillSent | kAttrPrivate;

// The message text: `length` bytes from the reader's position.
class Text {
 public:
  Text(ByteReader& in, int32_t length) : in_(in), left_(length) {}
  bool AtEnd() const { return left_ <= 0; }
  bool ReadFailed() const { return in_.Error(); }
  // The next byte, or -1 when the text or the file has ended.
  int Get() {
    if (left_ <= 0) return -1;
    const int c = in_.Get();
    if (c >= 0) --left_;
    return c;
  }
  // Bytes that are consumed unseen (the LF after a line's CR, the bytes of
  // a group): whether they are there is not tested.
  void Pass(int n) {
    for (; n > 0 && left_ > 0; --n) {
      in_.Get();
      --left_;
    }
  }
  // The text bytes the reader holds, at most what is left of the text;
  // nullptr when the file has none there (its end or a read error). They
  // are taken with Take.
  const uint8_t* Chunk(size_t& n) {
    const uint8_t* p = in_.Peek(n);
    if (p != nullptr && static_cast<int64_t>(n) > left_) n = static_cast<size_t>(left_);
    return p;
  }
  void Take(size_t n) {
    in_.Skip(static_cast<int64_t>(n));
    left_ -= static_cast<int64_t>(n);
  }
  // Bytes passed unseen that the file does not have: counted all the same.
  void Drop(int n) { left_ -= std::min<int64_t>(n, left_); }

 private:
  ByteReader& in_;
  int64_t left_;
};

// Where a text stops short, the reader tells a failed read from an end.
ErrorKind StopKind(const Text& text) {
  return text.ReadFailed() ? ErrorKind::kReadFailed : ErrorKind::kTextEndsEarly;
}

[[noreturn]] void TextEndsEarly(const Area& area, const Text& text) {
  throw BadPacketText(area.gateway_node, StopKind(text));
}

bool StartsWith(const std::string& s, const char* prefix) {
  return s.compare(0, std::strlen(prefix), prefix) == 0;
}

// A post by sub name carries the name and its NUL before the title.
void PassSubName(const Area& area, Text& text) {
  for (;;) {
    const int c = text.Get();
    if (c < 0) TextEndsEarly(area, text);
    if (c == 0) return;
  }
}

void ReadAddressee(const Area& area, Text& text, std::string& to) {
  to.clear();
  for (;;) {
    const int c = text.Get();
    if (c < 0) TextEndsEarly(area, text);
    if (c == 0) break;
    if (to.size() <= kAddresseeKept) to.push_back(static_cast<char>(c));
  }
  UpperInPlace(to);
}

// At most 70 bytes, the NUL included; the rest of a longer title is
// consumed up to its NUL.
void ReadTitle(const Area& area, Text& text, std::string& subject) {
  subject.clear();
  for (int i = 0; i < kTitleBytes; ++i) {
    const int c = text.Get();
    if (c < 0) TextEndsEarly(area, text);
    if (c == 0) return;
    subject.push_back(static_cast<char>(c));
  }
  for (;;) {
    const int c = text.Get();
    if (c < 0) TextEndsEarly(area, text);
    if (c == 0) return;
  }
}

// The bytes up to the line's CR (the first `keep` of them kept in `out`
// when it is given), then the one byte after the CR.
void ReadLine(const Area& area, Text& text, std::string* out, size_t keep) {
  if (out) out->clear();
  for (;;) {
    const int c = text.Get();
    if (c < 0) TextEndsEarly(area, text);
    if (c == '\r') break;
    if (out && out->size() < keep) out->push_back(static_cast<char>(c));
  }
  text.Pass(1);
}

// The sender's name: the sender line as a C string, cut at its last '#'
// ("SYSOP #1" gives "SYSOP ").
void CutSenderName(std::string& line) {
  const size_t nul = line.find('\0');
  if (nul != std::string::npos) line.resize(nul);
  const size_t hash = line.rfind('#');
  if (hash != std::string::npos) line.resize(hash);
}

// "N%d U%d", or what an OUT_ALIAS: line puts in its place. True for an alias.
bool SetSender(const Area& area, const NetHeader& header, std::string& from) {
  from = Sprintf("N%d U%d", header.from_system, header.from_user);
  const AliasEntry* alias = FindAlias(*area.aliases, from);
  if (!alias) return false;
  from.assign(alias->replacement, 0, kNameWidth);
  return true;
}

// The text buffer keeps its size from message to message and grows only
// when a longer body comes.
class Body {
 public:
  explicit Body(std::vector<uint8_t>& buf) : buf_(buf) {}
  void Put(uint8_t c) {
    if (n_ >= buf_.size()) buf_.resize(buf_.size() < 1024 ? 1024 : buf_.size() * 2);
    buf_[n_++] = c;
  }
  void Put(const std::string& s) {
    for (char c : s) Put(static_cast<uint8_t>(c));
  }
  // Room for n more bytes, written at the pointer returned and then counted
  // with Commit.
  uint8_t* Reserve(size_t n) {
    while (buf_.size() < n_ + n) buf_.resize(buf_.size() < 1024 ? 1024 : buf_.size() * 2);
    return buf_.data() + n_;
  }
  void Commit(size_t n) { n_ += n; }
  size_t size() const { return n_; }
  uint8_t* data() { return buf_.data(); }
  // The first line from `start`: its length up to the CR or the end.
  size_t LineLength(size_t start) const {
    const void* cr = std::memchr(buf_.data() + start, '\r', n_ - start);
    return cr ? static_cast<size_t>(static_cast<const uint8_t*>(cr) - (buf_.data() + start))
              : n_ - start;
  }
  bool Begins(size_t start, const char* three) const {
    return n_ - start >= 3 && std::memcmp(buf_.data() + start, three, 3) == 0;
  }
  void Erase(size_t start, size_t count) {
    std::memmove(buf_.data() + start, buf_.data() + start + count, n_ - start - count);
    n_ -= count;
  }
  const char* chars(size_t start) const {
    return reinterpret_cast<const char*>(buf_.data() + start);
  }
  void Terminate() {
    Put(0);
    --n_;
  }

 private:
  std::vector<uint8_t>& buf_;
  size_t n_ = 0;
};

// What each byte of a body becomes (see ReadBody). Bytes 32 to 255 are the
// text, in the character set WWIV keeps (the CHRS line names it); a line
// end CR LF becomes a lone CR, as FidoNet ends its lines.
enum BodyByte : uint8_t { kDropped, kKept, kCr, kLf, kColour, kGroup, kMark };
constexpr BodyByte KindOfBodyByte(size_t c) {
  if (c >= 32) return kKept;
  switch (c) {
    case 13:
      return kCr;
    case 10:
      return kLf;
    case 3:
      return kColour;
    case 1:
      return kGroup;
    case 4:
      return kMark;
    default:
      return kDropped;
  }
}
constexpr std::array<uint8_t, 256> kBodyBytes = [] {
  std::array<uint8_t, 256> kinds{};
  for (size_t c = 0; c < kinds.size(); ++c) kinds[c] = KindOfBodyByte(c);
  return kinds;
}();

// The count of bytes from `p` on, of `n`, that are plain text (32 to 255),
// eight at a time: a word holds a byte below 32 exactly when some byte of
// the word minus 32 in each byte borrows into its top bit while the byte's
// own top bit is clear.
size_t TextRun(const uint8_t* p, size_t n) {
  constexpr uint64_t kSpaces = 0x2020202020202020u;
  constexpr uint64_t kTops = 0x8080808080808080u;
  size_t k = 0;
  for (; k + 8 <= n; k += 8) {
    uint64_t x = 0;
    std::memcpy(&x, p + k, 8);
    if (((x - kSpaces) & ~x & kTops) != 0) break;
  }
  while (k < n && p[k] >= 32) ++k;
  return k;
}

// The body's bytes as WWIV wrote them: a colour code (3 and one byte) is
// dropped, a control group (1 and two bytes) becomes one LF, other control
// bytes are dropped. A line that begins with byte 4 and a digit is one of
// WWIV's control lines: level 0 (the PID of the BBS that wrote it, the
// routing lines network1 adds) is hidden from every reader and is dropped
// whole; levels 1 to 9 are lines a reader may choose to see, and keep
// their text without the two bytes in front. The bytes are taken a
// buffer at a time, the state carried from one buffer to the next.
class BodyFilter {
 public:
  // Appends what the `n` bytes at `in` become at `out`; returns the count.
  size_t Filter(const uint8_t* in, size_t n, uint8_t* out) {
    size_t w = 0;
    for (size_t i = 0; i < n;) {
      // Nearly every byte is plain text: a run of them is copied whole.
      if (state_ == kText) {
        const size_t run = TextRun(in + i, n - i);
        if (run > 0) {
          std::memcpy(out + w, in + i, run);
          w += run;
          i += run;
          line_start_ = false;
          if (i == n) break;
        }
      }
      const uint8_t c = in[i++];
      w += Special(c, kBodyBytes[c], out + w);
    }
    return w;
  }
  // Bytes of a group still to pass when the text ended.
  int Pending() const { return state_ == kPassing ? pass_ : 0; }
  void DropPending() {
    if (state_ == kPassing) state_ = kText;
    pass_ = 0;
  }

 private:
  enum State : uint8_t { kText, kPassing, kAfterMark, kHidden };

  // One byte that is not plain text, or one met in another state; returns
  // the bytes written at `out`.
  size_t Special(uint8_t c, uint8_t kind, uint8_t* out) {
    switch (state_) {
      case kPassing:
        if (--pass_ == 0) state_ = kText;
        return 0;
      case kHidden:
        if (kind == kCr || kind == kLf) EndLine();
        return 0;
      case kAfterMark:
        state_ = kText;
        if (c == '0') {
          state_ = kHidden;
          return 0;
        }
        if (c >= '1' && c <= '9') return 0;
        break;  // byte 4 and no digit: the 4 is dropped, this byte is text
      case kText:
        break;
    }
    return Text(c, kind, out);
  }

  size_t Text(uint8_t c, uint8_t kind, uint8_t* out) {
    switch (kind) {
      case kKept:
        line_start_ = false;
        *out = c;
        return 1;
      case kCr:
        EndLine();
        *out = c;
        return 1;
      case kLf:
        EndLine();
        return 0;
      case kColour:
        Pass(1);
        return 0;
      case kGroup:
        Pass(2);
        *out = '\n';
        return 1;
      case kMark:
        if (line_start_) state_ = kAfterMark;
        line_start_ = false;
        return 0;
      default:
        return 0;
    }
  }

  void Pass(int n) {
    state_ = kPassing;
    pass_ = n;
    line_start_ = false;
  }
  void EndLine() {
    state_ = kText;
    line_start_ = true;
  }

  State state_ = kText;
  int pass_ = 0;
  bool line_start_ = true;
};

void ReadBody(Text& text, Body& body) {
  BodyFilter filter;
  while (!text.AtEnd()) {
    size_t n = 0;
    const uint8_t* in = text.Chunk(n);
    if (in == nullptr) {
      if (filter.Pending() == 0) throw BadPacketBody(StopKind(text));
      text.Drop(filter.Pending());
      filter.DropPending();
      continue;
    }
    body.Commit(filter.Filter(in, n, body.Reserve(n)));
    text.Take(n);
  }
}

// "NAME OF zone:net/node.point": the name ends at the blank before the last
// 'O' when " OF " stands there, and the address after it becomes the
// destination when it is one; else it is kept as `bad_address`. The name
// is then cut to its field.
bool ApplyOfRule(const Area& area, ConvertedMessage& m) {
  std::string& name = m.stored.toUserName;
  const size_t o = name.rfind('O');
  const bool of = o != std::string::npos && o != 0 && o + 2 < name.size() &&
                  name.compare(o - 1, 4, " OF ") == 0;
  if (!of) {
    if (name.size() > kNameWidth) name.resize(kNameWidth);
    return false;
  }
  // An addressee longer than kept has lost the end of its address.
  const bool cut = name.size() > kAddresseeKept;
  const std::string text = name.substr(o + 3);
  name.resize(std::min(o - 1, kNameWidth));
  const std::optional<FidoAddress> a =
      cut ? std::nullopt
          : ParseFidoAddress(text, {area.fido_zone, area.fido_net, area.fido_node, 0});
  if (!a) {
    m.bad_address = text.substr(0, kNameWidth);
    return false;
  }
  m.destination = *a;
  m.stored.destNode = a->node;
  m.stored.destNet = a->net;
  return true;
}

// A first body line "RE: ..." goes into the subject when it fits, and out
// of the body with its CR and, when an empty line follows, that line's CR.
void ApplyReLine(Body& body, size_t start, std::string& subject) {
  if (!body.Begins(start, "RE:")) return;
  const size_t line = body.LineLength(start);
  if (subject.size() + line + 3 <= kSubjectLimit) {
    subject += " (";
    subject.append(body.chars(start), line);
    subject += ")";
  }
  size_t remove = line;
  if (start + remove < body.size()) ++remove;  // its CR
  if (start + remove < body.size() && body.data()[start + remove] == '\r') ++remove;
  body.Erase(start, remove);
}

// A first body line "To: name" (5 to 31 characters) names the addressee;
// the line goes out of the body with its CR whatever its length.
void ApplyToLine(Body& body, size_t start, std::string& to) {
  const size_t line = body.LineLength(start);
  if (line >= 5 && line <= 31) to.assign(body.chars(start + 4), line - 4);
  const size_t remove = start + line < body.size() ? line + 1 : line;
  body.Erase(start, remove);
}

void SetFixedFields(const Area& area, MsgHeader& msg, bool mail) {
  msg.timesRead = 0;
  msg.destNode = 0;
  msg.origNode = area.fido_node;
  msg.cost = 0;
  msg.origNet = area.fido_net;
  msg.destNet = 0;
  msg.replyTo = 0;
  msg.Attribute = mail ? kMailAttribute : kPostAttribute;
  msg.nextReply = 0;
}

void PrintLine(RunState& rs, const MsgHeader& msg, int32_t n, bool mail) {
  std::string line = Sprintf("%s %5ld %-13.13s %s", msg.DateTime.c_str(), static_cast<long>(n),
                             msg.fromUserName.c_str(), msg.toUserName.c_str());
  if (mail) {
    line +=
        Sprintf(" of %ld/%ld\n", static_cast<long>(msg.destNet), static_cast<long>(msg.destNode));
  } else {
    line += "\n";
  }
  rs.sys.Print(line);
}

}  // namespace

ConvertedMessage Fidoize(RunState& rs, const Area& area, const NetHeader& header, ByteReader& in,
                         std::vector<uint8_t>& buffer) {
  ConvertedMessage m;
  MsgHeader& msg = m.stored;
  m.destination.zone = area.fido_zone;
  const bool mail = MailArea(area);
  Text text(in, header.length);

  if (header.main_type == kMainPostName) PassSubName(area, text);
  if (mail) {
    ReadAddressee(area, text, msg.toUserName);
  } else {
    msg.toUserName = "All";
  }
  ReadTitle(area, text, msg.subject);
  ReadLine(area, text, &m.sender, kSenderWidth);
  CutSenderName(m.sender);
  const bool alias = SetSender(area, header, msg.fromUserName);
  ReadLine(area, text, nullptr, 0);
  msg.DateTime = DateTimeText(rs.sys, header.date_sent);

  Body body(buffer);
  if (!alias && !StartsWith(msg.toUserName, "UUCP")) {
    body.Put("Name: ");
    body.Put(m.sender);
    body.Put("\r\n\r\n");
  }
  const size_t start = body.size();
  ReadBody(text, body);

  SetFixedFields(area, msg, mail);
  if (mail) m.addressed = ApplyOfRule(area, m);
  ApplyReLine(body, start, msg.subject);
  if (!mail && body.Begins(start, "To:")) ApplyToLine(body, start, msg.toUserName);
  if (mail && StartsWith(msg.toUserName, "FIDONET") && body.Begins(start, "To:")) {
    ApplyToLine(body, start, msg.toUserName);
    m.addressed = ApplyOfRule(area, m) || m.addressed;
  }
  body.Terminate();

  m.body = std::span<const uint8_t>(body.data(), body.size());
  PrintLine(rs, msg, static_cast<int32_t>(body.size()), mail);
  return m;
}

}  // namespace zantor
