#include "import/packet_import.h"

#include <algorithm>

#include "core/durable.h"
#include "core/error.h"
#include "formats/bundle.h"
#include "formats/checksum.h"
#include "formats/fido_body.h"
#include "formats/text.h"
#include "platform/platform.h"
#include "platform/read_file.h"

namespace zantor {

namespace {

bool EndsWithNoCase(std::string_view name, std::string_view suffix) {
  return name.size() > suffix.size() &&
         UpperAscii(name.substr(name.size() - suffix.size())) == UpperAscii(suffix);
}

std::string AddressText(const FidoAddress& a) {
  if (a.point == 0) return Sprintf("%d:%d/%d", a.zone, a.net, a.node);
  return Sprintf("%d:%d/%d.%d", a.zone, a.net, a.node, a.point);
}

// A type 2 header may leave its zones out (0): then the zone is not
// compared.
bool SameNode(const FidoAddress& in_packet, const FidoAddress& want) {
  return (in_packet.zone == 0 || in_packet.zone == want.zone) && in_packet.net == want.net &&
         in_packet.node == want.node && in_packet.point == want.point;
}

// One file read: its packets' bytes (one for a *.pkt, the members of a
// bundle), or why it cannot be read.
struct FileRead {
  bool bundle = false;
  std::vector<std::string> packets;
  std::vector<std::string> names;  // each packet's name, for the lines
};

class InboundReader {
 public:
  InboundReader(Platform& sys, const InboundRules& rules) : sys_(sys), rules_(rules) {}

  InboundRead Read(const std::vector<std::string>& names) {
    for (const std::string& name : names) File(name);
    return std::move(read_);
  }

 private:
  void File(const std::string& name);
  bool Unpack(const std::string& path, const std::string& bytes, FileRead& f);
  bool HeadersTaken(const std::string& path, const FileRead& f);
  void TakeMessages(const std::string& path, const FileRead& f, uint32_t index);
  void SetAside(const std::string& path, const std::string& why);

  Platform& sys_;
  const InboundRules& rules_;
  InboundRead read_;
  bool header_kept_ = false;
};

void InboundReader::File(const std::string& name) {
  const std::string path = rules_.dir + "/" + name;
  const FileInfo info = sys_.Stat(path);
  if (!info.regular) return;
  // A time ahead of the clock is one the mailer gave the file once it was
  // whole (binkd gives it the sender's), never that of a write going on.
  const int64_t age = rules_.now - info.mtime;
  if (age >= 0 && age < rules_.settle_seconds) {
    read_.lines.push_back(
        Sprintf("%s may still be being received: left for the next run\n", path.c_str()));
    return;
  }
  std::unique_ptr<zantor::File> file = sys_.Open(path, OpenMode::kRead);
  if (!file) throw OpenFailure(sys_, path);
  std::string bytes;
  if (!ReadFile(*file, bytes, info.size)) throw ReadFailure(sys_, path);
  file->Close();
  // The size and checksum of the file as read prove, once its messages are
  // delivered, that the file removed is the one they came from.
  const auto size = static_cast<int64_t>(bytes.size());
  const uint32_t crc = Crc32(bytes.data(), bytes.size());
  FileRead f;
  f.bundle = !IsInboundPacketName(name);
  if (f.bundle) {
    if (!Unpack(path, bytes, f)) return;
  } else {
    f.packets.push_back(std::move(bytes));
    f.names.push_back(name);
  }
  if (!HeadersTaken(path, f)) return;
  read_.files.push_back({name, path, size, crc, ""});
  const auto index = static_cast<uint32_t>(read_.files.size() - 1);
  TakeMessages(path, f, index);
}

// A bundle that cannot be unpacked whole is left as it is, with one line:
// the sysop may unpack it by hand.
bool InboundReader::Unpack(const std::string& path, const std::string& bytes, FileRead& f) {
  Unpacked u = UnpackBundle(bytes);
  if (!u.refusal.empty()) {
    read_.lines.push_back(
        Sprintf("%s is not read: %s; left as it is\n", path.c_str(), u.refusal.c_str()));
    return false;
  }
  for (BundleMember& m : u.packets) {
    f.packets.push_back(std::move(m.bytes));
    f.names.push_back(std::move(m.name));
  }
  return true;
}

// Every packet of the file must be one the gateway takes before any of its
// messages is: a file is taken, or set aside, whole.
bool InboundReader::HeadersTaken(const std::string& path, const FileRead& f) {
  for (size_t i = 0; i < f.packets.size(); ++i) {
    PacketReader reader(f.packets[i]);
    PacketHeader h;
    std::string why;
    if (!reader.ReadHeader(h)) {
      why = reader.error().reason;
    } else {
      why = RefusedHeader(h, rules_);
    }
    if (why.empty()) {
      if (!header_kept_) read_.first_header = h;
      header_kept_ = true;
      continue;
    }
    if (f.bundle) why = Sprintf("a bundle whose packet %s is %s", f.names[i].c_str(), why.c_str());
    SetAside(path, why);
    return false;
  }
  return true;
}

void InboundReader::TakeMessages(const std::string& path, const FileRead& f, uint32_t index) {
  for (size_t i = 0; i < f.packets.size(); ++i) {
    PacketReader reader(f.packets[i]);
    PacketHeader h;
    reader.ReadHeader(h);
    PackedMessage m;
    size_t count = 0;
    PacketReader::Step step;
    while ((step = reader.Next(m)) == PacketReader::Step::kMessage) {
      InboundMessage& taken = read_.messages.emplace_back();
      taken.file = index;
      const std::optional<std::string_view> tag = AreaTag(m.body);
      if (tag) taken.tag = std::string(*tag);
      taken.message = std::move(m);
      m = PackedMessage();
      ++count;
    }
    if (step == PacketReader::Step::kBreak) {
      // The messages before the break are whole and are taken; the packet
      // goes aside once they are delivered, so nothing of the rest is lost.
      InboundFile& file = read_.files[index];
      const std::vector<std::string> names = AsideNames(path, ".bad");
      file.aside = names.front();
      read_.lines.push_back(Sprintf(
          "%s%s%s breaks at byte %llu (%s): its %zu messages before that are imported, the file "
          "is set aside as %s\n",
          path.c_str(), f.bundle ? ", packet " : "", f.bundle ? f.names[i].c_str() : "",
          static_cast<unsigned long long>(reader.error().offset), reader.error().reason.c_str(),
          count, file.aside.c_str()));
    }
  }
}

// Nothing of the file was taken: it is renamed aside now, never deleted.
void InboundReader::SetAside(const std::string& path, const std::string& why) {
  const std::vector<std::string> names = AsideNames(path, ".bad");
  const int taken = NameFirstFree(sys_, path, names, rules_.dir);
  if (taken < 0) {
    read_.lines.push_back(
        Sprintf("%s is %s; left as it is (its names for setting aside are taken)\n", path.c_str(),
                why.c_str()));
    return;
  }
  read_.lines.push_back(Sprintf("%s is %s: set aside as %s\n", path.c_str(), why.c_str(),
                                names[static_cast<size_t>(taken)].c_str()));
}

}  // namespace

bool IsInboundPacketName(std::string_view name) {
  return !name.empty() && name[0] != '.' && EndsWithNoCase(name, ".pkt");
}

std::vector<std::string> ScanInbound(Platform& sys, const std::string& dir) {
  std::vector<std::string> names;
  for (const std::string& name : sys.ListNames(dir)) {
    if (IsInboundPacketName(name) || (name[0] != '.' && IsBundleName(name))) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string RefusedHeader(const PacketHeader& h, const InboundRules& rules) {
  const bool for_gateway = std::any_of(rules.gateway.begin(), rules.gateway.end(),
                                       [&](const FidoAddress& a) { return SameNode(h.dest, a); });
  if (!for_gateway) {
    return Sprintf("a packet for %s, not for this gateway", AddressText(h.dest).c_str());
  }
  if (!SameNode(h.orig, rules.uplink)) {
    return Sprintf("a packet from %s, not from the uplink %s", AddressText(h.orig).c_str(),
                   AddressText(rules.uplink).c_str());
  }
  if (!rules.password.empty() && UpperAscii(h.password) != UpperAscii(rules.password)) {
    return h.password.empty() ? "a packet without the uplink's password"
                              : "a packet with a password that is not the uplink's";
  }
  return "";
}

InboundRead ReadInbound(Platform& sys, const InboundRules& rules) {
  return InboundReader(sys, rules).Read(ScanInbound(sys, rules.dir));
}

InboundRead ReadInbound(Platform& sys, const InboundRules& rules,
                        const std::vector<std::string>& names) {
  return InboundReader(sys, rules).Read(names);
}

std::vector<std::string> AsideNames(const std::string& path, std::string_view suffix) {
  std::vector<std::string> names;
  names.push_back(path + std::string(suffix));
  for (int i = 1; i <= 9; ++i) names.push_back(path + std::string(suffix) + std::to_string(i));
  return names;
}

}  // namespace zantor
