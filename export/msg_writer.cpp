// Writing new stored messages: built whole, written once, then linked to the
// next free number.
#include "export/msg_writer.h"

#include <algorithm>
#include <cerrno>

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
#include "platform/platform.h"

namespace zantor {

namespace {

// The single temporary name of earlier versions; one left over is removed.
constexpr const char* kOldTempName = "ZANTOR.EX$";

// What the gateway calls itself in the PID and tear lines.
constexpr const char* kGatewayName = "Zantor 1.00";
// FTS-0004: an origin line has at most 79 characters.
constexpr size_t kOriginMax = 79;

// The WWIV system a message came from: "<network>: <name> [<phone>] - Node
// <n>" as the node list has it (the network name and its ": " only when
// NETWORK: gives one); "Node <n>" for a node not listed.
std::string SendingSystem(const RunState& rs, int16_t from_system) {
  std::string text = rs.network_name.empty() ? "" : rs.network_name + ": ";
  const int i = FindNode(rs.nodes, from_system);
  if (i < 0) return text + Sprintf("Node %d", from_system);
  const NodeEntry& node = rs.nodes[static_cast<size_t>(i)];
  return text +
         Sprintf("%s [%s] - Node %d", node.node_name.c_str(), node.phone.c_str(), from_system);
}

// Mail names the WWIV system it came from in its first line; mail to a
// UUCP gateway carries none, nor does mail from a node not listed.
void AppendMailOrigin(const RunState& rs, int16_t from_system, const MsgHeader& msg,
                      std::string& image) {
  if (msg.toUserName.compare(0, 4, "UUCP") == 0) return;
  if (FindNode(rs.nodes, from_system) < 0) return;
  image += SendingSystem(rs, from_system) + "\r\n\r\n";
}

// Echomail ends with a tear line and an origin line (FTS-0004): the
// sending WWIV system, cut to fit, and the gateway's address, where
// tossers and readers look for where the message entered FidoNet. The
// closing CR LF of the file ends the origin line.
void AppendTearAndOrigin(const RunState& rs, int16_t from_system, std::string& image,
                         size_t body_start) {
  if (image.size() > body_start && image.back() != '\r') image += '\r';
  image += Sprintf("--- %s\r", kGatewayName);
  const std::string address = Sprintf("(%d:%d/%d)", rs.fido_zone, rs.fido_net, rs.fido_node);
  const std::string head = " * Origin: ";
  std::string system = SendingSystem(rs, from_system);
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
  if (to.point != 0) image += ToptLine(to.point);
  if (to.zone != rs.fido_zone) {
    image += IntlLine(to.zone, to.net, to.node, rs.fido_zone, rs.fido_net, rs.fido_node);
  }
  image += MsgidLine(rs.fido_zone, rs.fido_net, rs.fido_node, serial);
  image += PidLine(kGatewayName);
  image += ChrsLine(*area.wwiv_charset);
  image += TzutcLine(TzutcText(rs.sys, header.date_sent));
  image += WwivgateLongLine(rs.local_node, rs.network_name, header.from_system, header.from_user);
  const bool mail = MailArea(area);
  if (mail) AppendMailOrigin(rs, header.from_system, m.stored, image);
  const size_t body_start = image.size();
  image.append(reinterpret_cast<const char*>(m.body.data()), m.body.size());
  if (!mail) AppendTearAndOrigin(rs, header.from_system, image, body_start);
  image.append("\r\n\0", 3);
}

namespace {

// Resolved, without a "/" at the end.
std::string ResolvedDir(Platform& sys, const std::string& dir) {
  std::string d = sys.Resolve(dir);
  if (d.size() > 1 && d.back() == '/') d.pop_back();
  return d;
}

}  // namespace

bool MsgFileWriter::Holds(const std::string& dir) {
  if (dirs_.empty()) return false;
  const std::string d = ResolvedDir(sys_, dir);
  return std::any_of(dirs_.begin(), dirs_.end(), [&](const Dir& x) { return x.resolved == d; });
}

std::optional<std::string> MsgFileWriter::BeginArea(const std::string& dir) {
  dir_ = ResolvedDir(sys_, dir);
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
  sys_.Delete(dir_ + "/" + kOldTempName);
  return std::nullopt;
}

bool MsgFileWriter::Add(OutFile file) {
  if (area_failure_ || number_ >= kHighestMessageNumber) return false;
  if (!area_dir_) {
    dirs_.push_back({dir_, lower_case_});
    area_dir_ = dirs_.size() - 1;
  }
  ++number_;
  slots_.push_back({*area_dir_, number_});
  bytes_ += file.image.size();
  files_.push_back(std::move(file));
  return true;
}

std::string MsgFileWriter::NameFor(size_t dir, uint32_t number) const {
  const Dir& d = dirs_[dir];
  return Sprintf(d.lower_case ? "%s/%u.msg" : "%s/%u.MSG", d.resolved.c_str(), number);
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
  for (const IntentEntry& e : intent_.entries) sys_.Delete(e.temp);
  sys_.Delete(record_);
  throw error;
}

// Under its temporary name, never unnamed: its rename is what tells the
// recovery, atomically, that the file was named, so that one named and
// since taken away by a tosser is told from one never named. Made new;
// one left over is removed first, never opened (it might be a link).
// False, with the system's reason in `code`, when it fails.
bool MsgFileWriter::WriteFile(size_t k, int& code) {
  const IntentEntry& e = intent_.entries[k];
  const std::string& image = files_[k].image;
  std::unique_ptr<File> file = sys_.Open(e.temp, OpenMode::kCreateNew);
  if (!file) {
    code = sys_.LastError();
    if (!sys_.Delete(e.temp)) return false;
    file = sys_.Open(e.temp, OpenMode::kCreateNew);
  }
  const bool ok = file && file->Write(image.data(), e.size) && file->Close();
  if (!ok) code = sys_.LastError();
  return ok;
}

// Every file of the batch under its temporary name, but those of a
// directory one of whose files failed: what is left out, by directory.
std::vector<LeftOut> MsgFileWriter::WriteFiles() {
  std::vector<LeftOut> left_out;
  std::vector<std::optional<size_t>> failed(dirs_.size());
  for (size_t k = 0; k < files_.size(); ++k) {
    const size_t dir = slots_[k].dir;
    int code = 0;
    if (!failed[dir] && !WriteFile(k, code)) {
      const std::string reason = ErrorReason(code);
      failed[dir] = left_out.size();
      left_out.push_back({sys_.Resolve(intent_.entries[k].name), reason, {}});
    }
    if (failed[dir]) left_out[*failed[dir]].entries.push_back(files_[k].entry);
  }
  if (left_out.empty()) return left_out;
  std::vector<bool> dropped(dirs_.size(), false);
  for (size_t d = 0; d < dirs_.size(); ++d) {
    if (!failed[d]) continue;
    dropped[d] = true;
    failed_dirs_.emplace_back(dirs_[d].resolved, left_out[*failed[d]].reason);
    if (area_dir_ == d) area_failure_ = left_out[*failed[d]].reason;
  }
  DropFilesOf(dropped);
  return left_out;
}

// The files of the directories `failed` out of the batch, their temporaries
// removed, and the directories out of its list.
void MsgFileWriter::DropFilesOf(const std::vector<bool>& failed) {
  std::vector<size_t> renumbered(dirs_.size());
  std::vector<Dir> dirs;
  for (size_t d = 0; d < dirs_.size(); ++d) {
    renumbered[d] = dirs.size();
    if (!failed[d]) dirs.push_back(std::move(dirs_[d]));
  }
  size_t kept = 0;
  for (size_t k = 0; k < files_.size(); ++k) {
    const size_t dir = slots_[k].dir;
    if (failed[dir]) {
      sys_.Delete(intent_.entries[k].temp);
      continue;
    }
    if (kept != k) {
      files_[kept] = std::move(files_[k]);
      intent_.entries[kept] = std::move(intent_.entries[k]);
    }
    slots_[kept] = {renumbered[dir], slots_[k].number};
    ++kept;
  }
  files_.resize(kept);
  intent_.entries.resize(kept);
  slots_.resize(kept);
  dirs_ = std::move(dirs);
  bytes_ = 0;
  for (const OutFile& f : files_) bytes_ += f.image.size();
  if (area_dir_ && failed[*area_dir_]) {
    area_dir_.reset();
  } else if (area_dir_) {
    area_dir_ = renumbered[*area_dir_];
  }
}

// Nothing is flushed or named yet, so the record, written again without
// what was left out (whose temporaries are gone already), never claims a
// file that is not there; it replaces the first one whole, by a rename, so
// a stop in between leaves one or the other. With nothing left it goes.
void MsgFileWriter::LeaveOut(const std::vector<LeftOut>& left_out, const std::string& datapath) {
  if (left_out.empty()) return;
  if (files_.empty()) {
    sys_.Delete(record_);
    return;
  }
  StepFailure failure;
  if (!ReplaceFile(sys_, record_, InDataPath(datapath, kIntentTemp, names_), EncodeIntent(intent_),
                   datapath, false, &failure)) {
    Abandon(failure.Error());
  }
}

// Written in place, not flushed: the batch's one flush takes it to disk
// with the files it names.
bool MsgFileWriter::WriteIntent(const std::string& path) {
  const std::string bytes = EncodeIntent(intent_);
  std::unique_ptr<File> file = sys_.Open(path, OpenMode::kTruncate);
  if (!file) return false;
  if (!file->Write(bytes.data(), static_cast<int64_t>(bytes.size()))) return false;
  return file->Close();
}

std::vector<LeftOut> MsgFileWriter::WriteBatch(const std::string& datapath,
                                               const std::string& packet) {
  if (files_.empty()) return {};
  intent_.packet = packet;
  intent_.entries.clear();
  for (size_t k = 0; k < files_.size(); ++k) {
    IntentEntry e;
    e.offset = files_[k].offset;
    e.header_crc = files_[k].header_crc;
    e.size = static_cast<int64_t>(files_[k].image.size());
    e.crc = Crc32(files_[k].image.data(), files_[k].image.size());
    e.name = NameFor(slots_[k].dir, slots_[k].number);
    e.temp = e.name + kExportTempSuffix;
    intent_.entries.push_back(std::move(e));
  }
  record_ = InDataPath(datapath, kIntentFile, names_);
  if (!WriteIntent(record_)) throw WriteFailure(sys_, record_);
  std::vector<LeftOut> left_out = WriteFiles();
  LeaveOut(left_out, datapath);
  if (files_.empty()) return left_out;
  if (!FlushBatch(datapath)) Abandon(WriteFailure(sys_, dirs_[0].resolved));
  // Every file written and on disk: the record says renaming begins, on
  // disk before the first rename.
  intent_.naming = true;
  StepFailure failure;
  if (!AppendDurably(sys_, record_, kIntentNaming, datapath, &failure)) Abandon(failure.Error());
  NameFiles(datapath);
  FlushNames();
  // The current area's numbering goes on after what the batch named there.
  for (const Slot& slot : slots_) {
    if (area_dir_ && slot.dir == *area_dir_) number_ = std::max(number_, slot.number);
  }
  return left_out;
}

// Record and files on disk with their entries: one flush of the file
// systems, or each file and directory in turn where the platform cannot.
bool MsgFileWriter::FlushBatch(const std::string& datapath) {
  std::vector<std::string> dirs{datapath};
  for (const Dir& d : dirs_) dirs.push_back(d.resolved);
  const FlushResult result = sys_.SyncFileSystems(dirs);
  if (result != FlushResult::kUnsupported) return result == FlushResult::kOk;
  std::vector<std::string> paths{InDataPath(datapath, kIntentFile, names_)};
  for (const IntentEntry& e : intent_.entries) paths.push_back(e.temp);
  for (const std::string& path : paths) {
    std::unique_ptr<File> file = sys_.Open(path, OpenMode::kRead);
    bool ok = file && file->Sync();
    ok = file && file->Close() && ok;
    if (!ok) return false;
  }
  return std::all_of(dirs.begin(), dirs.end(),
                     [this](const std::string& d) { return sys_.SyncDir(d); });
}

// The batch's names on disk: its one directory flushed, or one flush of
// the file systems for several, far cheaper than a flush of each (every
// one waits for its own journal commit); each in turn where the platform
// cannot.
void MsgFileWriter::FlushNames() {
  if (dirs_.size() > 1) {
    std::vector<std::string> dirs;
    for (const Dir& d : dirs_) dirs.push_back(d.resolved);
    const FlushResult result = sys_.SyncFileSystems(dirs);
    if (result == FlushResult::kOk) return;
    if (result == FlushResult::kFailed) throw WriteFailure(sys_, dirs_[0].resolved);
  }
  for (const Dir& d : dirs_) {
    if (!sys_.SyncDir(d.resolved)) throw WriteFailure(sys_, d.resolved);
  }
}

// A number taken meanwhile (a tosser writing into the same area) is passed
// over, and numbering goes on after the one used.
void MsgFileWriter::NameFiles(const std::string& datapath) {
  for (size_t k = 0; k < intent_.entries.size();) {
    const IntentEntry& e = intent_.entries[k];
    const RenameResult r = sys_.RenameNoReplace(e.temp, e.name);
    if (r == RenameResult::kError) throw WriteFailure(sys_, e.name);
    if (r == RenameResult::kExists) {
      Renumber(k, datapath);
      continue;
    }
    ++k;
  }
}

// Files of the area of entry `from`, from it on, get the next free numbers
// after the one taken; the record says so on disk before any of them is
// renamed.
void MsgFileWriter::Renumber(size_t from, const std::string& datapath) {
  const size_t dir = slots_[from].dir;
  uint32_t number = slots_[from].number;
  for (size_t k = from; k < slots_.size(); ++k) {
    if (slots_[k].dir != dir) continue;
    do {
      if (number >= kHighestMessageNumber)
        throw zantor::AreaFull(dirs_[dir].resolved, static_cast<int>(kHighestMessageNumber));
      ++number;
    } while (sys_.Stat(NameFor(dir, number)).exists);
    slots_[k].number = number;
    intent_.entries[k].name = NameFor(dir, number);
  }
  StepFailure failure;
  ThrowIfFailed(ReplaceFile(sys_, record_, InDataPath(datapath, kIntentTemp, names_),
                            EncodeIntent(intent_), datapath, false, &failure),
                failure);
}

void MsgFileWriter::DropBatch(const std::string& datapath) {
  sys_.Delete(InDataPath(datapath, kIntentFile, names_));
  files_.clear();
  slots_.clear();
  dirs_.clear();
  bytes_ = 0;
  area_dir_.reset();
}

}  // namespace zantor
