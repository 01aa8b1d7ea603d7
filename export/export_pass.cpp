// The export pass: for every export-enabled area and the mail area, the
// messages of the outbound packet s<node>.NET that belong to it become new
// numbered stored messages, listed on the console and counted in the
// statistics. The packet is read once per pass. Each file is written as its
// message is converted, and the files are named in batches (a fixed number
// of files, of any areas), a few flushes per batch; a message is marked as
// taken only once its file is named and on disk, and an intent
// record lets the next run mark what a stop left named but unmarked, so a
// failure, a kill or a power cut at any point leaves every message in a
// complete file and marked, or unmarked in the kept packet, never both.
#include <algorithm>
#include <cerrno>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "config/config.h"
#include "core/durable.h"
#include "core/error.h"
#include "core/listing.h"
#include "core/on_stop.h"
#include "core/run_state.h"
#include "export/dead_letters.h"
#include "export/export.h"
#include "export/fidoize.h"
#include "export/msg_writer.h"
#include "export/msgid_serials.h"
#include "export/nodes.h"
#include "export/packet_export.h"
#include "export/packet_index.h"
#include "export/packet_message.h"
#include "export/return_mail.h"
#include "formats/file_names.h"
#include "formats/intent_record.h"
#include "formats/msg_header.h"
#include "formats/net_header.h"
#include "formats/numbering.h"
#include "formats/text.h"
#include "platform/forwarding_platform.h"
#include "stats/stats.h"

namespace zantor {

namespace {

// For a run that finds no ZANTOR.MID: one past the highest serial of the
// gateway's MSGID lines still in the stored messages of the areas of an
// export walk as a run's first (whatever walks this run makes), under each
// area's own address.
uint32_t SerialsStillInAreas(RunState& rs, const PassPlan& walk) {
  std::vector<std::string> dirs, addresses;
  for (const Area& area : walk.areas) {
    if (area.in_packets) continue;
    dirs.push_back(area.path);
    const std::string address = Sprintf("%d:%d/%d", area.fido_zone, area.fido_net, area.fido_node);
    if (std::find(addresses.begin(), addresses.end(), address) == addresses.end()) {
      addresses.push_back(address);
    }
  }
  return SerialsInUse(rs.sys, dirs, addresses);
}

PacketTarget TargetOf(const PacketSettings& settings) {
  PacketTarget t;
  t.outbound = settings.outbound;
  t.has_uplink = settings.has_uplink;
  t.uplink = settings.uplink;
  t.password = settings.password;
  t.packet_bytes = settings.packet_kib * 1024;
  t.mailer_wait_seconds = settings.mailer_wait_seconds;
  return t;
}

class ExportPass {
 public:
  ExportPass(RunState& rs, const Plan& plan, bool after_other)
      : rs_(rs),
        data_path_(rs.data_path),
        walk_(plan.Walk(Pass::kExport, after_other)),
        writer_(rs.sys, rs.data_case, rs.working_dir),
        serials_(rs.sys, rs.data_path, rs.data_case),
        packets_(rs, TargetOf(plan.packets())) {
    const PassPlan* first = &plan.Walk(Pass::kExport, false);
    serials_.FloorWhenLost([&rs, first] { return SerialsStillInAreas(rs, *first); });
  }

  void Run() {
    rs_.sys.Print("Exporting...\n");
    rs_.nodes = LoadNodes(rs_.sys, data_path_);
    // A batch stopped before its names leaves no file behind.
    const OnStop discard([this] {
      writer_.DiscardUnnamed();
      packets_.DiscardUnnamed();
    });
    BeginWalk(walk_);
    {
      const OnStop flush([this] { FlushQuietly(); });
      for (const Area& area : walk_.areas) {
        rs_.report.SetListingCharset(area.wwiv_charset);
        gateway_node_ = area.gateway_node;
        if (area.exported) ExportArea(area);
      }
      rs_.report.SetListingCharset(walk_.at_end.wwiv_charset);
      gateway_node_ = walk_.at_end.gateway_node;
      EndWalk(rs_, walk_);
    }
    Finish(walk_.passed_over);
  }

 private:
  std::string PacketName() const {
    return OutboundPacketPath(data_path_, gateway_node_, rs_.data_case);
  }

  // The packet of the gateway's node as it stands now; a NODE: line between
  // areas makes the later areas read the other node's packet.
  bool UsePacket() {
    if (packet_tried_ && packet_node_ == gateway_node_) return packet_.is_open();
    // The batch's marks go into the packet its messages came from.
    WriteBatch();
    if (packet_.is_open() && !packet_.SyncAndClose()) throw WriteFailure(rs_.sys, packet_.path());
    packet_tried_ = true;
    packet_node_ = gateway_node_;
    too_long_.clear();
    if (packet_.Open(rs_.sys, PacketName())) {
      // One reservation of MSGID serials for the whole packet.
      serials_.Expect(packet_.size());
      return true;
    }
    // Only a packet that is not there has nothing for the areas; one that
    // is there but will not open is kept for the next run, not deleted
    // unread at the end of the pass.
    const FatalError error = OpenFailure(rs_.sys, PacketName());
    if (rs_.sys.Stat(PacketName()).exists) throw error;
    return false;
  }

  // An area that cannot take its messages (its directory cannot be written,
  // its numbers have run out) stops alone: what it wrote stays, the rest of
  // its messages stay unmarked in the packet, one line says so, and the
  // other areas go on; the run ends with 255.
  void ExportArea(const Area& area) {
    area_ = area;
    area_walked_ = counted_in_area_.size();
    counted_in_area_.push_back(0);
    area_in_batch_.reset();
    heading_ = false;
    area_begun_ = false;
    messages_ = 0;
    bytes_ = 0;
    if (!UsePacket()) return;
    // An area in packets has no directory; without an outbound to go to
    // its posts stay in the packet, as a missing directory's do.
    if (area_.in_packets ? packets_.Begin().has_value() : !DirectoryThere()) {
      PassOver();
      return;
    }
    if (area_.in_packets) {
      if (const std::optional<std::string> dir = packets_.MissingFolder(area_.fido_zone)) {
        OutboundMissing(*dir);
        return;
      }
    }
    for (uint32_t i = packet_.First(AreaKey()); i != PacketIndex::kNoEntry; i = packet_.Next(i)) {
      if (packet_.Taken(i) || too_long_.count(i) != 0) continue;
      if (const std::optional<std::string> why = ExportMessage(i)) {
        AreaStopped(*why, i);
        break;
      }
    }
    if (!heading_) return;
    PrintAreaTotals(rs_.sys, messages_, bytes_);
    CountAreaTraffic(rs_, area, messages_, bytes_, Pass::kExport);
    counted_in_area_[area_walked_] = messages_;
    // Counted now: files of it left out later are taken back from the
    // statistics.
    area_in_batch_.reset();
  }

  // The area's posts by sub type, or by sub name under POSTS: NAME (the
  // walk lets no other name through).
  uint64_t AreaKey() const {
    if (area_.sub_name.empty()) return PacketIndex::NumberKey(area_.sub_type);
    return PacketIndex::NameKey(area_.sub_name).value_or(PacketIndex::kNoKey);
  }

  void PrintHeading() {
    PrintAreaHeading(rs_.sys, area_.sub_type, area_.sub_name, "From", "To");
    heading_ = true;
  }

  // "/." takes the status of a directory a link names.
  bool DirectoryThere() const {
    return !area_.path.empty() && rs_.sys.Stat(rs_.sys.Resolve(area_.path) + "/.").directory;
  }

  // An area whose directory is not there (or is a file) is passed over, as
  // the configuration check has warned: its messages stay unmarked in the
  // packet, which is kept for the run after the directory is made. Nothing
  // of it is lost, and it is no error of the run.
  void PassOver() {
    long left = 0;
    for (uint32_t i = packet_.First(AreaKey()); i != PacketIndex::kNoEntry; i = packet_.Next(i)) {
      left += !packet_.Taken(i);
    }
    if (left == 0) return;
    rs_.report.Note(Sprintf("FIDO.NET line %d: the area is passed over; %ld Messages stay in %s\n",
                            area_.line, left, packet_.path().c_str()));
    area_passed_over_ = true;
  }

  // The uplink's folder of the outbound is not there: the area's messages
  // stay in the packet, and the run fails, as for a directory that cannot
  // be written.
  void OutboundMissing(const std::string& dir) {
    long left = 0;
    for (uint32_t i = packet_.First(AreaKey()); i != PacketIndex::kNoEntry; i = packet_.Next(i)) {
      left += !packet_.Taken(i);
    }
    if (left == 0) return;
    ReportError(rs_, Sprintf("Can't write to %s: %s; %ld Messages left in %s\n", dir.c_str(),
                             ErrorReason(ENOENT).c_str(), left, packet_.path().c_str()));
    rs_.run_failed = true;
    area_stopped_ = true;
  }

  void AreaStopped(const std::string& why, uint32_t from) {
    long left = 0;
    for (uint32_t i = from; i != PacketIndex::kNoEntry; i = packet_.Next(i)) {
      left += !packet_.Taken(i);
    }
    ReportError(rs_, Sprintf("Can't write to %s: %s; %ld Messages left in %s\n",
                             writer_.AreaDir().c_str(), why.c_str(), left, packet_.path().c_str()));
    rs_.run_failed = true;
    area_stopped_ = true;
  }

  // Why the area cannot take message `i`, which then stays unmarked; none
  // when it took it.
  std::optional<std::string> ExportMessage(uint32_t i) {
    if (!heading_) PrintHeading();
    if (!area_begun_ && !area_.in_packets) {
      if (writer_.Holds(area_.path)) WriteBatch();
      area_begun_ = true;
      if (std::optional<std::string> why = writer_.BeginArea(area_.path)) return why;
    }
    uint8_t header[kNetHeaderSize];
    if (!packet_.ReadHeader(i, header)) {
      throw ReadingFailure(rs_.sys, packet_.path());
    }
    const NetHeader original = DecodeNetHeader(header);
    // A text no stored message can hold is never read into memory: the
    // message stays untaken for DEAD.NET.
    if (original.length > kLongestMessageFile) {
      TooLong(i, original, original.length);
      return std::nullopt;
    }
    // Taken before the text is read for the conversion: mostly from the
    // bytes the reader holds already.
    uint32_t text_crc = 0;
    if (packet_.TextCrc(i, original, text_crc) == TextRead::kFailed) {
      throw ReadingFailure(rs_.sys, packet_.path());
    }
    ConvertedMessage m;
    try {
      m = Fidoize(rs_, area_, original, packet_.reader(), body_);
    } catch (const FatalError& e) {
      // A text that ends early can never be converted, so it is marked and
      // the next run goes on after it; one whose read failed may read well
      // next time and stays. The messages before it are written first, and
      // it is kept in DEAD.NET, as it stands, before its mark.
      WriteBatch();
      if (e.kind() == ErrorKind::kTextEndsEarly) {
        KeepUnconvertible(rs_, packet_, i);
        Mark(i);
      }
      throw;
    }
    if (MailArea(area_) && (!m.addressed || !m.bad_address.empty())) {
      ReturnToSender(i, original, m);
      return std::nullopt;
    }
    if (area_.in_packets) {
      ExportToPacket(i, header, text_crc, original, m);
      return std::nullopt;
    }
    // Mail to another zone goes to the zone gate, net fido_zone, node of the
    // zone's number; the INTL line carries the true address.
    if (m.destination.zone != area_.fido_zone) {
      m.stored.destNet = area_.fido_zone;
      m.stored.destNode = m.destination.zone;
    }
    // The Opus dates: written when WWIV sent it, arrived now.
    m.stored.dateWritten = OpusStampOf(rs_.sys.LocalTime(original.date_sent));
    m.stored.dateArrived = OpusStampOf(rs_.sys.LocalTime(rs_.sys.Now()));
    BuildMsgFile(rs_, area_, original, m, serials_.Next(), image_);
    if (static_cast<int64_t>(image_.size()) > kLongestMessageFile) {
      TooLong(i, original, static_cast<int64_t>(image_.size()));
      return std::nullopt;
    }
    if (!writer_.Add({i, packet_.Offset(i), MarkedHeaderCrc(header), text_crc, image_})) {
      return writer_.StopReason();
    }
    messages_ = static_cast<int32_t>(static_cast<uint32_t>(messages_) + 1u);
    bytes_ =
        static_cast<int32_t>(static_cast<uint32_t>(bytes_) + static_cast<uint32_t>(m.body.size()));
    Counted(i, static_cast<int32_t>(m.body.size()));
    packet_.Claim(i);
    if (writer_.full()) WriteBatch();
    return std::nullopt;
  }

  std::vector<int> ZonesInPackets() const {
    std::vector<int> zones;
    for (const Area& area : walk_.areas) {
      if (!area.in_packets) continue;
      if (std::find(zones.begin(), zones.end(), area.fido_zone) == zones.end()) {
        zones.push_back(area.fido_zone);
      }
    }
    return zones;
  }

  // Into the packet for the uplink, converted as a stored message is, then
  // packed (export/packet_message.h).
  void ExportToPacket(uint32_t i, const uint8_t* header, uint32_t text_crc,
                      const NetHeader& original, ConvertedMessage& m) {
    BuildMsgFile(rs_, area_, original, m, serials_.Next(), image_);
    if (static_cast<int64_t>(image_.size()) > kLongestMessageFile) {
      TooLong(i, original, static_cast<int64_t>(image_.size()));
      return;
    }
    BuildPackedMessage(area_, m, image_, packets_.uplink(), packed_);
    const FidoAddress origin{area_.fido_zone, area_.fido_net, area_.fido_node, 0};
    packets_.Add({i, packet_.Offset(i), MarkedHeaderCrc(header), text_crc, origin, &packed_});
    messages_ = static_cast<int32_t>(static_cast<uint32_t>(messages_) + 1u);
    bytes_ =
        static_cast<int32_t>(static_cast<uint32_t>(bytes_) + static_cast<uint32_t>(m.body.size()));
    Counted(i, static_cast<int32_t>(m.body.size()));
    packet_.Claim(i);
    if (packets_.full()) WritePackets();
  }

  // The packets' batch named (export/packet_export.h), then its marks on
  // disk, then its record goes.
  void WritePackets() {
    if (packets_.empty()) return;
    for (const uint32_t i : packets_.WriteBatch(packet_.path())) Mark(i);
    if (!packet_.Sync()) throw WriteFailure(rs_.sys, packet_.path());
    packets_.DropBatch();
  }

  // A message whose stored message would be longer than any the gateway
  // writes (or reads): not exported, and left for DEAD.NET with the
  // messages no area takes; no later area tries it again.
  void TooLong(uint32_t i, const NetHeader& original, int64_t bytes) {
    too_long_.insert(i);
    Warn(rs_, Sprintf("the message of N%d U%d at offset %lld of %s is too long for a stored "
                      "message (%lld bytes, at most %lld): not exported, kept in DEAD.NET with "
                      "the messages no area takes",
                      original.from_system, original.from_user,
                      static_cast<long long>(packet_.Offset(i)), packet_.path().c_str(),
                      static_cast<long long>(bytes), static_cast<long long>(kLongestMessageFile)));
  }

  // Mail with no FidoNet address is answered, not written
  // (export/return_mail.h); the answer goes out with the batch.
  void ReturnToSender(uint32_t i, const NetHeader& original, const ConvertedMessage& m) {
    rs_.sys.Print(ReturnedLine(original, rs_.dry_run, m.bad_address));
    returns_ += ReturnMailRecord(rs_, area_, original, m.stored, m.bad_address);
    returned_.push_back(i);
    packet_.Claim(i);
  }

  // What message `i`, added to the batch, counts in its area.
  void Counted(uint32_t i, int32_t bytes) {
    if (!area_in_batch_) {
      area_in_batch_ = batch_areas_.size();
      batch_areas_.push_back(area_);
      batch_areas_walked_.push_back(area_walked_);
    }
    counted_.push_back({i, *area_in_batch_, bytes});
  }

  // The batch's files named and on disk; the return mails delivered, then
  // the marks of both, then the record goes. The answers come after the
  // batch: the flush that names their packet then finds the batch's many
  // new files already on disk instead of committing them itself. A
  // directory whose file could not be written is left out of the batch and
  // said so; the rest goes on.
  void WriteBatch() {
    WritePackets();
    if (writer_.empty()) {
      SendReturns();
      return;
    }
    const std::vector<LeftOut> left_out = writer_.WriteBatch(data_path_, packet_.path());
    SendReturns();
    MarkBatch();
    SayLeftOut(left_out);
  }

  void MarkBatch() {
    for (const BatchFile& file : writer_.batch()) Mark(file.entry);
    if (!packet_.Sync()) throw WriteFailure(rs_.sys, packet_.path());
    writer_.DropBatch(data_path_);
  }

  // After a batch is written: what it left out said, and taken back from
  // what the run counts.
  void SayLeftOut(const std::vector<LeftOut>& left_out) {
    for (const LeftOut& files : left_out) NotWritten(files);
    counted_.clear();
    batch_areas_.clear();
    batch_areas_walked_.clear();
    area_in_batch_.reset();
  }

  // Files listed but not written: their messages stay unmarked, the
  // packet is kept, and they are taken out of what the run counts (the
  // current area's totals, or the statistics of an area already listed).
  void NotWritten(const LeftOut& files) {
    ReportError(rs_, Sprintf("Can't write to %s: %s; %zu Messages not written, left in %s\n",
                             files.path.c_str(), files.reason.c_str(), files.entries.size(),
                             packet_.path().c_str()));
    rs_.run_failed = true;
    area_stopped_ = true;
    const std::unordered_set<uint32_t> entries(files.entries.begin(), files.entries.end());
    std::vector<std::pair<int32_t, int32_t>> taken_back(batch_areas_.size());
    for (const CountedFile& c : counted_) {
      if (entries.count(c.entry) == 0) continue;
      taken_back[c.area].first += 1;
      taken_back[c.area].second += c.bytes;
    }
    for (size_t a = 0; a < batch_areas_.size(); ++a) {
      const auto [messages, bytes] = taken_back[a];
      if (messages == 0) continue;
      if (a == area_in_batch_) {
        messages_ -= messages;
        bytes_ -= bytes;
      } else {
        int32_t& left = counted_in_area_[batch_areas_walked_[a]];
        left -= messages;
        UncountExport(rs_, batch_areas_[a], messages, bytes, left == 0);
      }
    }
  }

  void SendReturns() {
    if (returned_.empty()) return;
    const std::vector<uint32_t> returned = std::move(returned_);
    const std::string records = std::move(returns_);
    returned_.clear();
    returns_.clear();
    DeliverReturnMail(rs_, records);
    for (uint32_t i : returned) Mark(i);
    // With a batch just named, the flush of its marks (or of the emptied
    // packet) takes these marks to disk too; a stop before then sends the
    // answers again, as a stop before this flush would.
    if (writer_.empty() && !packet_.Sync()) throw WriteFailure(rs_.sys, packet_.path());
  }

  void Mark(uint32_t i) {
    if (!packet_.Mark(i)) {
      throw MarkFailure(rs_.sys, packet_.path());
    }
  }

  // After a configuration error line the packet is kept, so the areas after
  // that line still get their messages once it is mended; otherwise what no
  // area took goes to DEAD.NET and the packet is emptied (the packet of the
  // node named last, read now if no area read it).
  void Finish(const PassedOver& passed_over) {
    // An area that stopped keeps its messages in the packet, as a bad
    // configuration line does for the areas after it.
    if (!walk_.stopped() && !area_stopped_ && !area_passed_over_ && UsePacket()) {
      // The last batch needs no marks when the packet is emptied: its
      // record stays until the emptied packet is on disk, and a stop
      // before that finds its files named and marks them then. The
      // packets' batch is named and marked before it, under its own record.
      WritePackets();
      const std::vector<LeftOut> left_out = writer_.WriteBatch(data_path_, packet_.path());
      SendReturns();
      SayLeftOut(left_out);
      if (area_stopped_) {
        // Files left out of it: their messages stay in the packet, kept.
        MarkBatch();
      } else {
        if (!Emptiable()) MarkBatch();
        KeepUntaken(rs_, packet_, passed_over);
        EmptyPacket();
        if (!writer_.empty()) writer_.DropBatch(data_path_);
      }
    } else {
      WriteBatch();
    }
    const std::string path = packet_.path();
    if (!packet_.SyncAndClose()) throw WriteFailure(rs_.sys, path);
    rs_.nodes.clear();
    rs_.nodes.shrink_to_fit();
    // The packets named, this run and before, listed for the mailer.
    if (!packets_.Begin()) packets_.ListOwed(ZonesInPackets());
  }

  // Emptied whole, with no copy kept aside (which keeps the marks, as the
  // packet that grew does).
  bool Emptiable() { return packet_.unframed() < 0 && !packet_.Grown(); }

  // Still under WWIV's lock, so no WWIV tool has written since the packet
  // was read. The packet is emptied in place, never unlinked or renamed: a
  // tool waiting on the lock then appends to the same file. Bytes a writer
  // that takes no lock added meanwhile keep the packet as it is, every
  // message read marked, for the next run to take them.
  void EmptyPacket() {
    if (packet_.Grown()) {
      rs_.sys.Print(
          Sprintf("%s grew while it was read, without WWIV's lock: kept for the next run\n",
                  packet_.path().c_str()));
      if (!writer_.empty()) MarkBatch();
      return;
    }
    if (packet_.unframed() >= 0) KeepAside(packet_.unframed());
    if (!packet_.Empty()) throw WriteFailure(rs_.sys, packet_.path());
  }

  // Bytes that cannot be framed as messages are never deleted unread: a
  // copy of the packet takes the first free name s<node>.BAD, s<node>.B01
  // ... (never replacing one), and the packet itself is then emptied.
  void KeepAside(int64_t unframed) {
    StagedFile copy(rs_.sys, InDataPath(data_path_, kAsideTemp, rs_.data_case));
    CopyPacketTo(copy);
    std::vector<std::string> names;
    names.reserve(100);
    for (int k = 0; k < 100; ++k) {
      names.push_back(AsidePacketPath(data_path_, gateway_node_, k, rs_.data_case));
    }
    const int k = copy.NameFirstFree(names, data_path_);  // (2, 3)
    if (k < 0) {
      copy.Remove();
      throw FailureOf(rs_.sys, FileStep::kWrite, names[0], EEXIST);
    }
    ReportError(rs_,
                Sprintf("%s: the bytes from offset %lld on are not whole messages; kept as %s\n",
                        PacketName().c_str(), static_cast<long long>(unframed),
                        names[static_cast<size_t>(k)].c_str()));
    rs_.run_failed = true;
  }

  // The packet as it stands, into the new temporary `copy` (4), flushed to
  // disk and closed (1).
  void CopyPacketTo(StagedFile& copy) {
    if (!copy.Create()) throw copy.Error();
    File& in = packet_.file();
    if (!in.Seek(0)) throw ReadingFailure(rs_.sys, packet_.path());
    // A chunk no larger than the packet, never zeroed: it is read into.
    constexpr int64_t kChunk = int64_t{1} << 20;
    const int64_t size = in.Size();
    const int64_t chunk_size = size > 0 && size < kChunk ? size : kChunk;
    const std::unique_ptr<char[]> chunk =
        std::make_unique_for_overwrite<char[]>(static_cast<size_t>(chunk_size));
    for (;;) {
      const int64_t n = in.Read(chunk.get(), chunk_size);
      if (n < 0) throw ReadingFailure(rs_.sys, packet_.path());
      if (n == 0) break;
      if (!copy.Write(chunk.get(), static_cast<size_t>(n))) throw copy.Error();
    }
    if (!copy.Finish()) throw copy.Error();
  }

  // On the way out after a failure: what was done is made as durable as a
  // normal end would make it.
  void FlushQuietly() { packet_.SyncAndClose(); }

  RunState& rs_;
  const std::string data_path_;
  const PassPlan& walk_;  // the pass's walk of FIDO.NET
  // NODE: where the walk stands: the outbound packet is s<node>.NET.
  int16_t gateway_node_ = 0;
  std::vector<uint8_t> body_;  // the converted body of the current message
  MsgFileWriter writer_;
  MsgidSerials serials_;
  PacketExport packets_;
  PackedMessage packed_;  // the current message, for a packet
  PacketIndex packet_;
  // Mail to answer, not yet delivered: the records and the entries.
  std::string returns_;
  std::vector<uint32_t> returned_;
  std::unordered_set<uint32_t> too_long_;  // entries no stored message can hold
  bool packet_tried_ = false;
  bool area_stopped_ = false;  // an area could take no more of its messages
  // An area without its directory left messages in the packet.
  bool area_passed_over_ = false;
  int16_t packet_node_ = 0;
  std::string image_;

  // What each file of the batch counted, and in which of its areas.
  struct CountedFile {
    uint32_t entry;
    size_t area;  // in batch_areas_
    int32_t bytes;
  };
  std::vector<CountedFile> counted_;
  std::vector<Area> batch_areas_;
  // Each one's place in counted_in_area_.
  std::vector<size_t> batch_areas_walked_;
  // The current area's place there, until its totals are counted.
  std::optional<size_t> area_in_batch_;
  // The messages each area walked so far counts, in the order of the walk
  // (an area whose files are all left out after all no longer counts as
  // one the pass carried), and the current area's place there.
  std::vector<int32_t> counted_in_area_;
  size_t area_walked_ = 0;

  // The current area.
  Area area_;
  bool heading_ = false;
  bool area_begun_ = false;
  int32_t messages_ = 0;
  int32_t bytes_ = 0;
};

}  // namespace

bool Export(RunState& rs, const Plan& plan, bool after_other) {
  // An intent record the recovery kept, since it does not decode: it has
  // said so, and no message is exported until the record is settled.
  if (rs.sys.Stat(InDataPath(rs.data_path, kIntentFile, rs.data_case)).exists) return false;
  ExportPass pass(rs, plan, after_other);
  pass.Run();
  return true;
}

}  // namespace zantor
