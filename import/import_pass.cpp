// The import pass: every new stored message of every configured area into
// one new WWIV inbound packet, listed on the console area by area and
// counted in the statistics. Files are stamped only once the packet holding
// their messages is delivered (import/packet_commit.h).
#include <cstring>
#include <optional>
#include <unordered_set>

#include "config/config.h"
#include "core/charset.h"
#include "core/date_sent.h"
#include "core/durable.h"
#include "core/error.h"
#include "core/listing.h"
#include "core/run_state.h"
#include "formats/checksum.h"
#include "formats/coding.h"
#include "formats/date_text.h"
#include "formats/fido_body.h"
#include "formats/fido_packet.h"
#include "formats/msg_header.h"
#include "formats/net_header.h"
#include "formats/text.h"
#include "import/body_reader.h"
#include "import/bytes_file.h"
#include "import/dupe_ring.h"
#include "import/import.h"
#include "import/message_parts.h"
#include "import/packet_commit.h"
#include "import/packet_import.h"
#include "import/post_dates.h"
#include "import/recipient.h"
#include "import/stamp.h"
#include "platform/byte_reader.h"
#include "platform/read_file.h"
#include "stats/stats.h"

namespace zantor {

namespace {

// The longest converted text of a message carried in parts: every CR of
// the file's text may become CR LF, and a sub area's text starts with its
// "To:" line.
constexpr int32_t kLongestText = static_cast<int32_t>(2 * kLongestMessageFile + 64);
// The widest title the gateway writes, as a stored message's subject holds.
constexpr size_t kTitleWidth = 71;
// The text buffer's first size: the longest text of one WWIV message and more.
constexpr size_t kTextBuffer = 33000;
// A file whose last change is at least this old when it is opened shows
// any later change in its change time: the file system's clock has moved
// on by more than its step since.
constexpr int64_t kChangeTimeSettled = 2;
constexpr int64_t kNsPerSecond = 1'000'000'000;
// The bytes of the mailer's inbound read at once: each batch's messages are
// held until its areas have taken them.
constexpr int64_t kInboundBatch = int64_t{32} << 20;

// Seconds of a time in nanoseconds, rounded down as the seconds a
// directory scan gives are.
int64_t Seconds(int64_t ns) {
  return ns >= 0 ? ns / kNsPerSecond : -((-ns + kNsPerSecond - 1) / kNsPerSecond);
}

// "./" pieces and doubled slashes removed, so one file has one key however
// the configuration spells its directory.
std::string NormalisePath(const std::string& path) {
  std::string out;
  const bool absolute = !path.empty() && path[0] == '/';
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string_view piece(path.data() + start, end - start);
    if (!piece.empty() && piece != ".") {
      if (!out.empty() || absolute) out += '/';
      out.append(piece);
    }
    start = end + 1;
  }
  if (out.empty()) return absolute ? "/" : ".";
  return out;
}

// A tosser's highwater mark, never a message. crashmail (with
// MSG_HIGHWATER) keeps the number of the last message it scanned in 1.MSG of
// each area, a message titled "HighWater mark" with a text of one NUL;
// smapi (hpt, sqpack and the other Husky tools) keeps one from and to
// "-=|smapi internal|=-", titled "High wadda' mark", with a NOECHO body, in
// the lowest-numbered file of the area: 1.MSG, or in an area the gateway
// wrote first its 2.msg (or a 0.msg), so smapi's is known by its sender
// and title in any file. Both write the file anew whenever the mark moves,
// so a stamp would not last and the mark would be posted again every mail
// cycle.
constexpr const char* kSmapiInternal = "-=|smapi internal|=-";

bool IsHighwaterMark(const std::string& name, const MsgHeader& header, const uint8_t* file,
                     int64_t size) {
  const bool smapi_sender = header.fromUserName == kSmapiInternal;
  if (smapi_sender && UpperAscii(header.subject) == "HIGH WADDA' MARK") return true;
  if (UpperAscii(name) != "1.MSG") return false;
  if (size == kMsgHeaderSize || file[kMsgHeaderSize] == 0) return true;
  const std::string subject = UpperAscii(header.subject);
  if (subject == "HIGHWATER MARK" || subject == "HIGH WADDA' MARK") return true;
  return smapi_sender;
}

class ImportPass {
 public:
  ImportPass(RunState& rs, const PacketSettings& packets)
      : rs_(rs), data_path_(rs.data_path), packets_(packets), packet_(rs), reader_(bytes_) {
    file_.reserve(kWholeMessageFile);
    text_.reserve(kTextBuffer);
  }

  void Begin() { run_time_ = DateSentNow(rs_.sys); }
  // The areas of the pass's walk, each under its own settings, then what
  // ended the walk.
  void Walk(const PassPlan& walk) {
    for (const Area& area : walk.areas) {
      // An area in packets has no directory of stored messages.
      if (area.in_packets) continue;
      rs_.report.SetListingCharset(area.wwiv_charset);
      ImportArea(area);
    }
    ImportPackets(walk);
    rs_.report.SetListingCharset(walk.at_end.wwiv_charset);
    EndWalk(rs_, walk);
  }
  // The send times of the new posts are kept before their packet is
  // delivered (import/post_dates.h), and the dupe ring's new keys go with
  // the packet's commit.
  void Commit() {
    if (dates_loaded_) post_dates_.Save(rs_.sys, data_path_, rs_.data_case);
    if (ring_ && packet_.created()) {
      DupeAppend append = ring_->PrepareBlock();
      if (!append.block.empty()) {
        inbound_.ring = JournalRing{append.size_before, append.crc_before, std::move(append.block)};
      }
    }
    packet_.SetInbound(std::move(inbound_));
    packet_.Commit(stamps_, due_);
  }
  // The stamps pending from earlier runs: their files are never taken again
  // until the stamp is made.
  void KeepPending(std::vector<JournalEntry> due) {
    due_ = std::move(due);
    // A journal of an earlier version may name them by relative paths.
    for (const JournalEntry& e : due_) pending_.insert(RunPath(rs_, e.path));
  }

 private:
  void StartArea(const Area& area);
  void EndArea();
  void ImportArea(const Area& area);
  void NoteTakenBefore();
  void Message(const DirEntry& entry);
  void TakeMessage(const DirEntry& entry, const std::string& path, int64_t size);
  int64_t ReadMessageFile(const DirEntry& entry, const std::string& path);
  bool ChangedWhileRead(const DirEntry& entry, const std::string& path);
  bool ReadStoredHeader();
  bool Qualifies() const;
  bool HavePacket();
  bool MayBeBeingWritten(const DirEntry& entry, const std::string& path, int64_t size);
  int32_t IntoWwivCharset(int32_t length);
  CharsetConverter& Converter(const Charset& from, const Charset& to);
  void BuildSender();
  void Carry(int64_t size, int32_t length);
  int32_t WrittenAt();
  void List(int32_t length);
  void WriteRecord(const std::string& title, const TextPart& part, int32_t written);
  void BuildBanner(const TextPart& part);

  // FidoNet packets from the mailer's inbound, into the areas in packets.
  void ImportPackets(const PassPlan& walk);
  void RouteMessages(const std::vector<const Area*>& areas, const InboundRead& read,
                     std::vector<std::vector<uint32_t>>& by_area);
  void ImportPacketArea(const Area& area, const InboundRead& read,
                        const std::vector<uint32_t>& messages);
  void TakePacketMessage(const InboundRead& read, uint32_t i);
  bool OwnEcho(const PackedMessage& m) const;
  bool ForAnotherZone() const;
  std::string Destination() const;
  bool Dupe(const InboundRead& read, uint32_t i);
  void ImportBatch(const std::vector<const Area*>& areas, const InboundRules& rules,
                   const std::vector<std::string>& names);
  void Keep(const InboundRead& read, uint32_t i, std::string why);
  void WriteKept(const std::string& dir);
  void SayPackets();

  RunState& rs_;
  const std::string data_path_;
  const PacketSettings& packets_;
  Area area_;  // the current area
  InboundPacket packet_;
  BytesFile bytes_;
  ByteReader reader_;
  std::vector<uint8_t> file_;  // the message file, read whole
  // It stays open while it is looked at, for the checks on its descriptor.
  std::unique_ptr<File> open_;
  FileStatus opened_;  // its status as opened
  bool opened_known_ = false;
  uint64_t identity_ = 0;      // its StampIdentity, 0 when changed too recently
  MsgHeader stored_;           // the message file's header
  BodyRead read_;              // what its text says of its addresses and set
  std::vector<uint8_t> text_;  // its text, converted
  NetHeader header_;           // the WWIV message it becomes
  std::string to_, sender_, line_;
  std::string text_line_;     // the body reader's line, kept from message to message
  std::string area_dir_;      // the area's directory as resolved, with its "/"
  uint32_t area_stamps_ = 0;  // the area's directory in stamps_
  StampList stamps_;          // every file taken, to stamp once delivered
  std::vector<JournalEntry> due_;
  std::unordered_set<std::string> pending_;
  std::unordered_set<std::string> dirs_seen_;
  // Names taken by earlier areas over the same directory, which count as
  // stamped; empty for the first area over a directory.
  std::unordered_set<std::string_view> taken_;
  int32_t count_ = 0;
  int32_t bytes_count_ = 0;
  bool heading_ = false;
  bool writable_ = false;  // the current message file opened for writing
  int write_error_ = 0;    // and why not
  bool packet_made_ = false;
  bool no_packet_name_ = false;  // said once: the pass takes nothing more
  bool named_ = false;           // the current mail's addressee travels in its text
  std::string addressee_;        // as recipient resolution leaves it (to_ is listed)
  std::string title_;
  std::string banner_;  // the banner line as the current part ends with it
  std::vector<TextPart> parts_;
  // Posts by sub name carry their FidoNet date, made unique in their sub
  // (import/post_dates.h); the run's time stands in for a date that cannot
  // be read.
  int32_t run_time_ = 0;
  PostDates post_dates_;
  bool dates_loaded_ = false;
  // The packets' part of the pass: the dupe ring, loaded when there are
  // packets to read; the messages kept aside, each with why; the counts
  // of the listing's summary.
  std::optional<DupeRing> ring_;
  struct KeptMessage {
    PackedMessage message;
    std::string from;  // the file it came from
    std::string why;
  };
  std::vector<KeptMessage> kept_;
  PacketHeader kept_header_;                // of the packet the first one came from
  std::string kept_stem_;                   // that file's name without its extension
  std::vector<std::string> dropped_;        // a line for each dupe and own echo
  std::vector<std::string> inbound_lines_;  // each file set aside or left
  size_t files_read_ = 0;
  std::vector<JournalTaken> read_files_;  // the files read, taken once all is done
  std::string kept_path_;
  int32_t packet_imported_ = 0;
  InboundPart inbound_;
  // One converter for each pair of sets met, made when first needed.
  std::vector<std::unique_ptr<CharsetConverter>> converters_;
  std::string converted_;
};

// What every area starts with, stored or in packets.
void ImportPass::StartArea(const Area& area) {
  area_ = area;
  // Read before the area's first message is taken: a file that stops the
  // pass stops it with none of them half taken.
  if (!area_.sub_name.empty() && !dates_loaded_) {
    post_dates_.Load(rs_.sys, data_path_, rs_.data_case);
    dates_loaded_ = true;
  }
  count_ = 0;
  bytes_count_ = 0;
  heading_ = false;
}

// The area's totals, once it listed a message.
void ImportPass::EndArea() {
  if (!heading_) return;
  PrintAreaTotals(rs_.sys, count_, bytes_count_);
  CountAreaTraffic(rs_, area_, count_, bytes_count_, Pass::kImport);
}

void ImportPass::ImportArea(const Area& area) {
  StartArea(area);
  // Every name of the area is built on its directory resolved once, so
  // each exists as written or needs only its last part looked up, and made
  // absolute on the run's working directory, so that the journal names the
  // same files for a run started anywhere else.
  area_dir_ = NormalisePath(RunPath(rs_, rs_.sys.Resolve(area_.path)));
  if (area_dir_ != "/") area_dir_ += '/';
  rs_.sys.Delete(area_dir_ + kOldStampTemp);
  area_stamps_ = stamps_.Dir(area_dir_, area_.local_node);
  NoteTakenBefore();
  for (const DirEntry& entry : rs_.sys.ScanMsg(area_dir_)) Message(entry);
  EndArea();
}

// A directory that an earlier area went through already: the names taken
// there are looked up, a lookup no other area pays for.
void ImportPass::NoteTakenBefore() {
  taken_.clear();
  if (dirs_seen_.insert(area_dir_).second) return;
  for (size_t i = 0; i < stamps_.size(); ++i) {
    if (stamps_.DirName(i) == area_dir_) taken_.insert(stamps_.Name(i));
  }
}

void ImportPass::Message(const DirEntry& entry) {
  // Taken already by an earlier area over the same directory: as stamped.
  if (!taken_.empty() && taken_.count(entry.name) != 0) return;
  const std::string path = area_dir_ + entry.name;
  if (!pending_.empty() && pending_.count(path) != 0) return;
  const int64_t size = ReadMessageFile(entry, path);
  if (size >= kMsgHeaderSize) TakeMessage(entry, path, size);
  if (open_) open_->Close();
  open_.reset();
}

void ImportPass::TakeMessage(const DirEntry& entry, const std::string& path, int64_t size) {
  DecodeMsgHeaderInto(stored_, file_.data());
  if (IsHighwaterMark(entry.name, stored_, file_.data(), size)) return;
  if (!ReadStoredHeader()) return;
  bytes_.Reset(file_.data(), size);
  reader_.Seek(kMsgHeaderSize);
  read_ = ConvertStoredText(area_, stored_, reader_, text_line_, text_, kLongestText);
  if (read_.length == kTextTooLong) return;
  if (!Qualifies() || read_.gate == area_.local_node) return;
  if (!rs_.tosser_held && MayBeBeingWritten(entry, path, size)) {
    rs_.sys.Print(Sprintf("%s may still be being written: left for the next run\n", path.c_str()));
    return;
  }
  // A message is taken only when its stamp can be written.
  if (!writable_) {
    ReportError(rs_, FileFailure(FileStep::kWrite, path, write_error_).message());
    rs_.run_failed = true;
    return;
  }

  if (!HavePacket()) return;
  // The send times are read before the message is journaled: a stop there
  // must not leave a stamp for a message that is not in the packet.
  if (!area_.sub_name.empty() && !dates_loaded_) {
    post_dates_.Load(rs_.sys, data_path_, rs_.data_case);
    dates_loaded_ = true;
  }
  const uint32_t header_crc = Crc32(file_.data(), kMsgHeaderSize);
  const uint8_t* text = file_.data() + kMsgHeaderSize;
  const size_t text_size = static_cast<size_t>(size - kMsgHeaderSize);
  packet_.JournalStamp(area_dir_, entry.name, area_.local_node, size, header_crc, text, text_size);
  stamps_.Add(area_stamps_, entry.name, size, header_crc, Crc32(text, text_size), identity_);
  const int32_t converted = IntoWwivCharset(read_.length);
  BuildSender();
  Carry(size, converted);
}

// The text, subject and names from the set the message names (its CHRS
// line, else its CODEPAGE line, else FCHARSET:) into WWIV's (CHARSET:);
// the text's new length.
int32_t ImportPass::IntoWwivCharset(int32_t length) {
  const Charset* from = read_.chrs != nullptr ? read_.chrs : read_.codepage;
  if (from == nullptr) from = area_.fido_charset;
  if (from == area_.wwiv_charset) return length;
  CharsetConverter& c = Converter(*from, *area_.wwiv_charset);
  converted_.clear();
  c.Convert(
      std::string_view(reinterpret_cast<const char*>(text_.data()), static_cast<size_t>(length)),
      converted_);
  if (text_.size() < converted_.size()) text_.resize(converted_.size());
  std::copy(converted_.begin(), converted_.end(), text_.begin());
  stored_.subject = c.Convert(stored_.subject);
  stored_.fromUserName = c.Convert(stored_.fromUserName);
  to_ = c.Convert(to_);
  return static_cast<int32_t>(converted_.size());
}

CharsetConverter& ImportPass::Converter(const Charset& from, const Charset& to) {
  for (const auto& c : converters_) {
    if (&c->from() == &from && &c->to() == &to) return *c;
  }
  converters_.push_back(std::make_unique<CharsetConverter>(from, to));
  return *converters_.back();
}

// One WWIV message, or consecutive ones for a message too long for one,
// each listed and counted as a message of its own.
void ImportPass::Carry(int64_t size, int32_t length) {
  const std::string_view text(reinterpret_cast<const char*>(text_.data()),
                              static_cast<size_t>(length));
  parts_.clear();
  if (size < kWholeMessageFile && length <= kMaxTextLength) {
    parts_.push_back({0, text.size()});
  } else {
    parts_ = SplitText(text, kPartText);
  }
  header_.length = 0;
  addressee_ = to_;
  named_ = MailArea(area_) && ParseName(area_, addressee_, header_) == 1;
  // Posts by sub name and e-mail carry their FidoNet date, which WWIV 5
  // shows as theirs; posts by number the run's time.
  const bool dated = !area_.sub_name.empty() || MailArea(area_);
  const int32_t written = dated ? WrittenAt() : 0;
  for (size_t i = 0; i < parts_.size(); ++i) {
    if (parts_.size() == 1) {
      title_ = stored_.subject;
    } else {
      title_ = NumberedTitle(stored_.subject, i + 1, parts_.size(), kTitleWidth);
    }
    const auto part_length = static_cast<int32_t>(parts_[i].size);
    bytes_count_ += part_length;
    ++count_;
    List(part_length);
    WriteRecord(title_, parts_[i], written);
  }
}

// When the stored message was written, from its DateTime in local time.
int32_t ImportPass::WrittenAt() {
  CalendarTime c;
  if (!ParseDateTime(stored_.DateTime, c)) return run_time_;
  const int64_t t = rs_.sys.MakeTime(c);
  if (t < 0 || t > static_cast<int64_t>(UINT32_MAX)) return run_time_;
  return static_cast<int32_t>(static_cast<uint32_t>(t));
}

// Without the tosser's busy file held, a tosser may be writing a stored
// message while the pass reads it; imported in part it would lose its
// tail, and its stamp would keep the rest from ever being imported, or
// interleave with the tosser's next write. A file whose size or time
// changed while it was read, or that changed less than SETTLE_TIME:
// seconds ago, is left for a later run, whatever its last byte: a writer
// may stop after a line end or a NUL as well as in the middle of a line.
bool ImportPass::MayBeBeingWritten(const DirEntry& entry, const std::string& path, int64_t size) {
  if (size != entry.size || ChangedWhileRead(entry, path)) return true;
  return rs_.sys.Now() - entry.mtime < rs_.settle_seconds;
}

// Asked of the open file where the platform can (its status as opened and
// now, to the nanosecond), else of its name.
bool ImportPass::ChangedWhileRead(const DirEntry& entry, const std::string& path) {
  FileStatus now;
  if (opened_known_ && open_->Status(now, true)) {
    return now.size != entry.size || Seconds(now.mtime_ns) != entry.mtime ||
           now.size != opened_.size || now.mtime_ns != opened_.mtime_ns ||
           now.ctime_ns != opened_.ctime_ns || now.inode != opened_.inode ||
           now.device != opened_.device;
  }
  const FileInfo info = rs_.sys.Stat(path);
  return info.size != entry.size || info.mtime != entry.mtime;
}

// The packet is made for the first message taken, so a pass with nothing
// to import makes none. When P1.NET to P10.NET all exist the pass says so
// once and takes nothing: its messages wait, unstamped, for a later run.
bool ImportPass::HavePacket() {
  if (packet_made_) return true;
  if (no_packet_name_) return false;
  if (FirstFreePacket(rs_) == 0) {
    ReportNoPacketName(rs_);
    no_packet_name_ = true;
    return false;
  }
  packet_.Create();
  packet_made_ = true;
  return true;
}

// The whole file into file_; its size, or -1 for a file that is too large
// (a line says so) or too small to be imported. Every file found must open, for reading at
// least; one that will not open for writing is not taken. It is opened by
// its resolved name, which spares a case-insensitive lookup per file.
int64_t ImportPass::ReadMessageFile(const DirEntry& entry, const std::string& path) {
  open_ = rs_.sys.Open(path, OpenMode::kReadWrite);
  writable_ = open_ != nullptr;
  write_error_ = writable_ ? 0 : rs_.sys.LastError();
  if (!open_) open_ = rs_.sys.Open(path, OpenMode::kRead);
  if (!open_) throw OpenFailure(rs_.sys, path);
  File* file = open_.get();
  // The status as opened, before the read: a change after it, read or not,
  // shows at the stamp as another status, unless it fell in the same step
  // of the file system's clock as the change before it.
  opened_known_ = file->Status(opened_, false);
  identity_ = opened_known_ && Seconds(opened_.ctime_ns) + kChangeTimeSettled <= rs_.sys.Now()
                  ? StampIdentity(opened_)
                  : 0;
  if (entry.size < kMsgHeaderSize) return -1;
  if (entry.size > kLongestMessageFile) {
    rs_.sys.Print(Sprintf("%s is too long to import (%lld bytes, at most %lld)\n", path.c_str(),
                          static_cast<long long>(entry.size),
                          static_cast<long long>(kLongestMessageFile)));
    return -1;
  }
  const bool read = ReadFile(*file, file_, entry.size, kLongestMessageFile);
  return read ? static_cast<int64_t>(file_.size()) : -1;
}

// The WWIV header started; false for a message of a QMail reader, which is
// not imported.
bool ImportPass::ReadStoredHeader() {
  if (stored_.fromUserName.compare(0, 5, "QMail") == 0) return false;

  NetHeader& hd = header_;
  hd.to_system = area_.host;
  hd.to_user = 0;
  hd.from_system = area_.gateway_node;
  hd.from_user = 0;
  hd.main_type = kMainPostHost;
  hd.minor_type = area_.sub_type;
  hd.list_length = 0;
  hd.date_sent = DateSentNow(rs_.sys);
  hd.compression = 0;
  hd.length = 0;
  to_.assign(stored_.toUserName);
  return true;
}

// Sub areas take every message; the mail area only mail to the gateway's
// own net and node, not to one of its points (after INTL and TOPT lines).
bool ImportPass::Qualifies() const {
  if (!MailArea(area_)) return true;
  return read_.dest_net == area_.fido_net && read_.dest_node == area_.fido_node &&
         read_.dest_point == 0;
}

void ImportPass::BuildSender() {
  if (!MailArea(area_)) {
    sender_ = stored_.fromUserName;
    return;
  }
  const char* from = stored_.fromUserName.c_str();
  const FidoAddress& o = read_.origin;
  const bool own_zone = o.zone == area_.fido_zone;
  if (o.point == 0 && own_zone) {
    SprintfInto(sender_, "%s OF %d/%d", from, o.net, o.node);
  } else if (own_zone) {
    SprintfInto(sender_, "%s OF %d/%d.%d", from, o.net, o.node, o.point);
  } else if (o.point == 0) {
    SprintfInto(sender_, "%s OF %d:%d/%d", from, o.zone, o.net, o.node);
  } else {
    SprintfInto(sender_, "%s OF %d:%d/%d.%d", from, o.zone, o.net, o.node, o.point);
  }
}

void ImportPass::List(int32_t length) {
  if (!heading_) {
    PrintAreaHeading(rs_.sys, area_.sub_type, area_.sub_name, "To", "From");
    heading_ = true;
  }
  SprintfInto(line_, "%s %5ld %-13.13s %s\n", stored_.DateTime.c_str(), static_cast<long>(length),
              to_.c_str(), sender_.c_str());
  rs_.sys.Print(line_);
}

// [sub name NUL | addressee NUL] title NUL sender CR LF date CR LF text
// [banner CR LF], after a header whose length counts exactly these bytes.
void ImportPass::WriteRecord(const std::string& title, const TextPart& part, int32_t written) {
  NetHeader& hd = header_;
  const size_t fixed = title.size() + sender_.size() + stored_.DateTime.size() + 5;
  hd.length = static_cast<int32_t>(fixed + part.size);
  if (named_) hd.length += static_cast<int32_t>(addressee_.size() + 1);
  const bool by_name = !area_.sub_name.empty();
  if (MailArea(area_)) hd.date_sent = written;
  if (by_name) {
    hd.main_type = kMainPostName;
    hd.minor_type = 0;
    hd.date_sent = post_dates_.Take(area_.sub_name, title, written);
    hd.length += static_cast<int32_t>(area_.sub_name.size() + 1);
  }
  BuildBanner(part);
  hd.length += static_cast<int32_t>(banner_.size());
  uint8_t head[kNetHeaderSize];
  EncodeNetHeader(hd, head);
  packet_.Append(head, sizeof head);
  if (by_name) packet_.Append(area_.sub_name.c_str(), area_.sub_name.size() + 1);
  if (named_) packet_.Append(addressee_.c_str(), addressee_.size() + 1);
  packet_.Append(title.c_str(), title.size() + 1);
  packet_.Append(sender_.data(), sender_.size());
  packet_.Append("\r\n", 2);
  packet_.Append(stored_.DateTime.data(), stored_.DateTime.size());
  packet_.Append("\r\n", 2);
  packet_.Append(text_.data() + part.offset, part.size);
  packet_.Append(banner_.data(), banner_.size());
  packet_.EndMessage();
}

// The banner as a WWIV line of its own: ended by CR LF like every other
// line of the text (FIDO.NET gives it a bare LF, or none when it was cut),
// and started on a new line after a text whose last line has no line end.
void ImportPass::BuildBanner(const TextPart& part) {
  banner_.clear();
  std::string_view text(area_.banner);
  text = text.substr(0, text.find('\0'));
  if (text.empty()) return;
  if (text.back() == '\n') text.remove_suffix(1);
  if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
  if (part.size != 0 && text_[part.offset + part.size - 1] != '\n') banner_ = "\r\n";
  banner_.append(text);
  banner_ += "\r\n";
}

// The areas in packets take the messages of the inbound's packets: each
// area's messages are listed together, in the walk's order of the areas,
// as a stored message area's are.
void ImportPass::ImportPackets(const PassPlan& walk) {
  std::vector<const Area*> areas;
  for (const Area& a : walk.areas) {
    if (a.in_packets) areas.push_back(&a);
  }
  if (areas.empty() || packets_.inbound.empty() || !packets_.has_uplink) return;
  InboundRules rules;
  rules.dir = NormalisePath(RunPath(rs_, packets_.inbound));
  rules.uplink = packets_.uplink;
  rules.password = packets_.password;
  for (const Area* a : areas) rules.gateway.push_back({a->fido_zone, a->fido_net, a->fido_node, 0});
  rules.now = rs_.sys.Now();
  rules.settle_seconds = rs_.settle_seconds;
  if (ScanInbound(rs_.sys, rules.dir).empty() || !HavePacket()) return;
  ring_.emplace(rs_.sys, data_path_, rs_.data_case);
  try {
    ring_->Load(rules.now, static_cast<int>(packets_.dupe_days));
  } catch (const FatalError&) {
    // A ring that did not load has no block for the commit.
    ring_.reset();
    throw;
  }
  // The inbound is read in batches of about kInboundBatch bytes, so that
  // no more than one batch of messages is held at once; each batch lists
  // its areas.
  std::vector<std::string> batch;
  int64_t bytes = 0;
  for (const std::string& name : ScanInbound(rs_.sys, rules.dir)) {
    batch.push_back(name);
    bytes += rs_.sys.Stat(rules.dir + "/" + name).size;
    if (bytes < kInboundBatch) continue;
    ImportBatch(areas, rules, batch);
    batch.clear();
    bytes = 0;
  }
  if (!batch.empty()) ImportBatch(areas, rules, batch);
  WriteKept(rules.dir);
  // Every message of these files is now in the packet, kept or dropped:
  // once the packet is delivered they go. A pass stopped before here
  // leaves them all for the next run, the ring dropping what it delivers.
  inbound_.taken = std::move(read_files_);
  SayPackets();
}

void ImportPass::ImportBatch(const std::vector<const Area*>& areas, const InboundRules& rules,
                             const std::vector<std::string>& names) {
  const InboundRead read = ReadInbound(rs_.sys, rules, names);
  std::vector<std::vector<uint32_t>> by_area(areas.size());
  RouteMessages(areas, read, by_area);
  for (size_t k = 0; k < areas.size(); ++k) {
    if (!by_area[k].empty()) ImportPacketArea(*areas[k], read, by_area[k]);
  }
  inbound_lines_.insert(inbound_lines_.end(), read.lines.begin(), read.lines.end());
  files_read_ += read.files.size();
  for (const InboundFile& f : read.files) read_files_.push_back({f.path, f.size, f.crc, f.aside});
}

// Echomail to the area of its tag (any case), netmail to the mail area in
// packets; what no area takes is kept.
void ImportPass::RouteMessages(const std::vector<const Area*>& areas, const InboundRead& read,
                               std::vector<std::vector<uint32_t>>& by_area) {
  for (uint32_t i = 0; i < read.messages.size(); ++i) {
    const std::string tag = UpperAscii(read.messages[i].tag);
    size_t k = 0;
    while (k < areas.size() &&
           (tag.empty() ? !MailArea(*areas[k])
                        : MailArea(*areas[k]) || UpperAscii(areas[k]->name) != tag)) {
      ++k;
    }
    if (k < areas.size()) {
      by_area[k].push_back(i);
    } else if (tag.empty()) {
      Keep(read, i, "netmail, and no MAIL: line carries netmail in packets");
    } else {
      Keep(read, i, "echomail of the area " + read.messages[i].tag + ", which no SUB: line names");
    }
  }
}

void ImportPass::ImportPacketArea(const Area& area, const InboundRead& read,
                                  const std::vector<uint32_t>& messages) {
  rs_.report.SetListingCharset(area.wwiv_charset);
  StartArea(area);
  for (uint32_t i : messages) TakePacketMessage(read, i);
  EndArea();
}

// A packed message is read as the stored message it would be: its header
// fields, then its text through the same body reader, conversion, listing
// and record.
void ImportPass::TakePacketMessage(const InboundRead& read, uint32_t i) {
  const PackedMessage& m = read.messages[i].message;
  stored_ = MsgHeader();
  stored_.fromUserName = m.from;
  stored_.toUserName = m.to;
  stored_.subject = m.subject;
  stored_.DateTime = m.date_time;
  stored_.destNode = m.dest_node;
  stored_.origNode = m.orig_node;
  stored_.origNet = m.orig_net;
  stored_.destNet = m.dest_net;
  stored_.cost = m.cost;
  stored_.Attribute = m.attribute;
  // Passed over where it is stored, it would be lost here: its packet goes.
  if (!ReadStoredHeader()) return Keep(read, i, "from a QMail reader, which is not imported");
  bytes_.Reset(reinterpret_cast<const uint8_t*>(m.body.data()),
               static_cast<int64_t>(m.body.size()));
  reader_.Seek(0);
  read_ = ConvertStoredText(area_, stored_, reader_, text_line_, text_, kLongestText);
  const std::string& from = read.files[read.messages[i].file].path;
  if (read_.length == kTextTooLong) return Keep(read, i, "too long to import");
  // Without a LOCAL: line above its area nothing can be imported there (a
  // stored message waits in its area; a packet's is kept).
  if (area_.local_node == 0) return Keep(read, i, "LOCAL: is 0 at its area's line");
  if (read_.gate == area_.local_node) {
    dropped_.push_back(from + ": a message of this gateway's (its WWIVGATE line): not imported\n");
    return;
  }
  if (!Qualifies() || ForAnotherZone()) return Keep(read, i, "netmail for " + Destination());
  if (OwnEcho(m)) {
    dropped_.push_back(
        Sprintf("%s: the gateway's own echo come back (its PATH holds %d/%d): not "
                "imported\n",
                from.c_str(), area_.fido_net, area_.fido_node));
    return;
  }
  if (Dupe(read, i)) return;
  const int32_t converted = IntoWwivCharset(read_.length);
  BuildSender();
  ++packet_imported_;
  Carry(kMsgHeaderSize + static_cast<int64_t>(m.body.size()), converted);
}

// Netmail in a packet names its zone in its INTL line: for the gateway's
// net and node of another zone it is another system's.
bool ImportPass::ForAnotherZone() const {
  return MailArea(area_) && read_.dest_zone != area_.fido_zone;
}

// The addressee's address as the listing names it: its zone only when it
// is not the gateway's.
std::string ImportPass::Destination() const {
  std::string out = read_.dest_zone != area_.fido_zone ? Sprintf("%d:", read_.dest_zone) : "";
  out += Sprintf("%d/%d", read_.dest_net, read_.dest_node);
  if (read_.dest_point != 0) out += Sprintf(".%d", read_.dest_point);
  return out;
}

// SEEN-BY holds the gateway on every message the uplink sends it; only a
// PATH through the gateway says the message has been here.
bool ImportPass::OwnEcho(const PackedMessage& m) const {
  const SeenByPath lists = ReadSeenByPath(m.body);
  const NetNode self{area_.fido_net, area_.fido_node};
  return std::find(lists.path.begin(), lists.path.end(), self) != lists.path.end();
}

// A message whose key the ring holds (taken before, or earlier in this
// pass) is dropped with a line; any other's key is held from now on.
bool ImportPass::Dupe(const InboundRead& read, uint32_t i) {
  const InboundMessage& in = read.messages[i];
  const PackedMessage& m = in.message;
  const std::optional<std::string_view> msgid = KludgeValue(m.body, "MSGID");
  const DupeKey key =
      msgid ? MsgidKey(*msgid) : ContentKey(in.tag, m.from, m.to, m.subject, m.date_time, m.body);
  if (ring_->Add(key)) return false;
  const std::string& from = read.files[in.file].path;
  dropped_.push_back(
      msgid ? Sprintf("%s: a dupe of a message taken before (MSGID %.*s): dropped\n", from.c_str(),
                      static_cast<int>(msgid->size()), msgid->data())
            : Sprintf("%s: a dupe of a message taken before: dropped\n", from.c_str()));
  return true;
}

void ImportPass::Keep(const InboundRead& read, uint32_t i, std::string why) {
  const InboundFile& file = read.files[read.messages[i].file];
  if (kept_.empty()) {
    kept_header_ = read.first_header;
    kept_stem_ = file.name.substr(0, file.name.rfind('.'));
  }
  kept_.push_back({read.messages[i].message, file.path, std::move(why)});
}

// The messages no area takes, in a packet of their own beside the others
// in INBOUND, written whole now and named once the WWIV packet is
// delivered (import/packet_commit.h). Its name ends in ".kept", so no
// later run reads it again; a tosser takes it renamed to "*.pkt".
void ImportPass::WriteKept(const std::string& dir) {
  if (kept_.empty()) return;
  std::string out;
  AppendPacketHeader(out, kept_header_);
  for (const KeptMessage& k : kept_) AppendPackedMessage(out, k.message);
  AppendPacketEnd(out);
  for (const std::string& name : AsideNames(dir + "/" + kept_stem_, ".kept")) {
    kept_path_ = name;
    if (!rs_.sys.Stat(name).exists) break;
  }
  const std::string temp = dir + "/" + kKeptTemp;
  rs_.sys.Delete(temp);
  StepFailure failure;
  // Its name made durable too before the journal names it.
  if (!WriteTempFile(rs_.sys, temp, out, &failure)) throw failure.Error();
  if (!rs_.sys.SyncDir(dir)) throw WriteFailure(rs_.sys, temp);
  inbound_.kept = JournalKept{temp, kept_path_, static_cast<int64_t>(out.size()),
                              Crc32(out.data(), out.size())};
}

// After the areas' listings: each file set aside or left, each message
// kept, dropped as a dupe or as the gateway's own, and the counts.
void ImportPass::SayPackets() {
  for (const std::string& line : inbound_lines_) rs_.report.WarningAsIs(line);
  for (const KeptMessage& k : kept_) {
    rs_.sys.Print(
        Sprintf("%s: %s: kept in %s\n", k.from.c_str(), k.why.c_str(), kept_path_.c_str()));
  }
  for (const std::string& line : dropped_) rs_.sys.Print(line);
  if (files_read_ == 0) return;
  rs_.sys.Print(
      Sprintf("%zu packets from the inbound: %d Messages imported, %zu kept, %zu dropped\n\n",
              files_read_, static_cast<int>(packet_imported_), kept_.size(), dropped_.size()));
}

}  // namespace

bool Import(RunState& rs, const Plan& plan, bool after_other) {
  rs.sys.Print("\n\nImporting...\n");
  // An import left half done must be settled before a new journal is made;
  // the driver's recovery did that, unless it failed.
  std::vector<JournalEntry> due;
  if (rs.journal_damaged) return false;
  if (!PendingStamps(rs, due)) {
    RecoverImport(rs);
    if (rs.journal_damaged) return false;
    if (!PendingStamps(rs, due)) {
      rs.run_failed = true;
      return false;
    }
  }
  const PassPlan& walk = plan.Walk(Pass::kImport, after_other);
  BeginWalk(walk);
  ImportPass pass(rs, plan.packets());
  pass.KeepPending(std::move(due));
  try {
    pass.Begin();
    pass.Walk(walk);
  } catch (const FatalError&) {
    // What was taken before the stop is delivered and stamped first. This
    // is no clean-up for a guard: delivering can fail too, and then its
    // error is the one the sysop must see.
    pass.Commit();
    throw;
  }
  pass.Commit();
  return true;
}

}  // namespace zantor
