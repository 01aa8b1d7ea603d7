// Packet layouts written and read here (FTS-0001, little-endian):
//
// Packet header, 58 bytes:
//   0 origNode  2 destNode  4 year  6 month  8 day  10 hour  12 minute
//   14 second  16 baud  18 packetType (2)  20 origNet  22 destNet
//   24 prodCode(8)  25 serialNo(8)  26 password[8]  34 origZone
//   36 destZone  38 fill[20]
// Packed message: 0x0002, origNode, destNode, origNet, destNet, attribute,
//   cost (16 bits each), then DateTime, toUserName, fromUserName, subject
//   and text, each ended by a NUL. Two zero bytes end the packet.
#include "crashmail.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "packets.h"

namespace zantor_bench {

namespace {

constexpr int kZone = 1, kNet = 100;
constexpr int kGatewayNode = 5;    // the gateway, crashmail's link
constexpr int kCrashmailNode = 9;  // crashmail's own address
// Text starts at byte 190. Fields are read at fixed offsets below it with no bounds check, so a
// shorter file must be refused before PackedMessage or SetU16 sees it.
constexpr size_t kMsgHeader = 190;
constexpr uint16_t kPrivate = 0x0001, kSent = 0x0008, kLocal = 0x0100;

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The base name must be exactly MAIL, in capitals; it decides between a NETMAIL and an AREA line,
// and between an empty and a real tag.
bool IsMail(const std::string& gateway_dir) {
  return BaseName(gateway_dir) == "MAIL";
}

// Each byte passes through uint8_t first, or a char of 0x80 and above could sign-extend and spoil
// the high half. The caller makes sure that at + 1 is inside the string.
uint16_t U16At(const std::string& b, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8);
}

void PutU16(std::string& b, unsigned v) {
  b += static_cast<char>(v & 0xFF);
  b += static_cast<char>((v >> 8) & 0xFF);
}

void SetU16(std::string& b, size_t at, unsigned v) {
  b[at] = static_cast<char>(v & 0xFF);
  b[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}

// A text field of the stored header, up to its NUL, and the NUL.
void PutField(std::string& b, const std::string& msg, size_t at, size_t width) {
  // When a field is full, the NUL found lies in a later one, so the length is capped: with width
  // 36 and the next NUL 50 bytes on, 36 bytes are copied.
  const size_t end = msg.find('\0', at);
  b.append(msg, at, std::min(end == std::string::npos ? width : end - at, width));
  b += '\0';
}

std::string PacketHeader() {
  std::string h;
  // Twelve words make 24 bytes; the 10, 4 and 20 that follow bring the header to 58, where
  // PackedMessages expects the first message. The month counts from 0, so this is 1 January.
  for (unsigned v : {kGatewayNode, kCrashmailNode, 2026, 0, 1, 0, 0, 0, 0, 2, kNet, kNet}) {
    PutU16(h, v);
  }
  h.append(10, '\0');  // product, serial number, no password
  PutU16(h, kZone);
  PutU16(h, kZone);
  h.append(20, '\0');
  return h;
}

// The stored text up to its NUL; for mail without the addressing lines at
// its top (the message is crashmail's own now).
std::string PackedText(const std::string& msg, bool mail) {
  // Without a NUL, find gives npos and the text runs to the end of the file.
  const size_t end = std::min(msg.find('\0', kMsgHeader), msg.size());
  std::string text;
  size_t at = kMsgHeader;
  // Only the unbroken run of \x01 lines at the top is examined; the first other line ends the loop
  // and the rest is copied as it stands.
  while (mail && at < end && msg[at] == '\x01') {
    size_t eol = msg.find('\n', at);
    eol = eol == std::string::npos || eol > end ? end : eol + 1;
    const std::string line = msg.substr(at, eol - at);
    if (line.rfind("\x01INTL", 0) != 0 && line.rfind("\x01TOPT", 0) != 0) text += line;
    at = eol;
  }
  text.append(msg, at, end - at);
  return text;
}

std::string PackedMessage(const std::string& msg, const std::string& tag) {
  std::string b;
  PutU16(b, 2);
  for (unsigned v : {kGatewayNode, kCrashmailNode, kNet, kNet}) PutU16(b, v);
  // Only the private bit is carried over: a stored 0x0109 goes out as 0x0001.
  PutU16(b, U16At(msg, 186) & kPrivate);
  PutU16(b, 0);
  // The stored header holds sender, recipient, subject and date at rising offsets, but the packet
  // wants date, recipient, sender, subject.
  PutField(b, msg, 144, 20);  // DateTime
  PutField(b, msg, 36, 36);   // toUserName
  PutField(b, msg, 0, 36);    // fromUserName
  PutField(b, msg, 72, 72);   // subject
  // The AREA line has to open the text, where a tosser looks for it; an empty tag means mail,
  // which has none.
  if (!tag.empty()) b += "AREA:" + tag + "\r";
  b += PackedText(msg, tag.empty());
  b += '\0';
  return b;
}

void WriteWholeFile(const std::string& path, const std::string& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  bool ok = f != nullptr && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // Buffered bytes may reach the file only at fclose, so its failure counts as a failed write.
  if (f != nullptr && std::fclose(f) != 0) ok = false;
  if (!ok) throw std::runtime_error("cannot write " + path);
}

long CountIn(const std::string& dir) {
  return static_cast<long>(MsgNames(dir).size());
}

// Messages of a packet; -1 when it does not divide into them.
long PackedMessages(const std::string& path) {
  // An unreadable file comes back empty and ends as -1, since 58 + 2 does not match its size.
  const std::string b = ReadWholeFile(path);
  size_t at = 58;
  long count = 0;
  while (at + 2 <= b.size() && U16At(b, at) == 2) {
    // Seven words precede the five strings, so the first message's strings start at 58 + 14 = 72.
    // If that is past the end, find gives npos and the packet is refused.
    at += 14;
    for (int field = 0; field < 5 && at != std::string::npos; ++field) {
      at = b.find('\0', at);
      if (at != std::string::npos) ++at;
    }
    if (at == std::string::npos) return -1;
    ++count;
  }
  // The two zero bytes must be the very last; a header with nothing but them is 60 bytes long and
  // counts 0 messages.
  return at + 2 == b.size() && U16At(b, at) == 0 ? count : -1;
}

}  // namespace

std::string CrashmailProgram() {
  const char* path = std::getenv("PATH");
  const std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  // The last entry sets start one past dirs.size(), which ends the loop. An empty entry, as in
  // /a::/b, is skipped.
  for (size_t start = 0; start <= dirs.size();) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string candidate = dirs.substr(start, end - start) + "/crashmail";
    if (end > start && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return "";
}

std::string CrashmailSystem::Prefs(const std::string& aka, const std::string& link,
                                   const std::string& password) const {
  // MakeDir creates parents too, so this also makes root_, where both constructors later write
  // crashmail.prefs.
  for (const char* d : {"in", "out", "pkt", "tmp", "areas/bad"}) MakeDir(root_ + "/" + d);
  const auto quoted = [this](const std::string& d) { return "\"" + root_ + "/" + d + "\""; };
  // No dupe file: crashmail checks no duplicates.
  std::string prefs =
      "SYSOP \"Bench\"\nLOGFILE " + quoted("crashmail.log") + "\nLOGLEVEL 1\nSTATSFILE " +
      quoted("crashmail.stats") + "\nINBOUND " + quoted("in") + "\nOUTBOUND " + quoted("out") +
      "\nTEMPDIR " + quoted("tmp") + "\nCREATEPKTDIR " + quoted("tmp") + "\nPACKETDIR " +
      quoted("pkt") + "\nDEFAULTZONE 1\nAKA " + aka + "\nDOMAIN \"FidoNet\"\nNODE " + link +
      " \"\" \"" + password + "\" PACKNETMAIL\nROUTE \"*:*/*.*\" \"" + link + "\" " + aka + "\n";
  prefs += "AREA \"BAD\" " + aka + " MSG " + quoted("areas/bad") + "\n";
  return prefs;
}

CrashmailSystem::CrashmailSystem(std::string root, const std::vector<std::string>& dirs)
    : root_(std::move(root)) {
  const std::string aka = "1:100/" + std::to_string(kCrashmailNode);
  const std::string link = "1:100/" + std::to_string(kGatewayNode);
  std::string prefs = Prefs(aka, link, "");
  for (const std::string& dir : dirs) {
    const std::string area = AreaDir(dir);
    MakeDir(area);
    areas_.push_back(area);
    if (IsMail(dir)) {
      prefs += "NETMAIL \"NETMAIL\" " + aka + " MSG \"" + area + "\"\n";
    } else {
      prefs +=
          "AREA \"" + BaseName(dir) + "\" " + aka + " MSG \"" + area + "\"\nEXPORT " + link + "\n";
    }
  }
  WriteWholeFile(root_ + "/crashmail.prefs", prefs);
}

CrashmailSystem::CrashmailSystem(std::string root, const std::map<std::string, std::string>& tags)
    : root_(std::move(root)) {
  const std::string aka = "1:100/" + std::to_string(kGatewayNode), link = kUplinkAddress;
  std::string prefs = Prefs(aka, link, kPacketPassword);
  for (const auto& [dir, tag] : tags) {
    const std::string area = AreaDir(dir);
    MakeDir(area);
    areas_.push_back(area);
    if (tag.empty()) {
      prefs += "NETMAIL \"NETMAIL\" " + aka + " MSG \"" + area + "\"\n";
    } else {
      prefs += "AREA \"" + tag + "\" " + aka + " MSG \"" + area + "\"\nEXPORT " + link + "\n";
    }
  }
  WriteWholeFile(root_ + "/crashmail.prefs", prefs);
}

// The constructors and CopyForScan share this mapping, so copies land in the configured
// directories: /d/GENERAL becomes root_/areas/general.
std::string CrashmailSystem::AreaDir(const std::string& gateway_dir) const {
  return root_ + "/areas/" + Lower(BaseName(gateway_dir));
}

void CrashmailSystem::PackForToss(const std::vector<std::string>& dirs) const {
  const std::string path = root_ + "/in/00000001.pkt";
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) throw std::runtime_error("cannot create " + path);
  bool ok = true;
  const auto put = [&](const std::string& b) {
    // After one failed write ok stays false and nothing more is written; the error is raised after
    // the close.
    ok = ok && std::fwrite(b.data(), 1, b.size(), f) == b.size();
  };
  put(PacketHeader());
  for (const std::string& dir : dirs) {
    const std::string tag = IsMail(dir) ? "" : BaseName(dir);
    std::vector<std::string> names = MsgNames(dir);
    // In the order of their numbers, as the export wrote them.
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
      // atol stops at the dot, so 9.MSG comes before 10.MSG, which a plain string sort would
      // reverse.
      return std::atol(a.c_str()) < std::atol(b.c_str());
    });
    for (const std::string& name : names) {
      const std::string msg = ReadWholeFile(dir + "/" + name);
      if (msg.size() < kMsgHeader) throw std::runtime_error("short file " + dir + "/" + name);
      put(PackedMessage(msg, tag));
    }
  }
  put(std::string(2, '\0'));
  // fclose stands first so that it runs even when ok is already false.
  if (std::fclose(f) != 0 || !ok) throw std::runtime_error("cannot write " + path);
}

void CrashmailSystem::CopyForScan(const std::vector<std::string>& dirs) const {
  for (const std::string& dir : dirs) {
    const std::string area = AreaDir(dir);
    for (const std::string& name : MsgNames(dir)) {
      std::string msg = ReadWholeFile(dir + "/" + name);
      if (msg.size() < kMsgHeader) throw std::runtime_error("short file " + dir + "/" + name);
      // A stored 0x0009 becomes 0x0101: Local set, Sent cleared, the private bit kept.
      SetU16(msg, 186, (U16At(msg, 186) | kLocal) & ~kSent);
      WriteWholeFile(area + "/" + std::to_string(std::atol(name.c_str()) + 1) + ".msg", msg);
    }
  }
}

ChildRun CrashmailSystem::Run(const std::string& command, const std::string& output) const {
  return RunChild({CrashmailProgram(), "SETTINGS", root_ + "/crashmail.prefs", command}, output);
}

long CrashmailSystem::Tossed() const {
  if (CountIn(root_ + "/areas/bad") != 0) return -1;
  long count = 0;
  // Every message in the areas counts, so they must be empty before the toss; copies made by
  // CopyForScan on the same system would be added in.
  for (const std::string& area : areas_) count += CountIn(area);
  return count;
}

long CrashmailSystem::Scanned() const {
  long count = 0;
  for (const std::string& name : ListNames(root_ + "/pkt")) {
    if (name.size() <= 4 || name.compare(name.size() - 4, 4, ".pkt") != 0) continue;
    const long n = PackedMessages(root_ + "/pkt/" + name);
    // One packet that does not divide into messages spoils the whole count, rather than leaving a
    // total that is too low.
    if (n < 0) return -1;
    count += n;
  }
  return count;
}

}  // namespace zantor_bench
