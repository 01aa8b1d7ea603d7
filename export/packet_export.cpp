// The export into packets: written as the pass converts, named in batches
// under the intent record, listed in the flow file at the end of the pass.
#include "export/packet_export.h"

#include <algorithm>
#include <cerrno>

#include "core/durable.h"
#include "core/error.h"
#include "core/report.h"
#include "core/run_state.h"
#include "formats/checksum.h"
#include "formats/intent_record.h"
#include "formats/text.h"
#include "platform/read_file.h"

namespace zantor {

namespace {

// FTSC's product code for a program that has none of its own.
constexpr uint16_t kNoProductCode = 0x00FE;
// A packet's bytes go out in pieces of about this size.
constexpr size_t kWriteChunk = size_t{1} << 20;

std::string DirOf(const std::string& path) {
  return path.substr(0, path.rfind('/'));
}

bool Same(const FidoAddress& a, const FidoAddress& b) {
  return a.zone == b.zone && a.net == b.net && a.node == b.node && a.point == b.point;
}

}  // namespace

PacketExport::PacketExport(RunState& rs, PacketTarget target)
    : rs_(rs), sys_(rs.sys), datapath_(rs.data_path), target_(std::move(target)) {}

PacketExport::~PacketExport() = default;

std::optional<std::string> PacketExport::Begin() {
  if (begun_) return *begun_;
  begun_.emplace();
  if (target_.outbound.empty() || !target_.has_uplink) {
    *begun_ = "no OUTBOUND: and UPLINK: lines say where packets go";
    return *begun_;
  }
  outbound_ = AbsolutePath(rs_.working_dir, target_.outbound);
  while (outbound_.size() > 1 && outbound_.back() == '/') outbound_.pop_back();
  const std::string record = InDataPath(datapath_, kOwedLinesFile, rs_.data_case);
  sys_.Delete(InDataPath(datapath_, kOwedLinesTemp, rs_.data_case));
  if (std::unique_ptr<File> file = OpenOwnFile(sys_, record)) {
    std::string bytes;
    if (!ReadFile(*file, bytes)) throw ReadFailure(sys_, record);
    file->Close();
    if (!DecodeOwedLines(bytes, owed_)) {
      // Replaced only whole: damaged since, it may owe lines for packets
      // still there. It stays, and no packet is made until it is settled.
      *begun_ = RecordDoesNotDecode(sys_.Resolve(record)).message();
      ReportError(rs_, **begun_);
      rs_.run_failed = true;
      return *begun_;
    }
    owed_on_disk_ = true;
  } else if (const int code = sys_.LastError(); code != ENOENT) {
    // Only a record that is not there owes nothing: one that will not open
    // stops the run, and is never replaced by one without its lines.
    if (code != 0 || sys_.Stat(record).exists) throw OpenFailure(sys_, record);
  }
  return std::nullopt;
}

std::optional<std::string> PacketExport::MissingFolder(int zone) {
  const std::string dir = OutboundOf(outbound_, target_.uplink, zone).dir;
  if (sys_.Stat(dir + "/.").directory) return std::nullopt;
  return sys_.Resolve(dir);
}

void PacketExport::Add(const PacketMessageOut& out) {
  if (!open_ || !Same(packets_.back().origin, out.origin)) {
    if (open_) ClosePacket();
    StartPacket(out.origin);
  }
  AppendPackedMessage(buffer_, *out.message);
  entries_.push_back({out.offset, out.entry, out.header_crc, out.text_crc,
                      static_cast<uint32_t>(packets_.size() - 1)});
  if (buffer_.size() >= kWriteChunk) WriteOut();
  if (packets_.back().size + static_cast<int64_t>(buffer_.size()) >= target_.packet_bytes) {
    ClosePacket();
  }
}

// A temporary no record names is one never named: the recovery has
// settled every record before the pass, so each found is removed when the
// folder is first used in the run.
void PacketExport::StartPacket(const FidoAddress& origin) {
  Packet p;
  p.where = OutboundOf(outbound_, target_.uplink, origin.zone);
  p.origin = origin;
  if (std::find(swept_.begin(), swept_.end(), p.where.dir) == swept_.end()) {
    if (!sys_.Stat(p.where.dir + "/.").directory) {
      throw FailureOf(sys_, FileStep::kWrite, p.where.dir, ENOENT);
    }
    for (const std::string& name : sys_.ListNames(p.where.dir)) {
      if (KindOfDataFile(name) == DataFileKind::kOutboundTemp)
        sys_.Delete(p.where.dir + "/" + name);
    }
    swept_.push_back(p.where.dir);
  }
  p.name = FreeName(p.where.dir);
  p.temp = p.name + kOutboundTempSuffix;
  open_ = sys_.Open(p.temp, OpenMode::kCreateNew);
  if (!open_) Abandon(WriteFailure(sys_, p.temp));
  packets_.push_back(std::move(p));
  const PacketHeader header = Type2PlusHeader(origin, target_.uplink, target_.password,
                                              kNoProductCode, sys_.LocalTime(sys_.Now()));
  AppendPacketHeader(buffer_, header);
}

void PacketExport::WriteOut() {
  Packet& p = packets_.back();
  const auto n = static_cast<int64_t>(buffer_.size());
  if (!open_->Write(buffer_.data(), n)) Abandon(WriteFailure(sys_, p.temp));
  p.crc = Crc32(buffer_.data(), buffer_.size(), p.crc);
  p.size += n;
  buffer_.clear();
}

void PacketExport::ClosePacket() {
  AppendPacketEnd(buffer_);
  WriteOut();
  const bool closed = open_->Close();
  open_.reset();
  if (!closed) Abandon(WriteFailure(sys_, packets_.back().temp));
}

// "<8 hex>.pkt" free in `dir`, its temporary too, and not one the batch or
// an owed line holds: counted up from the clock, so runs seconds apart
// seldom meet.
std::string PacketExport::FreeName(const std::string& dir) {
  if (next_name_ == 0) next_name_ = static_cast<uint32_t>(sys_.Now());
  for (;;) {
    std::string name = dir + "/" + Sprintf("%08x.pkt", next_name_++);
    const auto taken = [&](const std::string& n) { return n == name; };
    if (std::any_of(packets_.begin(), packets_.end(),
                    [&](const Packet& p) { return taken(p.name); }) ||
        std::any_of(owed_.begin(), owed_.end(),
                    [&](const OwedLine& l) { return taken(l.packet); })) {
      continue;
    }
    if (sys_.Stat(name).exists || sys_.Stat(name + kOutboundTempSuffix).exists) continue;
    return name;
  }
}

std::string PacketExport::IntentBytes(const std::string& packet) const {
  std::string out;
  AppendIntentHead(out, packet);
  for (const Entry& e : entries_) {
    const Packet& p = packets_[e.packet];
    AppendIntentEntry(out, {e.offset, e.header_crc, e.text_crc, p.size, p.crc, p.temp, p.name});
  }
  AppendIntentEnd(out, entries_.size(), 0);
  return out;
}

std::vector<OwedLine> PacketExport::OwedWithBatch() const {
  std::vector<OwedLine> lines = owed_;
  for (const Packet& p : packets_) lines.push_back({p.size, p.crc, p.name, p.where.flow_file});
  return lines;
}

// Both records, under their temporaries, then (with `replace`) renamed
// over the ones there; without, the caller flushes the packets with them
// first.
void PacketExport::WriteRecords(bool replace) {
  const std::string flw = InDataPath(datapath_, kOwedLinesFile, rs_.data_case);
  const std::string flw_temp = InDataPath(datapath_, kOwedLinesTemp, rs_.data_case);
  const std::string out = InDataPath(datapath_, kIntentFile, rs_.data_case);
  const std::string out_temp = InDataPath(datapath_, kIntentTemp, rs_.data_case);
  StepFailure failure;
  if (replace) {
    ThrowIfFailed(ReplaceFile(sys_, flw, flw_temp, EncodeOwedLines(OwedWithBatch()), datapath_,
                              false, &failure),
                  failure);
    ThrowIfFailed(
        ReplaceFile(sys_, out, out_temp, IntentBytes(packet_path_), datapath_, false, &failure),
        failure);
    return;
  }
  if (!WriteUnflushed(flw_temp, EncodeOwedLines(OwedWithBatch())) ||
      !WriteUnflushed(out_temp, IntentBytes(packet_path_))) {
    Abandon(WriteFailure(sys_, out_temp));
  }
}

// A record's temporary, made new, not flushed: the batch's one flush takes
// it to disk with the packets.
bool PacketExport::WriteUnflushed(const std::string& temp, std::string_view bytes) {
  StagedFile file(sys_, temp);
  return file.Create() && file.Write(bytes) && file.Finish(false);
}

// The packets on disk with the records: one flush of the file systems, or
// each packet and folder in turn where the platform cannot.
bool PacketExport::Flush() {
  std::vector<std::string> dirs{datapath_};
  for (const Packet& p : packets_) {
    if (std::find(dirs.begin(), dirs.end(), p.where.dir) == dirs.end()) dirs.push_back(p.where.dir);
  }
  const auto temps = [this] {
    std::vector<std::string> all{InDataPath(datapath_, kOwedLinesTemp, rs_.data_case),
                                 InDataPath(datapath_, kIntentTemp, rs_.data_case)};
    for (const Packet& p : packets_) all.push_back(p.temp);
    return all;
  };
  return FlushFiles(sys_, dirs, temps, OpenMode::kReadNoFollow, true);
}

std::vector<uint32_t> PacketExport::WriteBatch(const std::string& packet) {
  std::vector<uint32_t> marks;
  if (entries_.empty()) return marks;
  if (open_) ClosePacket();
  packet_path_ = AbsolutePath(rs_.working_dir, packet);
  WriteRecords(false);
  if (!Flush()) Abandon(WriteFailure(sys_, packets_[0].where.dir));
  // ZANTOR.FLW first: a line it owes for a packet not named is dropped,
  // whereas ZANTOR.OUT naming a packet without its line owed would leave
  // the packet unlisted.
  const std::string flw = InDataPath(datapath_, kOwedLinesFile, rs_.data_case);
  // Packets and records on disk (1); the records named before any packet
  // is (5).
  if (!ReplaceWith(sys_, InDataPath(datapath_, kOwedLinesTemp, rs_.data_case), flw)) {
    Abandon(WriteFailure(sys_, flw));
  }
  owed_on_disk_ = true;
  const std::string out = InDataPath(datapath_, kIntentFile, rs_.data_case);
  if (!ReplaceWith(sys_, InDataPath(datapath_, kIntentTemp, rs_.data_case), out)) {
    Abandon(WriteFailure(sys_, out));
  }
  recorded_ = true;
  if (!sys_.SyncDir(datapath_)) Abandon(WriteFailure(sys_, datapath_));  // (3)
  naming_ = true;
  NamePackets();
  owed_ = OwedWithBatch();
  for (const Packet& p : packets_) named_now_.push_back(p.name);
  marks.reserve(entries_.size());
  for (const Entry& e : entries_) marks.push_back(e.entry);
  return marks;
}

// A name taken meanwhile gives the packet another, both records saying so
// on disk before its rename.
void PacketExport::NamePackets() {
  std::vector<std::string> dirs;
  for (Packet& p : packets_) {
    for (;;) {
      const RenameResult r = NameWithoutReplacing(sys_, p.temp, p.name);  // (2)
      if (r == RenameResult::kOk) break;
      if (r == RenameResult::kError) throw WriteFailure(sys_, p.name);
      p.name = FreeName(p.where.dir);
      WriteRecords(true);
    }
    if (std::find(dirs.begin(), dirs.end(), p.where.dir) == dirs.end()) dirs.push_back(p.where.dir);
  }
  for (const std::string& d : dirs) {
    if (!sys_.SyncDir(d)) throw WriteFailure(sys_, d);
  }
}

void PacketExport::DropBatch() {
  if (recorded_) sys_.Delete(InDataPath(datapath_, kIntentFile, rs_.data_case));
  recorded_ = false;
  naming_ = false;
  packets_.clear();
  entries_.clear();
}

void PacketExport::Abandon(const FatalError& error) {
  DiscardUnnamed();
  throw error;
}

// The intent record goes first, durably: a temporary it no longer names is
// one never named. ZANTOR.FLW may still owe lines for these packets: each
// is dropped when its packet is not at its name.
void PacketExport::DiscardUnnamed() {
  if (naming_) return;
  open_.reset();
  buffer_.clear();
  sys_.Delete(InDataPath(datapath_, kIntentTemp, rs_.data_case));
  sys_.Delete(InDataPath(datapath_, kOwedLinesTemp, rs_.data_case));
  if (recorded_) {
    if (!RemoveDurably(sys_, InDataPath(datapath_, kIntentFile, rs_.data_case), datapath_)) return;
    recorded_ = false;
  }
  for (const Packet& p : packets_) sys_.Delete(p.temp);
  packets_.clear();
  entries_.clear();
}

// The packet at its name holds the bytes written: its size and CRC-32.
// Only a packet not there is gone: one that cannot be read stops the run,
// its line still owed.
bool PacketExport::StillOwed(const OwedLine& line) {
  std::unique_ptr<File> file = sys_.Open(line.packet, OpenMode::kReadNoFollow);
  if (!file) {
    if (sys_.LastError() == ENOENT) return false;
    throw OpenFailure(sys_, line.packet);
  }
  std::string chunk(kWriteChunk, '\0');
  uint32_t crc = 0;
  int64_t total = 0;
  for (;;) {
    const int64_t n = file->Read(chunk.data(), static_cast<int64_t>(chunk.size()));
    if (n < 0) throw ReadFailure(sys_, line.packet);
    if (n == 0) break;
    crc = Crc32(chunk.data(), static_cast<size_t>(n), crc);
    total += n;
    if (total > line.size) return false;
  }
  return total == line.size && crc == line.crc;
}

void PacketExport::KeepOwed(const std::vector<OwedLine>& lines) {
  const std::string flw = InDataPath(datapath_, kOwedLinesFile, rs_.data_case);
  StepFailure failure;
  if (lines.empty()) {
    ThrowIfFailed(RemoveDurably(sys_, flw, datapath_, &failure), failure);
    owed_on_disk_ = false;
  } else {
    ThrowIfFailed(ReplaceFile(sys_, flw, InDataPath(datapath_, kOwedLinesTemp, rs_.data_case),
                              EncodeOwedLines(lines), datapath_, false, &failure),
                  failure);
  }
  owed_ = lines;
}

int PacketExport::ListOwed(const std::vector<int>& zones) {
  for (const int zone : zones) {
    const UplinkOutbound where = OutboundOf(outbound_, target_.uplink, zone);
    TosserLock::RemoveLeftOver(sys_, where.busy_file, datapath_, rs_.report);
  }
  if (owed_.empty()) {
    if (owed_on_disk_) KeepOwed({});
    return 0;
  }
  // A packet this run named is known to be at its name: only the lines
  // an earlier run left owed need their packet read back.
  std::vector<OwedLine> owed;
  for (const OwedLine& line : owed_) {
    const bool named_now =
        std::find(named_now_.begin(), named_now_.end(), line.packet) != named_now_.end();
    if (named_now || StillOwed(line)) owed.push_back(line);
  }
  std::vector<OwedLine> left;
  int listed = 0;
  while (!owed.empty()) {
    const std::string flow_file = owed.front().flow_file;
    std::vector<OwedLine> these;
    std::vector<std::string> lines;
    for (auto it = owed.begin(); it != owed.end();) {
      if (it->flow_file != flow_file) {
        ++it;
        continue;
      }
      lines.push_back(FlowLineText(it->packet));
      these.push_back(*it);
      it = owed.erase(it);
    }
    UplinkOutbound where{DirOf(flow_file), flow_file,
                         flow_file.substr(0, flow_file.rfind('.')) + ".bsy"};
    // A dry run does not wait for the mailer: it changes nothing anyway.
    std::unique_ptr<TosserLock> busy = TakeBusyFile(
        sys_, where, datapath_, rs_.dry_run ? 0 : target_.mailer_wait_seconds, &rs_.report);
    if (!busy) {
      rs_.report.Note(Sprintf("%s is held by the mailer: %zu packets left for the next run\n",
                              where.busy_file.c_str(), these.size()));
      left.insert(left.end(), these.begin(), these.end());
      continue;
    }
    int added = 0;
    if (!AppendFlowLines(sys_, flow_file, lines, added)) throw WriteFailure(sys_, flow_file);
    listed += added;
  }
  KeepOwed(left);
  return listed;
}

}  // namespace zantor
