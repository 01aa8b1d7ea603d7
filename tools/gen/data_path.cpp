// Layouts written here (all numbers little-endian):
//
// Stored message (FTS-0001), 190-byte header then text ended by a NUL:
//   0 fromUserName[36]  36 toUserName[36]  72 subject[72]  144 DateTime[20]
//   164 timesRead  166 destNode  168 origNode  170 cost  172 origNet
//   174 destNet  176 fill[8]  184 replyTo  186 Attribute  188 nextReply
// WWIV packet message, 24-byte header then `length` bytes of text:
//   0 to_system  2 to_user  4 from_system  6 from_user  8 main_type
//   10 minor_type  12 list_length  14 date_sent(32)  18 length(32)
//   22 compression
//   text: [addressee NUL] title NUL sender CR LF date CR LF body
// BBSDATA.NET record, 68 bytes:
//   0 node  2 phone[13]  15 node_name[40]  55 group(8)  56 speed
//   58 hops  60 cost(32)  64 flags(32)
#include "data_path.h"

#include <cstdio>
#include <filesystem>
#include <set>
#include <stdexcept>
#include <vector>

#include "bytes.h"
#include "content.h"
#include "random.h"

namespace zantor_gen {

namespace {

namespace fs = std::filesystem;

// Streams of the random source, one per kind of item.
enum Stream : uint64_t { kNodes = 1, kAreas, kStoredArea, kStored, kPacketArea, kPacket };

// The first day of 2024, the date of the first generated message.
constexpr uint32_t kBaseTime = 1704067200;
// Path plus "/" plus an 8.3 name must fit the gateway's 80-character names.
constexpr size_t kMaxRoot = 80 - 6 - 1 - 12;
constexpr uint16_t kPrivate = 0x0001;

struct Node {
  int number;
  std::string phone, name;
};

struct Area {
  int sub_type;  // 0: the mail area
  int host;
  std::string name, dir;
  long next_number = 1;
};

struct World {
  Options opt;
  std::vector<Node> nodes;
  std::vector<Area> areas;
};

std::string Format(const char* fmt, auto... args) {
  char buf[256];
  std::snprintf(buf, sizeof buf, fmt, args...);
  return buf;
}

std::string Upper(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

void WriteFile(const std::string& path, const std::string& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  bool ok = f != nullptr && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  if (f != nullptr && std::fclose(f) != 0) ok = false;
  if (!ok) throw std::runtime_error("cannot write " + path);
}

std::vector<Node> MakeNodes(const Options& opt) {
  std::vector<Node> nodes;
  std::set<int> used;
  for (int i = 0; static_cast<int>(nodes.size()) < opt.nodes; ++i) {
    Rng r = Rng::For(opt.seed, kNodes, static_cast<uint64_t>(i));
    // The gateway's own system comes first, so posts from it get an origin.
    const int number = i == 0 ? kMyNode : r.Range(2, 9999);
    if (!used.insert(number).second) continue;
    nodes.push_back({number, Phone(r), BbsName(r)});
  }
  return nodes;
}

std::vector<Area> MakeAreas(const World& w) {
  std::vector<Area> areas;
  const std::string root = w.opt.out;
  areas.push_back({0, 0, "Mail", root + "/MAIL"});
  for (int i = 1; i < w.opt.areas; ++i) {
    Rng r = Rng::For(w.opt.seed, kAreas, static_cast<uint64_t>(i));
    const int host = w.nodes[r.Below(static_cast<uint32_t>(w.nodes.size()))].number;
    areas.push_back({i, host, Format("ECHO_%04d", i), root + Format("/S%04d", i)});
  }
  return areas;
}

std::string FidoNet(const World& w) {
  std::string s = Format("; Zantor configuration written by zantor-gen, seed %llu\r\n",
                         static_cast<unsigned long long>(w.opt.seed));
  s += "NETWORK: WWIVnet\r\n";
  s += Format("NODE: %d\r\nLOCAL: %d\r\n", kMyNode, kLocalNode);
  s += Format("FZONE: %d\r\nFNET: %d\r\nFNODE: %d\r\n", kFidoZone, kFidoNet, kFidoNode);
  s += "COORDINATOR: 0\r\n";
  s += "BANNER: \x03"
       "3Gated by Zantor, WWIVnet <-> FidoNet 1:100/5\r\n";
  s += "\r\n; Fidonet names that reach WWIV users by number\r\n";
  s += "IN_ALIAS: SYSOP=N1 U1\r\n";
  s += "IN_ALIAS: MODERATOR=N1 U2\r\n";
  s += "OUT_ALIAS: N1 U1=Sysop\r\n";
  s += "\r\n";
  for (const Area& a : w.areas) {
    if (a.sub_type == 0) continue;
    s += Format("SUB: %d %d %s %s Y\r\n", a.sub_type, a.host, a.dir.c_str(), a.name.c_str());
  }
  s += "MAIL: " + w.areas[0].dir + "\r\n";
  return s;
}

std::string NodeList(const World& w) {
  Bytes b;
  for (const Node& n : w.nodes) {
    b.U16(static_cast<uint16_t>(n.number));
    b.Field(n.phone, 13);
    b.Field(n.name, 40);
    b.U8(0);
    b.U16(static_cast<uint16_t>(n.number % 3 == 0 ? 9600 : 2400));
    b.U16(static_cast<uint16_t>(1 + n.number % 4));
    b.U32(static_cast<uint32_t>(n.number % 7));
    b.U32(0);
  }
  return b.str();
}

// ----- stored messages -----

struct FidoAddress {
  int zone, net, node, point;
  std::string Text() const {
    return point != 0 ? Format("%d:%d/%d.%d", zone, net, node, point)
                      : Format("%d:%d/%d", zone, net, node);
  }
};

FidoAddress SomeFidoSystem(Rng& r, int zone_change_percent) {
  static const int kNets[] = {100, 100, 101, 102, 250};
  if (r.Percent(zone_change_percent)) return {r.Range(2, 3), r.Range(200, 290), r.Range(1, 99), 0};
  int node = r.Range(1, 300);
  if (node == kFidoNode) ++node;
  return {kFidoZone, r.Pick(kNets), node, 0};
}

// CR is the FidoNet line end; some editors add LF, a few write LF alone.
std::string SomeLineEnd(Rng& r) {
  const int p = r.Range(1, 100);
  return p <= 80 ? "\r" : p <= 95 ? "\r\n" : "\n";
}

std::string MsgId(Rng& r, const FidoAddress& a) {
  return Format("\x01MSGID: %s %08x\r", a.Text().c_str(), static_cast<unsigned>(r.Next()));
}

std::string MailAddressee(Rng& r, const World& w) {
  const int p = r.Range(1, 100);
  if (p <= 10) return "Sysop";
  if (p <= 35) {
    const Node& n = w.nodes[r.Below(static_cast<uint32_t>(w.nodes.size()))];
    return Format("N%d U%d", n.number, r.Range(1, 250));
  }
  if (p <= 50) {
    const Node& n = w.nodes[r.Below(static_cast<uint32_t>(w.nodes.size()))];
    return Format("N%d ", n.number) + PersonName(r);
  }
  return PersonName(r);
}

// The kludge lines that open a netmail message.
std::string NetmailKludges(Rng& r, const FidoAddress& from) {
  std::string text;
  // Other zones always name both ends; within the zone only some do.
  const FidoAddress me{kFidoZone, kFidoNet, kFidoNode, 0};
  if (from.zone != kFidoZone || r.Percent(50)) {
    text += "\x01INTL " + me.Text() + " " + from.Text() + "\r";
  }
  FidoAddress sender = from;
  if (r.Percent(10)) {
    sender.point = r.Range(1, 20);
    text += Format(
        "\x01"
        "FMPT %d\r",
        sender.point);
  }
  text += MsgId(r, sender);
  return text;
}

// The lines that open an echomail message.
std::string EchomailKludges(Rng& r, const Area& area, const FidoAddress& from,
                            const std::string& subject) {
  std::string text;
  if (r.Percent(25)) text += "AREA:" + area.name + "\r";
  text += MsgId(r, from);
  if (subject.compare(0, 4, "Re: ") == 0) {
    text += Format("\x01REPLY: 1:%d/%d %08x\r", kFidoNet, r.Range(1, 300),
                   static_cast<unsigned>(r.Next()));
  }
  // A message that crossed another WWIV gateway on its way here.
  if (r.Percent(3)) text += Format("\x01WWIVGATE: %d WWIVnet N%d U%d\r", 2, 2, r.Range(1, 50));
  return text;
}

// The origin line, SEEN-BY and PATH lines that close an echomail message.
std::string EchomailTail(Rng& r, const FidoAddress& from) {
  std::string text = " * Origin: " + BbsName(r) + " (" + from.Text() + ")\r";
  std::string seen = Format("SEEN-BY: %d/1 %d", kFidoNet, kFidoNode);
  const int extra = r.Range(3, 30);
  for (int i = 0; i < extra; ++i) {
    if (seen.size() > 70) {
      text += seen + "\r";
      seen = Format("SEEN-BY: %d/%d", kFidoNet, r.Range(1, 300));
    }
    seen += Format(" %d", r.Range(6, 400));
  }
  text += seen + "\r";
  text += Format("\x01PATH: %d/%d %d/%d\r", from.net, from.node, kFidoNet, kFidoNode);
  return text;
}

std::string StoredMessage(const World& w, const Area& area, long index) {
  Rng r = Rng::For(w.opt.seed, kStored, static_cast<uint64_t>(index));
  const bool mail = area.sub_type == 0;
  const size_t target = static_cast<size_t>(r.Range(2048, 8192));
  const FidoAddress from = SomeFidoSystem(r, mail ? 20 : 0);
  const std::string program = Program(r);
  const std::string subject = Subject(r);
  const uint32_t date = kBaseTime + static_cast<uint32_t>(index) * 53u;

  Bytes b;
  b.Field(PersonName(r), 36);
  b.Field(mail ? MailAddressee(r, w) : r.Percent(70) ? std::string("All") : PersonName(r), 36);
  b.Field(subject, 72);
  b.Field(FidoDate(date), 20);
  b.U16(0);                                                              // timesRead
  b.U16(static_cast<uint16_t>(mail ? kFidoNode : 0));                    // destNode
  b.U16(static_cast<uint16_t>(from.zone == kFidoZone ? from.node : 0));  // origNode
  b.U16(0);                                                              // cost
  b.U16(static_cast<uint16_t>(from.zone == kFidoZone ? from.net : 0));   // origNet
  b.U16(static_cast<uint16_t>(mail ? kFidoNet : 0));                     // destNet
  for (int i = 0; i < 8; ++i) b.U8(0);                                   // fill
  b.U16(0);                                                              // replyTo
  b.U16(mail ? kPrivate : 0);                                            // Attribute
  b.U16(0);                                                              // nextReply

  std::string text = mail ? NetmailKludges(r, from) : EchomailKludges(r, area, from, subject);
  text += "\x01PID: " + program + "\r";
  const size_t body_target = target > 190 + text.size() + 200 ? target - 190 - 200 : text.size();
  AppendBody(r, text, body_target, SomeLineEnd(r));
  text += "--- " + program + "\r";
  if (!mail) text += EchomailTail(r, from);
  text += '\0';
  b.Text(text);
  return b.str();
}

// ----- the outbound packet -----

std::string PacketAddressee(Rng& r, bool& fidonet_line) {
  fidonet_line = false;
  std::string name = Upper(PersonName(r));
  const int p = r.Range(1, 100);
  if (p <= 3) return "UUCP";
  if (p <= 8) {
    fidonet_line = true;
    return "FIDONET";
  }
  if (p <= 18) return name;
  FidoAddress a = SomeFidoSystem(r, 15);
  if (r.Percent(8)) a.point = r.Range(1, 9);
  // Within the zone the zone may be left out, as users often write it.
  if (a.zone == kFidoZone && a.point == 0 && r.Percent(40)) {
    return name + Format(" OF %d/%d", a.net, a.node);
  }
  return name + " OF " + a.Text();
}

void AppendWwivBody(Rng& r, std::string& text, size_t target) {
  std::string body;
  AppendBody(r, body, target, "\r\n");
  // WWIV colour codes: byte 3 and a colour digit, at the start of some lines.
  for (size_t at = 0; (at = body.find("\r\n", at)) != std::string::npos; at += 2) {
    if (at + 2 < body.size() && r.Percent(8)) {
      body.insert(at + 2, std::string("\x03") + static_cast<char>('0' + r.Range(1, 7)));
    }
  }
  if (r.Percent(3)) body += "Caf\xe9 at 8.\r\n";
  text += body;
}

std::string PacketMessage(const World& w, const Area& area, long index) {
  Rng r = Rng::For(w.opt.seed, kPacket, static_cast<uint64_t>(index));
  const bool mail = area.sub_type == 0;
  const size_t target = static_cast<size_t>(r.Range(2048, 8192));
  const uint32_t date = kBaseTime + 86400u * 30 + static_cast<uint32_t>(index) * 41u;
  // Most senders are listed systems; a few are not, and get no origin line.
  const int from_system = r.Percent(95)
                              ? w.nodes[r.Below(static_cast<uint32_t>(w.nodes.size()))].number
                              : r.Range(10000, 20000);
  const int from_user = from_system == kMyNode && r.Percent(30) ? 1 : r.Range(1, 250);
  const std::string sender = PersonName(r);

  std::string text;
  bool fidonet_line = false;
  if (mail) text += PacketAddressee(r, fidonet_line) + '\0';
  std::string title = Subject(r);
  text += title + '\0';
  text += (r.Percent(50) ? Upper(sender) : sender) + Format(" #%d", from_user) + "\r\n";
  text += WwivDate(date) + "\r\n";
  if (fidonet_line) {
    FidoAddress a = SomeFidoSystem(r, 30);
    text += "To: " + PersonName(r) + " OF " + a.Text() + "\r\n";
  } else if (!mail && r.Percent(10)) {
    text += "To: " + PersonName(r) + "\r\n";
  }
  if (r.Percent(15)) text += "RE: " + Subject(r) + "\r\n\r\n";
  const size_t head = text.size();
  AppendWwivBody(r, text, target > head + 24 ? target - head - 24 : 0);
  text += "--\r\n" + sender + "\r\n";

  Bytes b;
  b.U16(static_cast<uint16_t>(kMyNode));        // to_system
  b.U16(0);                                     // to_user
  b.U16(static_cast<uint16_t>(from_system));    // from_system
  b.U16(static_cast<uint16_t>(from_user));      // from_user
  b.U16(mail ? 7 : 3);                          // main_type
  b.U16(static_cast<uint16_t>(area.sub_type));  // minor_type
  b.U16(0);                                     // list_length
  b.U32(date);                                  // date_sent
  b.U32(static_cast<uint32_t>(text.size()));    // length
  b.U16(0);                                     // compression
  b.Text(text);
  return b.str();
}

// ----- the whole -----

void PrepareRoot(Options& opt) {
  fs::path root = fs::absolute(opt.out).lexically_normal();
  std::string s = root.string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  if (s.size() > kMaxRoot) {
    throw std::runtime_error(
        Format("%s: directory name longer than %zu characters", s.c_str(), kMaxRoot));
  }
  std::error_code ec;
  fs::create_directories(s, ec);
  if (ec || !fs::is_directory(s)) throw std::runtime_error("cannot create " + s);
  if (!fs::is_empty(s)) throw std::runtime_error(s + ": directory is not empty");
  opt.out = s;
}

}  // namespace

Summary WriteDataPath(const Options& options) {
  World w;
  w.opt = options;
  if (w.opt.export_messages < 0) w.opt.export_messages = w.opt.messages;
  PrepareRoot(w.opt);
  w.nodes = MakeNodes(w.opt);
  w.areas = MakeAreas(w);

  for (const Area& a : w.areas) fs::create_directory(a.dir);
  WriteFile(w.opt.out + "/FIDO.NET", FidoNet(w));
  WriteFile(w.opt.out + "/BBSDATA.NET", NodeList(w));

  Summary sum;
  const uint32_t area_count = static_cast<uint32_t>(w.areas.size());
  for (long i = 0; i < w.opt.messages; ++i) {
    Rng pick = Rng::For(w.opt.seed, kStoredArea, static_cast<uint64_t>(i));
    Area& a = w.areas[pick.Below(area_count)];
    const std::string msg = StoredMessage(w, a, i);
    WriteFile(a.dir + Format("/%ld.MSG", a.next_number++), msg);
    ++sum.messages;
    sum.message_bytes += msg.size();
  }

  // The packet can be far larger than one message: it is written as it grows.
  const std::string packet = w.opt.out + Format("/s%d.NET", kMyNode);
  FILE* f = std::fopen(packet.c_str(), "wb");
  bool ok = f != nullptr;
  for (long i = 0; ok && i < w.opt.export_messages; ++i) {
    Rng pick = Rng::For(w.opt.seed, kPacketArea, static_cast<uint64_t>(i));
    const std::string msg = PacketMessage(w, w.areas[pick.Below(area_count)], i);
    ok = std::fwrite(msg.data(), 1, msg.size(), f) == msg.size();
    ++sum.packet_messages;
    sum.packet_bytes += msg.size();
  }
  if (f != nullptr && std::fclose(f) != 0) ok = false;
  if (!ok) throw std::runtime_error("cannot write " + packet);
  return sum;
}

}  // namespace zantor_gen
