// Layouts written and read here (little-endian):
//
// Type 2+ packet header, 58 bytes:
//   0 origNode  2 destNode  4 year  6 month (0-11)  8 day  10 hour
//   12 minute  14 second  16 baud  18 packetType (2)  20 origNet
//   22 destNet  24 prodCode low  25 revision major  26 password[8]
//   34 qOrigZone  36 qDestZone  38 auxNet  40 capability word, bytes
//   swapped  42 prodCode high  43 revision minor  44 capability word (1)
//   46 origZone  48 destZone  50 origPoint  52 destPoint  54 prodData[4]
// Packed message: 0x0002, origNode, destNode, origNet, destNet,
//   attribute, cost (16 bits each), DateTime (20 bytes, NUL-ended), then
//   toUserName, fromUserName, subject and text, each ended by a NUL. Two
//   zero bytes end the packet.
// Stored message header, 190 bytes: 0 from[36] 36 to[36] 72 subject[72]
//   144 date[20] 164 timesRead 166 destNode 168 origNode 170 cost
//   172 origNet 174 destNet 176 fill[8] 184 replyTo 186 attribute
//   188 nextReply.
#include "packets.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace zantor_bench {

namespace {

constexpr unsigned kZone = 1, kNet = 100, kGatewayNode = 5, kUplinkNode = 1;
constexpr size_t kStoredHeader = 190, kPacketHeader = 58;
// The size is tested only after a message has been appended, so a finished packet can run past
// this by up to one message, plus its two closing zero bytes.
constexpr size_t kPacketBound = size_t{512} * 1024;
constexpr uint16_t kPrivate = 0x0001;

// The casts to uint8_t keep a byte above 0x7F from being sign-extended into the high half. Bytes
// 05 01 give 0x0105, or 261. The caller must know that at + 1 is inside the string.
uint16_t U16At(const std::string& b, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8);
}

void PutU16(std::string& b, unsigned v) {
  b += static_cast<char>(v & 0xFF);
  b += static_cast<char>((v >> 8) & 0xFF);
}

// A text field of the stored header up to its NUL, within its width.
std::string FieldAt(const std::string& msg, size_t at, size_t width) {
  const std::string f = msg.substr(at, width);
  // A field that fills its width has no NUL; find then gives npos and substr keeps the whole
  // field.
  return f.substr(0, f.find('\0'));
}

bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

void WriteWhole(const std::string& path, const std::string& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  // fwrite may leave bytes in the stdio buffer, so a full disk may show up only at fclose; that is
  // why both results count.
  bool ok = f != nullptr && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  if (f != nullptr && std::fclose(f) != 0) ok = false;
  if (!ok) throw std::runtime_error("cannot write " + path);
}

std::string PacketHeader() {
  std::string h;
  // Twelve words fill offsets 0 to 23, so their order is the layout's order. The date reads as 4
  // January 2027, 12:00:00, since months count from 0.
  for (unsigned v : {kUplinkNode, kGatewayNode, 2027u, 0u, 4u, 12u, 0u, 0u, 0u, 2u, kNet, kNet}) {
    PutU16(h, v);
  }
  h += '\xFE';  // product code low: none registered
  h += '\x01';
  // The field is exactly 8 bytes: "BENCHPW" has 7 characters and gets one NUL. Any other length
  // would shift the zones and capability words behind it.
  std::string password = kPacketPassword;
  password.resize(8, '\0');
  h += password;
  PutU16(h, kZone);
  PutU16(h, kZone);
  PutU16(h, 0);       // auxNet
  PutU16(h, 0x0100);  // the capability word, bytes swapped
  // Appended as characters, because the string literal "\0" would add nothing and leave the header
  // short of 58 bytes.
  h += '\0';
  h += '\0';
  PutU16(h, 0x0001);
  for (unsigned v : {kZone, kZone, 0u, 0u}) PutU16(h, v);
  h.append(4, '\0');
  return h;
}

// The stored text up to its NUL, as the uplink sends it: an AREA line
// already there dropped, the PATH lines replaced by the uplink's own.
std::string SentText(const std::string& msg, bool echomail) {
  // Without a NUL, find gives npos and the minimum becomes the file's size, so the text then runs
  // to the end of the file.
  const size_t end = std::min(msg.find('\0', kStoredHeader), msg.size());
  std::string text;
  for (size_t at = kStoredHeader; at < end;) {
    size_t eol = msg.find('\r', at);
    eol = eol == std::string::npos || eol >= end ? end : eol + 1;
    const std::string line = msg.substr(at, eol - at);
    // Lines are cut after the CR, so in CR LF text the LF opens the next line. "A\r\nAREA:X\r\nB"
    // splits into "A\r", "\nAREA:X\r" and "\nB"; skipping that LF lets the tests below match, and
    // dropping the middle piece leaves "A\r\nB".
    const size_t start = line.starts_with("\n") ? 1 : 0;
    const bool drop = echomail && (line.compare(start, 5, "AREA:") == 0 ||
                                   line.compare(start, 6, "\x01PATH:") == 0);
    if (!drop) text += line;
    at = eol;
  }
  if (echomail) {
    // The PATH line must start on a line of its own, so text that does not end in CR gets one
    // first. Its 100/1 repeats kNet and kUplinkNode and has to change with them.
    if (!text.empty() && !EndsWith(text, "\r")) text += '\r';
    text += "\x01PATH: 100/1\r";
  }
  return text;
}

std::string PackedMessage(const std::string& msg, const std::string& tag) {
  // An empty tag marks the mail area: its messages keep their own addresses and text, with no AREA
  // or PATH line.
  const bool echomail = !tag.empty();
  std::string b;
  PutU16(b, 2);
  if (echomail) {
    for (unsigned v : {kUplinkNode, kGatewayNode, kNet, kNet}) PutU16(b, v);
  } else {
    // The stored header has destNode before origNode and the packed message has them the other way
    // round, hence 168 before 166.
    for (size_t at : {168u, 166u, 172u, 174u}) PutU16(b, U16At(msg, at));
  }
  // Only the private bit is carried over: a stored attribute of 0x0181 goes out as 0x0001.
  PutU16(b, U16At(msg, 186) & kPrivate);
  PutU16(b, 0);
  std::string date = FieldAt(msg, 144, 20);
  // The date takes a fixed 20 bytes, which MessagesIn steps over without looking for a NUL, so a
  // short one is padded with blanks to 19 before its NUL.
  date.resize(19, ' ');
  b += date;
  b += '\0';
  for (size_t at : {36u, 0u}) b += FieldAt(msg, at, 36) + '\0';
  b += FieldAt(msg, 72, 72) + '\0';
  if (echomail) b += "AREA:" + tag + "\r";
  b += SentText(msg, echomail);
  b += '\0';
  return b;
}

// Packets of at most about kPacketBound bytes, named one up from a base.
class PacketWriter {
 public:
  explicit PacketWriter(std::string dir) : dir_(std::move(dir)) {}
  void Add(const std::string& packed) {
    // The header is added with the first message, so an empty buffer means no open packet and
    // Close then writes no file.
    if (bytes_.empty()) bytes_ = PacketHeader();
    bytes_ += packed;
    if (bytes_.size() > kPacketBound) Close();
  }
  void Close() {
    if (bytes_.empty()) return;
    bytes_.append(2, '\0');
    char name[16];
    // Fixed-width hex makes the sorted names follow the order of writing: 5f3a0000.pkt, then
    // 5f3a0001.pkt.
    std::snprintf(name, sizeof name, "%08x.pkt", 0x5f3a0000u + next_++);
    WriteWhole(dir_ + "/" + name, bytes_);
    bytes_.clear();
  }

 private:
  std::string dir_;
  std::string bytes_;
  unsigned next_ = 0;
};

// Messages of one packet; -1 when it does not divide into them.
long MessagesIn(const std::string& b) {
  if (b.size() < kPacketHeader) return -1;
  size_t at = kPacketHeader;
  long count = 0;
  while (at + 2 <= b.size() && U16At(b, at) == 2) {
    // Seven 16-bit words and the date are skipped unread. In a cut-off message this can pass the
    // end, where find gives npos and the result is -1.
    at += 14 + 20;
    for (int field = 0; field < 4 && at != std::string::npos; ++field) {
      at = b.find('\0', at);
      if (at != std::string::npos) ++at;
    }
    if (at == std::string::npos) return -1;
    ++count;
  }
  // The closing zero word must be the last two bytes, so trailing bytes also give -1. A header
  // followed by just that word counts as 0 messages.
  return at + 2 == b.size() && U16At(b, at) == 0 ? count : -1;
}

void SyncPath(const std::string& path, int flags) {
  const int fd = ::open(path.c_str(), flags);
  if (fd < 0 || ::fsync(fd) != 0) throw std::runtime_error("cannot flush " + path);
  ::close(fd);
}

}  // namespace

std::map<std::string, std::string> MoveAreasToPackets(const std::string& datapath,
                                                      const std::string& inbound,
                                                      const std::string& outbound) {
  const std::string config = ReadWholeFile(datapath + "/FIDO.NET");
  std::string out = "INBOUND: " + inbound + "\nOUTBOUND: " + outbound +
                    "\nUPLINK: " + kUplinkAddress + " " + kPacketPassword + "\n";
  std::map<std::string, std::string> tags;
  for (size_t at = 0; at < config.size();) {
    size_t eol = config.find('\n', at);
    if (eol == std::string::npos) eol = config.size();
    std::string line = config.substr(at, eol - at);
    at = eol + 1;
    if (line.ends_with("\r")) line.pop_back();  // the generator's lines end in CR LF
    char number[32], host[32], dir[512], tag[64], flag[8];
    // Each width is one less than its buffer, leaving room for the NUL. A line that does not yield
    // all five fields is not treated as a sub.
    if (std::sscanf(line.c_str(), "SUB: %31s %31s %511s %63s %7s", number, host, dir, tag, flag) ==
        5) {
      // The key is the directory exactly as FIDO.NET spells it; PackStoredMessages looks its
      // directories up by the same string and skips those it does not find.
      tags[dir] = tag;
      line = std::string("SUB: ") + number + " " + host + " - " + tag + " " + flag;
    } else if (line.starts_with("MAIL: ")) {
      tags[line.substr(6)] = "";
      line = "MAIL: -";
    }
    out += line + "\n";
  }
  WriteWhole(datapath + "/FIDO.NET", out);
  MakeDir(inbound);
  MakeDir(outbound);
  return tags;
}

long PackStoredMessages(const std::vector<std::string>& dirs,
                        const std::map<std::string, std::string>& tags, const std::string& into) {
  PacketWriter writer(into);
  long count = 0;
  for (const std::string& dir : dirs) {
    const auto tag = tags.find(dir);
    if (tag == tags.end()) continue;
    std::vector<std::string> names = MsgNames(dir);
    // atol reads the leading digits, so 2.MSG comes before 10.MSG, which a plain string sort would
    // reverse.
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
      return std::atol(a.c_str()) < std::atol(b.c_str());
    });
    for (const std::string& name : names) {
      const std::string path = dir + "/" + name;
      const std::string msg = ReadWholeFile(path);
      if (msg.size() < kStoredHeader) throw std::runtime_error("short file " + path);
      writer.Add(PackedMessage(msg, tag->second));
      ::unlink(path.c_str());
      ++count;
    }
  }
  // The last packet is usually still below the bound and exists only in memory until this call.
  writer.Close();
  return count;
}

void BundlePackets(const std::string& dir) {
  const std::string bundle = dir + "/5f3a0000.mo0";
  archive* a = archive_write_new();
  if (archive_write_set_format_zip(a) != ARCHIVE_OK ||
      archive_write_open_filename(a, bundle.c_str()) != ARCHIVE_OK) {
    throw std::runtime_error("cannot make " + bundle);
  }
  // The bundle being written lies in the same directory, but its name does not end in .pkt, so it
  // is not added to itself.
  for (const std::string& name : PacketNames(dir)) {
    const std::string bytes = ReadWholeFile(dir + "/" + name);
    archive_entry* e = archive_entry_new();
    archive_entry_set_pathname(e, name.c_str());
    // The entry's size has to be set before its header is written, which is why each packet is
    // read whole first.
    archive_entry_set_size(e, static_cast<la_int64_t>(bytes.size()));
    archive_entry_set_filetype(e, AE_IFREG);
    archive_entry_set_perm(e, 0644);
    const bool ok =
        archive_write_header(a, e) == ARCHIVE_OK &&
        archive_write_data(a, bytes.data(), bytes.size()) == static_cast<la_ssize_t>(bytes.size());
    archive_entry_free(e);
    if (!ok) throw std::runtime_error("cannot add " + name + " to " + bundle);
    ::unlink((dir + "/" + name).c_str());
  }
  // Closing writes the ZIP's central directory, so the bundle is complete only if this succeeds.
  if (archive_write_close(a) != ARCHIVE_OK) throw std::runtime_error("cannot close " + bundle);
  archive_write_free(a);
}

std::vector<std::string> PacketNames(const std::string& dir) {
  std::vector<std::string> names = ListNames(dir);
  std::erase_if(names, [](const std::string& n) { return !EndsWith(n, ".pkt"); });
  std::sort(names.begin(), names.end());
  return names;
}

long MessagesInPackets(const std::string& dir) {
  long count = 0;
  for (const std::string& name : PacketNames(dir)) {
    const long n = MessagesIn(ReadWholeFile(dir + "/" + name));
    // One malformed packet spoils the whole count, so a caller cannot mistake a partial sum for
    // the total.
    if (n < 0) return -1;
    count += n;
  }
  return count;
}

std::vector<uint64_t> PacketSizes(const std::string& dir) {
  std::vector<uint64_t> sizes;
  for (const std::string& name : PacketNames(dir)) {
    struct stat st;
    if (::stat((dir + "/" + name).c_str(), &st) == 0)
      sizes.push_back(static_cast<uint64_t>(st.st_size));
  }
  return sizes;
}

void CopyFiles(const std::string& from, const std::string& to) {
  MakeDir(to);
  for (const std::string& name : ListNames(from)) {
    WriteWhole(to + "/" + name, ReadWholeFile(from + "/" + name));
  }
}

FileSet ReadAndWritePacket(const std::string& dir, uint64_t bytes, const std::string& into) {
  MakeDir(into);
  FileSet set;
  std::vector<char> buf(size_t{64} * 1024);
  // The clock starts once the directory and buffer exist and stops after the last flush, so the
  // reads, writes and both flushes are timed.
  const double start = Now();
  for (const std::string& name : ListNames(dir)) {
    const int in = ::open((dir + "/" + name).c_str(), O_RDONLY);
    if (in < 0) throw std::runtime_error("cannot read " + name);
    for (ssize_t n; (n = ::read(in, buf.data(), buf.size())) > 0;)
      set.bytes += static_cast<uint64_t>(n);
    ::close(in);
    ++set.files;
  }
  const std::string temp = into + "/ZANTOR.PKT", named = into + "/P1.NET";
  const int out = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (out < 0) throw std::runtime_error("cannot create " + temp);
  // The buffer's leftover contents are written, as only the amount matters: 150000 bytes go out as
  // 65536, 65536 and 18928.
  for (uint64_t left = bytes; left > 0;) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(left, buf.size()));
    if (::write(out, buf.data(), n) != static_cast<ssize_t>(n))
      throw std::runtime_error("cannot write " + temp);
    left -= n;
  }
  // The data is flushed before the rename, so P1.NET never names a file whose bytes are not yet on
  // disk; flushing the directory afterwards makes the new name itself durable.
  if (::fsync(out) != 0 || ::close(out) != 0 || ::rename(temp.c_str(), named.c_str()) != 0)
    throw std::runtime_error("cannot make " + named + " durable");
  SyncPath(into, O_RDONLY | O_DIRECTORY);
  set.seconds = Now() - start;
  return set;
}

}  // namespace zantor_bench
