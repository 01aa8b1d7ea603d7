// Writing new stored messages: built whole, written once, then linked to the
// next free number.
#include "export/msg_writer.h"

#include <algorithm>
#include <cerrno>
#include <charconv>

#include "core/area.h"
#include "core/charset.h"
#include "core/durable.h"
#include "core/error.h"
#include "core/run_state.h"
#include "export/fidoize.h"
#include "export/nodes.h"
#include "formats/checksum.h"
#include "formats/control_lines.h"
#include "formats/date_text.h"
#include "formats/msg_header.h"
#include "formats/net_header.h"
#include "formats/numbering.h"
#include "formats/text.h"
#include "formats/version.h"
#include "platform/platform.h"

namespace zantor {

namespace {

// What the gateway calls itself in the PID and tear lines.
// FTS-0004: an origin line has at most 79 characters.
constexpr size_t kOriginMax = 79;

// The WWIV system a message came from: "<network>: <name> [<phone>] - Node
// <n>" as the node list has it (the network name and its ": " only when
// NETWORK: gives one); "Node <n>" for a node not listed.
std::string SendingSystem(const RunState& rs, const Area& area, int16_t from_system) {
  std::string text = area.network_name.empty() ? "" : area.network_name + ": ";
  const int i = FindNode(rs.nodes, from_system);
  if (i < 0) return text + Sprintf("Node %d", from_system);
  const NodeEntry& node = rs.nodes[static_cast<size_t>(i)];
  return text +
         Sprintf("%s [%s] - Node %d", node.node_name.c_str(), node.phone.c_str(), from_system);
}

// Mail names the WWIV system it came from in its first line; mail to a
// UUCP gateway carries none, nor does mail from a node not listed.
void AppendMailOrigin(const RunState& rs, const Area& area, int16_t from_system,
                      const MsgHeader& msg, std::string& image) {
  if (msg.toUserName.compare(0, 4, "UUCP") == 0) return;
  if (FindNode(rs.nodes, from_system) < 0) return;
  image += SendingSystem(rs, area, from_system) + "\r\n\r\n";
}

// Echomail ends with a tear line and an origin line (FTS-0004): the
// sending WWIV system, cut to fit, and the gateway's address, where
// tossers and readers look for where the message entered FidoNet. The
// closing CR LF of the file ends the origin line.
void AppendTearAndOrigin(const RunState& rs, const Area& area, int16_t from_system,
                         std::string& image, size_t body_start) {
  if (image.size() > body_start && image.back() != '\r') image += '\r';
  image += Sprintf("--- %s\r", kProgramName);
  const std::string address = Sprintf("(%d:%d/%d)", area.fido_zone, area.fido_net, area.fido_node);
  const std::string head = " * Origin: ";
  std::string system = SendingSystem(rs, area, from_system);
  const size_t room = kOriginMax - head.size() - 1 - address.size();
  if (system.size() > room) system.resize(room);
  while (!system.empty() && system.back() == ' ') system.pop_back();
  image += head + system + " " + address;
}

}  // namespace

void BuildMsgFile(const RunState& rs, const Area& area, const NetHeader& header,
                  const ConvertedMessage& m, uint32_t serial, std::string& image) {
  const FidoAddress& to = m.destination;
  image.resize(kMsgHeaderSize);
  EncodeMsgHeader(m.stored, reinterpret_cast<uint8_t*>(image.data()));
  const bool mail = MailArea(area);
  if (to.point != 0) image += ToptLine(to.point);
  // Every netmail names both zones, its own zone's too: tossers (hpt)
  // take a netmail without INTL for a fault.
  if (mail)
    image += IntlLine(to.zone, to.net, to.node, area.fido_zone, area.fido_net, area.fido_node);
  image += MsgidLine(area.fido_zone, area.fido_net, area.fido_node, serial);
  image += PidLine(kProgramName);
  image += ChrsLine(*area.wwiv_charset);
  image += TzutcLine(TzutcText(rs.sys, header.date_sent));
  image +=
      WwivgateLongLine(area.local_node, area.network_name, header.from_system, header.from_user);
  if (mail) AppendMailOrigin(rs, area, header.from_system, m.stored, image);
  const size_t body_start = image.size();
  image.append(reinterpret_cast<const char*>(m.body.data()), m.body.size());
  if (!mail) AppendTearAndOrigin(rs, area, header.from_system, image, body_start);
  image.append("\r\n\0", 3);
}

namespace {

// Absolute in the run's working directory and resolved, without a "/" at
// the end.
std::string ResolvedDir(Platform& sys, const std::string& working_dir, const std::string& dir) {
  std::string d = sys.Resolve(AbsolutePath(working_dir, dir));
  if (d.size() > 1 && d.back() == '/') d.pop_back();
  return d;
}

// The record is written out in pieces of about this size.
constexpr size_t kRecordChunk = size_t{64} * 1024;

}  // namespace

bool MsgFileWriter::Holds(const std::string& dir) {
  if (dirs_.empty()) return false;
  const std::string d = ResolvedDir(sys_, working_dir_, dir);
  return std::any_of(dirs_.begin(), dirs_.end(), [&](const Dir& x) { return x.resolved == d; });
}

std::optional<std::string> MsgFileWriter::BeginArea(const std::string& dir) {
  dir_ = ResolvedDir(sys_, working_dir_, dir);
  const AreaNumbering numbering = ScanAreaNumbering(sys_, dir_);
  number_ = numbering.start;
  lower_case_ = numbering.lower_case;
  area_dir_.reset();
  area_failure_.reset();
  for (const auto& [failed, reason] : failed_dirs_) {
    if (failed == dir_) area_failure_ = reason;
  }
  if (area_failure_) return area_failure_;
  if (!sys_.Stat(dir_ + "/.").directory) return ErrorReason(ENOENT);
  if (!sys_.Writable(dir_ + "/.")) return ErrorReason(EACCES);
  if (numbering.full()) return FullReason();
  // A temporary is named only under a record on disk, and the recovery has
  // settled every record before the pass began: these were never named.
  for (const std::string& name : sys_.ListNames(dir_)) {
    if (KindOfDataFile(name) == DataFileKind::kExportTemp) sys_.Delete(dir_ + "/" + name);
  }
  return std::nullopt;
}

bool MsgFileWriter::Add(const OutFile& file) {
  if (area_failure_ || number_ >= kHighestMessageNumber) return false;
  if (!area_dir_) {
    dirs_.push_back({dir_, lower_case_, std::nullopt});
    area_dir_ = dirs_.size() - 1;
  }
  ++number_;
  ++added_;
  const size_t dir = *area_dir_;
  if (!dirs_[dir].left_out) {
    const std::string name = NameFor(dir, number_);
    int code = 0;
    if (WriteFile(name + kExportTempSuffix, file.image, code)) {
      const auto size = static_cast<int64_t>(file.image.size());
      files_.push_back({file.offset, size, file.entry, file.header_crc, file.text_crc,
                        Crc32(file.image.data(), file.image.size()), static_cast<uint16_t>(dir),
                        static_cast<uint16_t>(number_), static_cast<uint16_t>(number_)});
      return true;
    }
    LeaveOut(dir, sys_.Resolve(name), ErrorReason(code));
  }
  left_out_[*dirs_[dir].left_out].entries.push_back(file.entry);
  return true;
}

// Built by hand rather than formatted: a file's names are made several
// times over (written, recorded, renamed).
std::string MsgFileWriter::NameFor(size_t dir, uint32_t number) const {
  const Dir& d = dirs_[dir];
  char digits[16];
  const std::to_chars_result end = std::to_chars(digits, digits + sizeof digits, number);
  std::string name;
  name.reserve(d.resolved.size() + 32);
  name += d.resolved;
  name += '/';
  name.append(digits, end.ptr);
  name += d.lower_case ? ".msg" : ".MSG";
  return name;
}

std::string MsgFileWriter::TempOf(const BatchFile& f) const {
  return NameFor(f.dir, f.temp) + kExportTempSuffix;
}

std::string MsgFileWriter::FullReason() const {
  return Sprintf("message numbers end at %u", kHighestMessageNumber);
}

std::string MsgFileWriter::StopReason() const {
  return area_failure_ ? *area_failure_ : FullReason();
}

// A batch that failed before any file was named: nothing of it stays, not
// even its record, whose numbers another program may take before the next
// run (its recovery would take such a file for a torn one of ours).
void MsgFileWriter::Abandon(const FatalError& error) {
  DiscardUnnamed();
  throw error;
}

// The record goes first, durably (under its name too: a rename to it that
// reported failure may have happened): a temporary it no longer names is
// one never named, which a later batch removes, whereas a record left
// naming temporaries already removed would pass their files off as named
// and sent. Should the record not go, everything stays for the recovery.
void MsgFileWriter::DiscardUnnamed() {
  if (naming_) return;
  if (!record_.empty()) {
    sys_.Delete(InDataPath(datapath_, kIntentTemp, names_));
    if (!RemoveDurably(sys_, record_, datapath_)) return;
    record_.clear();
  }
  for (const BatchFile& f : files_) sys_.Delete(TempOf(f));
  ClearBatch();
}

// Under its temporary name, never unnamed: its rename is what tells the
// recovery, atomically, that the file was named, so that one named and
// since taken away by a tosser is told from one never named. Made new;
// one left over is removed, never opened (it might be a link) (4). Not
// flushed: the batch's one flush takes it to disk before it is named (1).
// False, with the system's reason in `code`, when it fails.
bool MsgFileWriter::WriteFile(const std::string& temp, std::string_view image, int& code) {
  StagedFile file(sys_, temp);
  const bool ok = file.Create(Leftover::kRemoveOnClash) && file.Write(image) && file.Finish(false);
  if (!ok) code = file.failure().code;
  return ok;
}

// Directory `dir` out of the batch, after its file `path` failed: the
// temporaries of its files written so far are removed (the failed one
// with them), and their messages go to its list of files left out.
void MsgFileWriter::LeaveOut(size_t dir, std::string path, std::string reason) {
  dirs_[dir].left_out = left_out_.size();
  LeftOut out{std::move(path), std::move(reason), {}};
  sys_.Delete(NameFor(dir, number_) + kExportTempSuffix);
  const auto gone = std::remove_if(files_.begin(), files_.end(), [&](const BatchFile& f) {
    if (f.dir != dir) return false;
    sys_.Delete(TempOf(f));
    out.entries.push_back(f.entry);
    return true;
  });
  files_.erase(gone, files_.end());
  left_out_.push_back(std::move(out));
}

// What the batch left out, handed over: its directories take no more files
// this run.
std::vector<LeftOut> MsgFileWriter::TakeLeftOut() {
  for (size_t d = 0; d < dirs_.size(); ++d) {
    if (!dirs_[d].left_out) continue;
    const std::string& reason = left_out_[*dirs_[d].left_out].reason;
    failed_dirs_.emplace_back(dirs_[d].resolved, reason);
    if (area_dir_ == d) area_failure_ = reason;
  }
  return std::move(left_out_);
}

void MsgFileWriter::ClearBatch() {
  files_.clear();
  dirs_.clear();
  left_out_.clear();
  added_ = 0;
  naming_ = false;
  area_dir_.reset();
}

// Every entry, written out as it is made into the record's temporary
// `record` (made new, (4)): a batch's record may run to megabytes. Not
// flushed: the batch's one flush takes it to disk with the files it names.
bool MsgFileWriter::WriteIntent(StagedFile& record) {
  if (!record.Create()) return false;
  std::string out;
  out.reserve(kRecordChunk + 512);
  AppendIntentHead(out, packet_);
  uint32_t written = 0;
  for (const BatchFile& f : files_) {
    AppendIntentEntry(out, EntryOf(f));
    if (out.size() < kRecordChunk) continue;
    if (!record.Write(out)) return false;
    written = Crc32(out.data(), out.size(), written);
    out.clear();
  }
  AppendIntentEnd(out, files_.size(), written);
  return record.Write(out) && record.Finish(false);
}

IntentEntry MsgFileWriter::EntryOf(const BatchFile& f) const {
  return {f.offset, f.header_crc, f.text_crc, f.size, f.crc, TempOf(f), NameOf(f)};
}

// The whole record, for a replace.
std::string MsgFileWriter::IntentBytes() const {
  IntentRecord record;
  record.packet = packet_;
  for (const BatchFile& f : files_) record.entries.push_back(EntryOf(f));
  return EncodeIntent(record);
}

std::vector<LeftOut> MsgFileWriter::WriteBatch(const std::string& datapath,
                                               const std::string& packet) {
  std::vector<LeftOut> left_out = TakeLeftOut();
  if (files_.empty()) {
    ClearBatch();
    return left_out;
  }
  packet_ = AbsolutePath(working_dir_, packet);
  datapath_ = datapath;
  record_ = InDataPath(datapath, kIntentFile, names_);
  StagedFile intent(sys_, InDataPath(datapath, kIntentTemp, names_));
  if (!WriteIntent(intent)) {
    intent.Abandon();
    Abandon(intent.Error());
  }
  if (!FlushBatch(datapath, intent.temp())) {
    Abandon(WriteFailure(sys_, dirs_[files_[0].dir].resolved));
  }
  // Every file written and on disk with the record (1): the record takes
  // its name, on disk before the first rename (5), and only ever whole.
  if (!intent.Replace(record_) || !intent.FlushDirectory(datapath)) Abandon(intent.Error());
  naming_ = true;
  NameFiles(datapath);
  FlushNames();
  // The current area's numbering goes on after what the batch named there.
  for (const BatchFile& f : files_) {
    if (area_dir_ && f.dir == *area_dir_) number_ = std::max<uint32_t>(number_, f.number);
  }
  return left_out;
}

// Record (under its temporary name `record`) and files on disk with their
// entries: one flush of the file systems, or each file and directory in
// turn where the platform cannot.
bool MsgFileWriter::FlushBatch(const std::string& datapath, const std::string& record) {
  std::vector<std::string> dirs{datapath};
  for (const Dir& d : dirs_) {
    if (!d.left_out) dirs.push_back(d.resolved);
  }
  const auto paths = [&] {
    std::vector<std::string> all{record};
    for (const BatchFile& f : files_) all.push_back(TempOf(f));
    return all;
  };
  return FlushFiles(sys_, dirs, paths, OpenMode::kReadNoFollow, true);
}

// The batch's names on disk: its one directory flushed, or one flush of
// the file systems for several, far cheaper than a flush of each (every
// one waits for its own journal commit); each in turn where the platform
// cannot.
void MsgFileWriter::FlushNames() {
  std::vector<std::string> dirs;
  for (const Dir& d : dirs_) {
    if (!d.left_out) dirs.push_back(d.resolved);
  }
  if (dirs.size() > 1) {
    const FlushResult result = sys_.SyncFileSystems(dirs);
    if (result == FlushResult::kOk) return;
    if (result == FlushResult::kFailed) throw WriteFailure(sys_, dirs[0]);
  }
  for (const std::string& d : dirs) {
    if (!sys_.SyncDir(d)) throw WriteFailure(sys_, d);
  }
}

// A number taken meanwhile (a tosser writing into the same area) is passed
// over, and numbering goes on after the one used.
void MsgFileWriter::NameFiles(const std::string& datapath) {
  for (size_t k = 0; k < files_.size();) {
    const std::string name = NameOf(files_[k]);
    const RenameResult r = NameWithoutReplacing(sys_, TempOf(files_[k]), name);  // (2)
    if (r == RenameResult::kError) throw WriteFailure(sys_, name);
    if (r == RenameResult::kExists) {
      Renumber(k, datapath);
      continue;
    }
    ++k;
  }
}

// Files of the area of entry `from`, from it on, get the next free numbers
// after the one taken; the record says so on disk before any of them is
// renamed. Their temporaries keep the names they were written under.
void MsgFileWriter::Renumber(size_t from, const std::string& datapath) {
  const size_t dir = files_[from].dir;
  uint32_t number = files_[from].number;
  for (size_t k = from; k < files_.size(); ++k) {
    if (files_[k].dir != dir) continue;
    do {
      if (number >= kHighestMessageNumber)
        throw zantor::AreaFull(dirs_[dir].resolved, static_cast<int>(kHighestMessageNumber));
      ++number;
    } while (sys_.Stat(NameFor(dir, number)).exists);
    files_[k].number = static_cast<uint16_t>(number);
  }
  StepFailure failure;
  ThrowIfFailed(ReplaceFile(sys_, record_, InDataPath(datapath, kIntentTemp, names_), IntentBytes(),
                            datapath, false, &failure),
                failure);
}

void MsgFileWriter::DropBatch(const std::string& datapath) {
  sys_.Delete(InDataPath(datapath, kIntentFile, names_));
  record_.clear();
  ClearBatch();
}

}  // namespace zantor
