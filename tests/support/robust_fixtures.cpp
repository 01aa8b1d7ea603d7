/*
 * Builds a data path from a Traffic description and later judges what gateway runs made of it.
 * Stored files, s1.NET and inbound packets are computed from the Traffic alone, so Checker can
 * produce them again and compare instead of keeping copies; a change to a generator changes both
 * sides at once. The same Traffic must therefore go to MakeTrafficDataPath, CheckTraffic and
 * TakeExported. StartProgram and WaitProgram run a program beside the test, and TakeExported and
 * PutBack move exported files out of the areas and in again between runs.
 */
#include "tests/support/robust_fixtures.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <ctime>
#include <filesystem>
#include <map>
#include <set>
#include <stdexcept>

#include "formats/fido_packet.h"
#include "formats/flow_file.h"
#include "formats/text.h"
#include "tests/support/export_fixtures.h"
#include "tests/support/support.h"

namespace zantor::test {

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kDateSent = 636545167;  // 04 Mar 90  05:06:07 EST
const std::string kStampLine = "\x01WWIVGATE: 1234\r\n";

// Areas 0 to t.areas - 1 are echoes and t.areas itself is netmail, which is why loops over areas
// run to <= t.areas. With two areas: echo1, echo2, netmail.
std::string AreaDir(const Traffic& t, int area) {
  return area < t.areas ? "echo" + std::to_string(area + 1) : "netmail";
}

// With packets on, the first echo and netmail travel in packets while the echoes between them keep
// their directories, so one run covers both ways.
bool InPackets(const Traffic& t, int area) {
  return t.packets && (area == 0 || area == t.areas);
}

// The areas stored messages are spread over: those in packets have none.
std::vector<int> StoredAreas(const Traffic& t) {
  std::vector<int> areas;
  for (int area = 0; area <= t.areas; ++area) {
    if (!InPackets(t, area)) areas.push_back(area);
  }
  return areas;
}

struct StoredFile {
  std::string path;  // relative to the data path
  std::string bytes;
};

std::vector<StoredFile> StoredFiles(const Traffic& t) {
  std::vector<StoredFile> out;
  // Each area numbers its files from 1, as a tosser would.
  std::vector<int> numbers(static_cast<size_t>(t.areas + 1), 0);
  const std::vector<int> areas = StoredAreas(t);
  for (int i = 0; i < t.stored; ++i) {
    // Deals the messages out in turn. With areas 0, 1 and 2, message 4 goes to area 1 as its
    // second file, echo2/2.MSG. When no area is left for stored files, t.stored must be 0, as the
    // list's size is the divisor.
    const int area = areas[static_cast<size_t>(i) % areas.size()];
    StoredMsg m;
    m.from = "Fido User " + std::to_string(i);
    m.subject = "IN " + std::to_string(i);
    m.orig_net = 100;
    m.orig_node = static_cast<uint16_t>(20 + i % 100);
    if (area == t.areas) {
      m.to = "Sysop";
      m.dest_net = 100;
      m.dest_node = 5;
    }
    // The filler runs from 0 to 60 bytes, so lengths differ between neighbours.
    m.text = "Message " + std::to_string(i) + "\r\n" +
             std::string(static_cast<size_t>(i % 7) * 10, 'x') + "\r\n";
    const int number = ++numbers[static_cast<size_t>(area)];
    out.push_back({AreaDir(t, area) + "/" + std::to_string(number) + ".MSG", m.Build()});
  }
  return out;
}

// A message no area takes: e-mail to a user of a WWIV system.
std::string KeptMessage(int k) {
  // The title "DEAD <k>" is what InDeadNet finds the message by.
  PacketMsg m;
  m.main_type = 2;
  m.to_system = 1;
  m.to_user = 3;
  m.from_system = 1234;
  m.from_user = 5;
  m.date_sent = kDateSent;
  m.text = WwivText("DEAD " + std::to_string(k), "SYSOP #1", "Date line",
                    "Kept " + std::to_string(k) + "\r\n");
  return m.Build();
}

// s1.NET, with the file offset of each message's header (the kept ones
// last).
std::string Outbound(const Traffic& t, std::vector<size_t>& offsets) {
  std::string packet;
  offsets.clear();
  for (int j = 0; j < t.outbound; ++j) {
    // Takes the areas in turn, netmail last: with two areas, OUT 0, 1 and 2 go to sub 11, sub 12
    // and netmail, and OUT 3 to sub 11 again. ExportedNumber relies on this rule to tell a wrong
    // area.
    const int area = j % (t.areas + 1);
    PacketMsg m;
    m.to_system = 1;
    m.from_system = 1234;
    m.from_user = 5;
    m.date_sent = kDateSent;
    const std::string title = "OUT " + std::to_string(j);
    const std::string body = "Body " + std::to_string(j) + "\r\n";
    if (area == t.areas) {
      const std::string to = "John Smith of 1:2/3";
      m.main_type = 7;
      m.text = WwivText(title, "SYSOP #1", "Date line", body, &to);
    } else {
      m.main_type = 3;
      m.minor_type = static_cast<uint16_t>(11 + area);
      m.text = WwivText(title, "SYSOP #1", "Date line", body);
    }
    // Taken before the message is added, so it points at the header. Kept message k has its offset
    // at index t.outbound + k.
    offsets.push_back(packet.size());
    packet += m.Build();
  }
  for (int k = 0; k < t.kept; ++k) {
    offsets.push_back(packet.size());
    packet += KeptMessage(k);
  }
  return packet;
}

struct InboundPacketFile {
  std::string name;  // in INBOUND
  std::string bytes;
  std::vector<int> messages;  // the "PKT <i>" it carries
  bool cut = false;           // it breaks after its messages
};

PackedMessage InboundMessage(const std::string& title, const std::string& tag, int serial) {
  PackedMessage m;
  m.orig_net = 100;
  m.orig_node = 1;
  m.dest_net = 100;
  m.dest_node = 5;
  m.date_time = "04 Mar 90  05:06:07";
  m.from = "Echo User";
  m.to = "All";
  m.subject = title;
  // The tag decides where the message goes: PKTECHO has a SUB line in the configuration, NOWHERE
  // has none.
  m.body = "AREA:" + tag + "\r\x01MSGID: 1:100/1 " + std::to_string(serial) + "\rText of " + title +
           "\r--- \r * Origin: Uplink (1:100/1)\rSEEN-BY: 100/1 5\r\x01PATH: 100/1\r";
  return m;
}

// The packets of INBOUND, from the uplink 1:100/1 (password PW) to the
// gateway.
std::vector<InboundPacketFile> InboundPackets(const Traffic& t) {
  std::vector<InboundPacketFile> out;
  CalendarTime made;
  // A fixed date rather than the clock: Checker builds the packets again and compares them byte
  // for byte.
  made.year = 2027;
  // Rounds up: at three a packet, seven messages need (7 + 2) / 3 = 3 packets. No messages give no
  // packets.
  const int packets = (t.inbound + kInboundPerPacket - 1) / kInboundPerPacket;
  for (int p = 0; p < packets; ++p) {
    InboundPacketFile& f = out.emplace_back();
    f.name = Sprintf("%08x.pkt", static_cast<unsigned>(p + 1));
    AppendPacketHeader(f.bytes, Type2PlusHeader({1, 100, 1, 0}, {1, 100, 5, 0}, "PW", 0xFE, made));
    // Each packet after the first starts with a copy of the first message of the one before, with
    // the same MSGID. At three a packet, the second holds 0, 3, 4 and 5. The check still wants
    // message 0 delivered once.
    if (p > 0) f.messages.push_back((p - 1) * kInboundPerPacket);
    for (int i = p * kInboundPerPacket; i < std::min(t.inbound, (p + 1) * kInboundPerPacket); ++i) {
      f.messages.push_back(i);
    }
    for (int i : f.messages) {
      AppendPackedMessage(f.bytes, InboundMessage("PKT " + std::to_string(i), "PKTECHO", i + 1));
    }
    // One message without an area closes each packet. Its serial starts at 100000 to stay apart
    // from the i + 1 of the others.
    AppendPackedMessage(f.bytes,
                        InboundMessage("LOST " + std::to_string(p), "NOWHERE", 100000 + p));
    AppendPacketEnd(f.bytes);
  }
  // The last of several lacks its two zero bytes: its messages are whole,
  // and it goes aside once they are delivered.
  if (out.size() > 1) {
    out.back().bytes.resize(out.back().bytes.size() - 2);
    out.back().cut = true;
  }
  return out;
}

// Little-endian, read from the highest byte down. There is no length check here, so callers test
// for the whole header first.
uint32_t Le(const std::string& b, size_t at, int width) {
  uint32_t v = 0;
  for (int i = width - 1; i >= 0; --i)
    v = v << 8 | static_cast<uint8_t>(b[at + static_cast<size_t>(i)]);
  return v;
}

// A text field: up to its NUL, never beyond `width`.
std::string Field(const std::string& b, size_t at, size_t width) {
  std::string s = b.substr(at, width);
  return s.substr(0, s.find('\0'));
}

// The number after `prefix` in `text`, or -1 when it is not that form.
int NumberAfter(const std::string& text, const std::string& prefix) {
  // "OUT 12" after "OUT " gives 12, while "OUT " alone and "OUT 1x" give -1. Since -1 is below
  // every message number, the callers' range tests refuse it too.
  if (text.compare(0, prefix.size(), prefix) != 0 || text.size() == prefix.size()) return -1;
  int n = 0;
  for (size_t i = prefix.size(); i < text.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return -1;
    n = n * 10 + (text[i] - '0');
  }
  return n;
}

bool IsPacketName(const std::string& name) {
  // At least one digit must stand between the P and the extension, so "P1.NET" is the shortest
  // name; both are wanted in capitals.
  if (name.size() < 6 || name[0] != 'P' || name.compare(name.size() - 4, 4, ".NET") != 0)
    return false;
  for (size_t i = 1; i + 4 < name.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(name[i]))) return false;
  }
  return true;
}

// Either case passes, which lets the ".msg" files of PutBack count like the gateway's own.
bool IsMsgName(const std::string& name) {
  if (name.size() < 5) return false;
  std::string ext = name.substr(name.size() - 4);
  for (char& c : ext) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return ext == ".MSG";
}

// Compares a data path with the Traffic it was made from. With `finished_` set, each message must
// have arrived and no working file may be left; without it, the run may have stopped anywhere, and
// a message may also still wait at its source. Neither case allows loss or doubling. The Traffic
// is held by reference and must outlive the object.
class Checker {
 public:
  Checker(const std::string& dir, const Traffic& t, bool finished)
      : dir_(dir), t_(t), finished_(finished) {}

  // The order matters: Packets fills the counts that Stored, Inbound and Statistics read, and
  // Stored collects the original paths that Exported needs to tell the gateway's files from the
  // tosser's.
  TrafficCheck Run() {
    Packets();
    Stored();
    Exported();
    Dead();
    Inbound();
    Statistics();
    if (finished_) Leftovers();
    return result_;
  }

 private:
  void Problem(const std::string& what) { result_.problems.push_back(what); }

  // Every message of every delivered packet, counted by its title.
  void Packets() {
    for (const std::string& name : ListDir(dir_)) {
      if (!IsPacketName(name)) continue;
      const std::string b = ReadFile(dir_ + "/" + name);
      size_t at = 0;
      while (at < b.size()) {
        // The header must be there before its length field is read. After a break the next message
        // cannot be found, so the rest of this packet is given up.
        if (b.size() - at < 24 || b.size() - at - 24 < Le(b, at + 18, 4)) {
          Problem(name + " is torn at " + std::to_string(at));
          break;
        }
        const uint32_t type = Le(b, at + 8, 2);
        const std::string text = b.substr(at + 24, Le(b, at + 18, 4));
        at += 24 + text.size();
        // Reports carry no title of the test's, so they are only counted, for Statistics to judge.
        if (type == 6) {
          ++result_.reports;
          continue;
        }
        // Type 7 has the receiver before the title, so the title starts after the first NUL. If
        // there is none, npos + 1 wraps to 0 and the text is read from its start.
        const size_t title = type == 7 ? text.find('\0') + 1 : 0;
        const std::string subject = text.substr(title, text.find('\0', title) - title);
        const int i = NumberAfter(subject, "IN ");
        const int from_inbound = NumberAfter(subject, "PKT ");
        if (i >= 0 && i < t_.stored) {
          ++in_packets_[i];
        } else if (from_inbound >= 0 && from_inbound < t_.inbound) {
          ++from_inbound_[from_inbound];
        } else {
          Problem(name + " carries '" + subject + "'");
        }
      }
    }
  }

  void Stored() {
    // Follows the order of StoredFiles, so it is the number in the title "IN <i>" that Packets
    // counted by.
    int i = 0;
    for (const StoredFile& f : StoredFiles(t_)) {
      originals_.insert(f.path);
      const std::string now = ReadFile(dir_ + "/" + f.path);
      const int copies = in_packets_[i];
      // The stamp goes in after the 190-byte header and leaves the other bytes as they were. Any
      // other content counts as torn.
      const bool stamped = now == f.bytes.substr(0, 190) + kStampLine + f.bytes.substr(190);
      if (!stamped && now != f.bytes) Problem(f.path + " is torn");
      if (copies > 1) Problem(f.path + " delivered " + std::to_string(copies) + " times");
      // A stamp may only follow delivery. The reverse, delivered but not yet stamped, is accepted
      // while the run is not finished.
      if (stamped && copies != 1) Problem(f.path + " stamped but not delivered");
      if (finished_ && (!stamped || copies != 1)) Problem(f.path + " not delivered");
      if (copies == 1) ++result_.stored_delivered;
      ++i;
    }
  }

  // How many times each outbound message was written into its area.
  std::map<int, int> WrittenOutbound() {
    std::map<int, int> written;
    // MSGIDs never repeat, however often a run stopped.
    std::map<uint32_t, std::string> serials;
    // Packets and area files share one map of serials, so a MSGID used in both is found as well.
    if (t_.packets) InPacketsOut(written, serials);
    for (int area = 0; area <= t_.areas; ++area) {
      const std::string sub = AreaDir(t_, area);
      for (const std::string& name : ListDir(dir_ + "/" + sub)) {
        const std::string path = sub + "/" + name;
        // Leaves out the tosser's own messages and names that are not messages, such as the
        // gateway's temporaries; Leftovers looks for those.
        if (!IsMsgName(name) || originals_.count(path) != 0) continue;
        const int j = ExportedNumber(path, area, serials);
        if (j >= 0) ++written[j];
      }
    }
    return written;
  }

  // The outbound message an exported file holds, or -1 (a problem noted).
  int ExportedNumber(const std::string& path, int area, std::map<uint32_t, std::string>& serials) {
    const std::string b = ReadFile(dir_ + "/" + path);
    // 193 is the 190-byte header and the three closing bytes, CR, LF and NUL. The closing bytes
    // show that the end of the file was written.
    if (b.size() < 193 || b.find("\x01PID: Zantor ") == std::string::npos ||
        b.compare(b.size() - 3, 3, std::string("\r\n\0", 3)) != 0) {
      Problem(path + " is not a whole exported message");
      return -1;
    }
    // emplace leaves an existing entry alone, so `seen` names the first file with this serial.
    const auto [seen, fresh] = serials.emplace(ExportedSerial(b), path);
    if (!fresh) Problem(path + " has the MSGID of " + seen->second);
    const int j = NumberAfter(Field(b, 72, 72), "OUT ");
    // The title must lie in the area Outbound gave it: with two areas, OUT 4 belongs in area 4 % 3
    // = 1, echo2.
    if (j < 0 || j >= t_.outbound || j % (t_.areas + 1) != area) {
      Problem(path + " holds '" + Field(b, 72, 72) + "'");
      return -1;
    }
    return j;
  }

  // The packets named in the outbound: each whole, each of its messages
  // counted in `written`; the flow file lists each at most once (every one
  // once a run has finished), and nothing else.
  void InPacketsOut(std::map<int, int>& written, std::map<uint32_t, std::string>& serials) {
    const std::string out = dir_ + "/out";
    std::set<std::string> named;
    for (const std::string& name : ListDir(out)) {
      // Unfinished packets and busy files may remain after a stopped run but not after a finished
      // one. 00640001 is the uplink's net 100 and node 1, four hex digits each.
      if (name.find(".ZANTOR.PK$") != std::string::npos || name == "00640001.bsy" ||
          name == "00640001.bsy.ZANTOR.BS$") {
        if (finished_) Problem("out/" + name + " left");
        continue;
      }
      if (name == "00640001.flo") continue;
      if (!IsPacketFileName(name)) {
        Problem("out/" + name + " is no packet");
        continue;
      }
      // Stored with the full path, because the flow file names packets that way, under the
      // OUTBOUND directory of the configuration.
      named.insert(out + "/" + name);
      PacketRead(name, ReadFile(out + "/" + name), written, serials);
    }
    std::map<std::string, int> listed;
    const std::string flow = ReadFile(out + "/00640001.flo");
    // Read after the directory, so each line can be held against the packets found there. A packet
    // not yet listed is a problem only once the run has finished.
    for (const FlowLine& line : ParseFlowFile(flow)) {
      const std::string path(line.path);
      if (line.prefix != '^' || named.count(path) == 0) {
        Problem("the flow file lists '" + path + "'");
        continue;
      }
      // Testing for exactly 2 reports a path once, even if it is listed more often.
      if (++listed[path] == 2) Problem(path + " listed twice");
    }
    if (finished_) {
      for (const std::string& path : named) {
        if (listed[path] == 0) Problem(path + " not listed");
      }
    }
  }

  void PacketRead(const std::string& name, const std::string& bytes, std::map<int, int>& written,
                  std::map<uint32_t, std::string>& serials) {
    PacketReader reader(bytes);
    PacketHeader header;
    if (!reader.ReadHeader(header)) {
      Problem("out/" + name + " is torn: " + reader.error().reason);
      return;
    }
    PackedMessage m;
    PacketReader::Step step;
    while ((step = reader.Next(m)) == PacketReader::Step::kMessage) {
      const int j = NumberAfter(m.subject, "OUT ");
      // The message must also belong to an area that travels in packets; one meant for a directory
      // area is wrong here.
      if (j < 0 || j >= t_.outbound || !InPackets(t_, j % (t_.areas + 1))) {
        Problem("out/" + name + " holds '" + m.subject + "'");
        continue;
      }
      const auto [seen, fresh] = serials.emplace(ExportedSerial(m.body), "out/" + name);
      if (!fresh) Problem("out/" + name + " has a MSGID of " + seen->second);
      ++written[j];
    }
    // The loop also ends on a broken message, so the packet is whole only if its end was reached
    // and nothing follows it.
    if (step != PacketReader::Step::kEnd || reader.TrailingBytes() != 0) {
      Problem("out/" + name + " is torn: " + reader.error().reason);
    }
  }

  void Exported() {
    std::map<int, int> written = WrittenOutbound();
    std::vector<size_t> offsets;
    // s1.NET as it was first written, rebuilt for its size and for the place of each header.
    const std::string original = Outbound(t_, offsets);
    const std::string packet = ReadFile(dir_ + "/s1.NET");
    // The pass empties the packet in place, never unlinks it.
    const bool kept = !packet.empty();
    for (int j = 0; j < t_.outbound; ++j) {
      const int n = written[j];
      if (n > 0) ++result_.outbound_written;
      if (n > 1) {
        ++result_.duplicates;
        Problem("OUT " + std::to_string(j) + " written " + std::to_string(n) + " times");
      }
      if (n > 0) continue;
      const size_t at = offsets[static_cast<size_t>(j)];
      if (finished_) {
        // After a stopped run an unwritten message must still wait: s1.NET has its old length and
        // the type, two bytes at offset 8 of the header, is unchanged. A message whose type was
        // altered no longer counts as waiting. The equal sizes are tested first and keep the
        // offsets within the packet.
        Problem("OUT " + std::to_string(j) + " not written");
      } else if (!kept || packet.size() != original.size() ||
                 packet.compare(at + 8, 2, original, at + 8, 2) != 0) {
        Problem("OUT " + std::to_string(j) + " lost: not written, not waiting in s1.NET");
      }
    }
    if (finished_ && kept) Problem("s1.NET kept after a whole run");
  }

  // How many times each kept message is in DEAD.NET.
  std::map<int, int> InDeadNet() {
    std::map<int, int> in_dead;
    const std::string b = ReadFile(dir_ + "/DEAD.NET");
    size_t at = 0;
    while (at < b.size()) {
      if (b.size() - at < 24 || b.size() - at - 24 < Le(b, at + 18, 4)) {
        // A stopped run may leave a half-written end, but only while ZANTOR.DNT is there. In any
        // other case the break is a problem.
        if (finished_ || !Exists(dir_ + "/ZANTOR.DNT")) {
          Problem("DEAD.NET is torn at " + std::to_string(at));
        }
        break;
      }
      const std::string text = b.substr(at + 24, Le(b, at + 18, 4));
      at += 24 + text.size();
      const std::string subject = text.substr(0, text.find('\0'));
      const int k = NumberAfter(subject, "DEAD ");
      if (k >= 0 && k < t_.kept) {
        ++in_dead[k];
      } else {
        Problem("DEAD.NET carries '" + subject + "'");
      }
    }
    return in_dead;
  }

  void Dead() {
    std::map<int, int> in_dead = InDeadNet();
    std::vector<size_t> offsets;
    const std::string original = Outbound(t_, offsets);
    const std::string packet = ReadFile(dir_ + "/s1.NET");
    for (int k = 0; k < t_.kept; ++k) {
      const int n = in_dead[k];
      if (n > 0) ++result_.kept;
      if (n > 1) {
        ++result_.duplicates;
        Problem("DEAD " + std::to_string(k) + " kept " + std::to_string(n) + " times");
      }
      if (n > 0) continue;
      // The kept messages follow the outbound ones in s1.NET: with six outbound, DEAD 1 has its
      // offset at index 7.
      const size_t at = offsets[static_cast<size_t>(t_.outbound) + static_cast<size_t>(k)];
      if (finished_) {
        Problem("DEAD " + std::to_string(k) + " not kept");
      } else if (packet.size() != original.size() ||
                 packet.compare(at + 8, 2, original, at + 8, 2) != 0) {
        Problem("DEAD " + std::to_string(k) + " lost: not kept, not waiting in s1.NET");
      }
    }
  }

  // Each message of the inbound once in a packet, or its packet still in
  // INBOUND; each message no area takes in one kept packet at most.
  void Inbound() {
    if (t_.inbound == 0) return;
    const std::vector<InboundPacketFile> packets = InboundPackets(t_);
    // Whether a packet holding the message ("LOST <p>": -1 - p) is still there.
    std::map<int, bool> waiting;
    for (size_t p = 0; p < packets.size(); ++p) {
      const InboundPacketFile& f = packets[p];
      const std::string path = dir_ + "/in/" + f.name;
      // Set aside only once its messages are delivered, never changed.
      if (Exists(path + ".bad") && (!f.cut || ReadFile(path + ".bad") != f.bytes)) {
        Problem("in/" + f.name + ".bad is not the packet that broke");
      }
      if (finished_ && f.cut && !Exists(path + ".bad")) Problem("in/" + f.name + " not set aside");
      if (!Exists(path)) continue;
      if (ReadFile(path) != f.bytes) Problem("in/" + f.name + " changed");
      if (finished_) Problem("in/" + f.name + " left after a whole run");
      // A message that stands in two packets counts as waiting as long as either of them is there.
      for (int i : f.messages) waiting[i] = true;
      // Negative keys keep the LOST messages apart from the numbered ones: packet 0 has -1, packet
      // 2 has -3.
      waiting[-1 - static_cast<int>(p)] = true;
    }
    for (int i = 0; i < t_.inbound; ++i) {
      const int n = from_inbound_[i];
      if (n == 1) ++result_.inbound_delivered;
      Once("PKT " + std::to_string(i), n, waiting[i]);
    }
    const std::string kept = KeptPackets();
    for (size_t p = 0; p < packets.size(); ++p) {
      const std::string title = "LOST " + std::to_string(p);
      int n = 0;
      // With the NUL, "LOST 1" does not match inside "LOST 10", nor the "Text of LOST 1" in the
      // body, which a CR follows. Only the subject field is counted.
      const std::string field = title + std::string(1, '\0');
      for (size_t at = kept.find(field); at != std::string::npos; at = kept.find(field, at + 1)) {
        ++n;
      }
      if (n == 1) ++result_.inbound_kept;
      Once(title, n, waiting[-1 - static_cast<int>(p)]);
    }
  }

  // A message found `n` times, where it may be missing only while its
  // packet is `waiting` in INBOUND and the run is not finished.
  void Once(const std::string& what, int n, bool waiting) {
    if (n > 1) {
      ++result_.duplicates;
      Problem(what + " found " + std::to_string(n) + " times");
    }
    // Absence is excused only while the source packet is still there, and not at all after a
    // finished run.
    if (n == 0 && (finished_ || !waiting)) Problem(what + " lost");
  }

  // The bytes of every kept packet of INBOUND.
  std::string KeptPackets() {
    std::string kept;
    for (const std::string& name : ListDir(dir_ + "/in")) {
      if (name.find(".kept") != std::string::npos) kept += ReadFile(dir_ + "/in/" + name);
      if (finished_ && name == "ZANTOR.KP$") Problem("in/ZANTOR.KP$ left");
    }
    return kept;
  }

  void Statistics() {
    const std::string path = dir_ + "/ZANTOR.DAT";
    if (!Exists(path)) {
      if (finished_) Problem("no ZANTOR.DAT");
      return;
    }
    const size_t size = ReadFile(path).size();
    // Four bytes and then records of 60, so 4, 64 and 124 are good sizes.
    if (size < 4 || (size - 4) % 60 != 0)
      Problem("ZANTOR.DAT of " + std::to_string(size) + " bytes");
    // The report goes out in a packet of its own exactly once.
    if (result_.reports > 1 || (finished_ && t_.report_due && result_.reports == 0)) {
      Problem(std::to_string(result_.reports) + " reports sent");
    }
  }

  void Leftovers() {
    for (const char* name :
         {"ZANTOR.PKT", "ZANTOR.JNL", "ZANTOR.JN$", "ZANTOR.DA$", "ZANTOR.RP$", "ZANTOR.OUT",
          "ZANTOR.OU$", "ZANTOR.DNT", "ZANTOR.DN$", "ZANTOR.FLW", "ZANTOR.FL$"}) {
      if (Exists(dir_ + "/" + name)) Problem(std::string(name) + " left");
    }
    for (int area = 0; area <= t_.areas; ++area) {
      for (const char* name : {"ZANTOR.ST$", "ZANTOR.EX$"}) {
        const std::string path = AreaDir(t_, area) + "/" + name;
        if (Exists(dir_ + "/" + path)) Problem(path + " left");
      }
      // Files of the gateway beside messages, "<name>.ZANTOR.ST$" (stamped
      // copies of earlier versions) and "<name>.ZANTOR.EX$" (exported files
      // not yet named).
      for (const std::string& name : ListDir(dir_ + "/" + AreaDir(t_, area))) {
        for (const std::string suffix : {".ZANTOR.ST$", ".ZANTOR.EX$"}) {
          // The longer-than test keeps the subtraction from wrapping and leaves out the bare
          // suffix.
          if (name.size() > suffix.size() &&
              name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
            Problem(AreaDir(t_, area) + "/" + name + " left");
          }
        }
      }
    }
  }

  std::string dir_;
  const Traffic& t_;
  bool finished_;
  std::map<int, int> in_packets_;
  std::map<int, int> from_inbound_;
  std::set<std::string> originals_;
  TrafficCheck result_;
};

}  // namespace

void MakeTrafficDataPath(const std::string& dir, const Traffic& t) {
  std::string config = "NODE: 1\nLOCAL: 1234\nFZONE: 1\nFNET: 100\nFNODE: 5\n";
  if (t.report_due) config += "COORDINATOR: 9\n";
  if (t.packets || t.inbound > 0) {
    // The inbound's packets carry the password PW, which the uplink's line
    // names only where the outbound's do not need it. Small packets out: a
    // batch of several.
    config += "INBOUND: " + dir + "/in\nOUTBOUND: " + dir + "/out\nUPLINK: 1:100/1" +
              (t.packets ? "" : " pw") + "\n";
    if (t.packets) config += "PACKET_SIZE: 16\n";
    fs::create_directories(dir + "/in");
    fs::create_directories(dir + "/out");
  }
  const auto place = [&](int area) {
    // An area that travels in packets has "-" in place of a directory.
    return InPackets(t, area) ? std::string("-") : dir + "/" + AreaDir(t, area);
  };
  for (int area = 0; area < t.areas; ++area) {
    // The numbers from 11 up are the minor types Outbound gives the posts of these areas.
    config += "SUB: " + std::to_string(11 + area) + " 7 " + place(area) + " ECHO" +
              std::to_string(area + 1) + " Y\n";
  }
  config += "MAIL: " + place(t.areas) + "\n";
  if (t.inbound > 0) {
    // Takes the PKTECHO messages. NOWHERE has no line on purpose, so its messages must end in a
    // kept packet.
    config += "SUB: 90 7 - PKTECHO N\n";
    for (const InboundPacketFile& f : InboundPackets(t)) WriteFile(dir + "/in/" + f.name, f.bytes);
  }
  WriteFile(dir + "/FIDO.NET", config);
  // The subs' host (7) and the coordinator (9) are listed, as a run's
  // configuration check expects.
  WriteFile(dir + "/BBSDATA.NET", NodeRecord(1234, "555-1234", "Test BBS") +
                                      NodeRecord(7, "555-0007", "Sub Host") +
                                      NodeRecord(9, "555-0009", "Coordinator"));
  // Made for the areas in packets too, as the checks list each area's directory.
  for (int area = 0; area <= t.areas; ++area) fs::create_directories(dir + "/" + AreaDir(t, area));
  for (const StoredFile& f : StoredFiles(t)) WriteFile(dir + "/" + f.path, f.bytes);
  std::vector<size_t> offsets;
  WriteFile(dir + "/s1.NET", Outbound(t, offsets));
  if (t.report_due) {
    // A statistics file of just its four-byte time and no records. The time lies 8 * 86400 =
    // 691200 seconds back, which makes the report due.
    WriteFile(dir + "/ZANTOR.DAT",
              Bytes().u32(static_cast<uint32_t>(time(nullptr) - time_t{8} * 86400)));
  }
}

TrafficCheck CheckTraffic(const std::string& dir, const Traffic& traffic, bool finished) {
  return Checker(dir, traffic, finished).Run();
}

// Returns the child's process id at once; the caller must collect it with WaitProgram. Failures
// after the fork show only as exit codes: 126 when the directory cannot be entered, 127 when the
// program cannot be started.
int StartProgram(const std::string& program, const std::vector<std::string>& args,
                 const std::vector<std::string>& env, const std::string& cwd) {
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    // _exit rather than exit, so the child does not flush the test's copied output buffers or run
    // its exit handlers.
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0) dup2(null, 1);
    setenv("TZ", "EST5EDT,M3.2.0,M11.1.0", 1);
    // Set after TZ, so an entry can replace it. The split is at the first '=', so a value may hold
    // more of them.
    for (const std::string& e : env) {
      const size_t eq = e.find('=');
      setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
    }
    // execv wants writable strings and a null pointer at the end. The copies provide the storage
    // and must live until the call.
    std::vector<std::string> copy = args;
    std::vector<char*> argv;
    argv.reserve(copy.size() + 1);
    for (std::string& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  return pid;
}

// Gives the exit code, or 128 plus the signal, so 137 for SIGKILL; -2 means the wait itself
// failed. With `or_stopped`, -1 tells that the child is only stopped: it still exists and has to
// be waited for again.
int WaitProgram(int pid, bool or_stopped) {
  int st = 0;
  if (waitpid(pid, &st, or_stopped ? WUNTRACED : 0) != pid) return -2;
  if (WIFSTOPPED(st)) return -1;
  return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

namespace {

// The area files of a fresh data path, relative to it.
std::set<std::string> OriginalAreaFiles(const Traffic& traffic) {
  // Made anew in a directory of its own, because the one under test may already hold exported
  // files that would pass for originals.
  TempDir fresh;
  MakeTrafficDataPath(fresh.str(), traffic);
  std::set<std::string> files;
  for (int area = 0; area <= traffic.areas; ++area) {
    const std::string sub = AreaDir(traffic, area);
    for (const std::string& name : ListDir(fresh / sub)) files.insert(sub + "/" + name);
  }
  return files;
}

// The index ties a moved file to its entry in TakenFiles, so both functions below must use it
// alike.
std::string Sent(const std::string& dir, size_t k) {
  return dir + "/sent/" + std::to_string(k);
}

}  // namespace

TakenFiles TakeExported(const std::string& dir, const Traffic& traffic) {
  const std::set<std::string> originals = OriginalAreaFiles(traffic);
  TakenFiles taken;
  std::filesystem::create_directories(dir + "/sent");
  for (int area = 0; area <= traffic.areas; ++area) {
    const std::string sub = AreaDir(traffic, area);
    for (const std::string& name : ListDir(dir + "/" + sub)) {
      // A tosser sees *.MSG only, never the gateway's temporaries.
      if (!IsMsgName(name) || originals.count(sub + "/" + name) != 0) continue;
      const std::string path = dir + "/" + sub + "/" + name;
      // The size before the push is this file's index, so file k and areas[k] stay together.
      std::filesystem::rename(path, Sent(dir, taken.areas.size()));
      taken.areas.push_back(sub);
    }
  }
  return taken;
}

void PutBack(const std::string& dir, const TakenFiles& taken) {
  for (size_t k = 0; k < taken.areas.size(); ++k) {
    // The files return under new names, since the gateway may have used the old numbers again in
    // the meantime and a rename would replace its file. The ".msg" ending lets the check still
    // count them.
    std::filesystem::rename(Sent(dir, k),
                            dir + "/" + taken.areas[k] + "/sent" + std::to_string(k) + ".msg");
  }
  // Only after the moves, as this would delete files not yet put back.
  std::filesystem::remove_all(dir + "/sent");
}

}  // namespace zantor::test
