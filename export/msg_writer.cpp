// Writing new stored messages: built whole, written once, then linked to the
// next free number.
#include "export/msg_writer.h"

#include <algorithm>

#include "core/error.h"
#include "core/run_state.h"
#include "export/nodes.h"
#include "formats/checksum.h"
#include "formats/control_lines.h"
#include "formats/msg_header.h"
#include "formats/numbering.h"
#include "formats/text.h"
#include "platform/platform.h"

namespace zantor {

namespace {

// The single temporary name of earlier versions; one left over is removed.
constexpr const char* kOldTempName = "ZANTOR.EX$";
// Message numbers are signed 16-bit: past 32767 an area is full, never
// wrapped into negative file names.
constexpr int16_t kHighestNumber = 32767;

// The origin line names the WWIV system the message came from; mail to a
// UUCP gateway carries none, nor does a message from a node not listed.
void AppendOrigin(RunState& rs, const MsgHeader& msg, std::string& image) {
  if (msg.toUserName.compare(0, 4, "UUCP") == 0) return;
  const int i = FindNode(rs.nodes, rs.header.from_system);
  if (i < 0) return;
  const NodeEntry& node = rs.nodes[static_cast<size_t>(i)];
  if (!rs.NetString.empty()) image += Sprintf("%s: ", rs.NetString.c_str());
  image += Sprintf("%s [%s] - Node %d%c%c%c%c", node.node_name.c_str(), node.phone.c_str(),
                   rs.header.from_system, 13, 10, 13, 10);
}

}  // namespace

void BuildMsgFile(RunState& rs, const MsgHeader& msg, int32_t n, std::string& image) {
  image.resize(kMsgHeaderSize);
  EncodeMsgHeader(msg, reinterpret_cast<uint8_t*>(image.data()));
  if (rs.Point != 0) image += ToptLine(rs.Point);
  if (rs.Zone != rs.FidoZone) {
    image += IntlLine(rs.Zone, rs.FNet, rs.FNode, rs.FidoZone, rs.FidoNet, rs.FidoNode);
  }
  image += WwivgateLongLine(rs.LocalNode, rs.NetString, rs.header.from_system, rs.header.from_user);
  AppendOrigin(rs, msg, image);
  image.append(reinterpret_cast<const char*>(rs.MBuf.data()), static_cast<size_t>(n));
  image.append("\r\n\0", 3);
}

void MsgFileWriter::BeginArea(const std::string& dir) {
  path_ = dir;
  dir_ = sys_.Resolve(dir);
  if (dir_.size() > 1 && dir_.back() == '/') dir_.pop_back();
  const AreaNumbering numbering = ScanAreaNumbering(sys_, dir_);
  number_ = numbering.start;
  lower_case_ = numbering.lower_case;
  sys_.Delete(dir_ + "/" + kOldTempName);
}

std::string MsgFileWriter::NameFor(int number) const {
  return Sprintf(lower_case_ ? "%s/%d.msg" : "%s/%d.MSG", dir_.c_str(), number);
}

// The name as the console has always shown it, from the configured Path.
std::string MsgFileWriter::ShownName(const std::string& name) const {
  return path_ + "\\" + name.substr(name.rfind('/') + 1);
}

void MsgFileWriter::AreaFull() {
  throw zantor::AreaFull(path_, kHighestNumber);
}

// A batch that failed before any file was named: nothing of it stays.
void MsgFileWriter::Abandon(const std::string& shown) {
  for (size_t k = 0; k < written_; ++k) {
    if (!unnamed_[k]) sys_.Delete(intent_.entries[k].temp);
  }
  unnamed_.clear();
  written_ = 0;
  throw zantor::CantWrite(shown);
}

// Unnamed where the platform can, so naming it is a link and no temporary
// name is made and renamed; else under its temporary name. An unnamed file
// stays open until it is named.
void MsgFileWriter::WriteFile(size_t k, const std::string& image) {
  const IntentEntry& e = intent_.entries[k];
  const int64_t size = static_cast<int64_t>(image.size());
  unnamed_[k] = sys_.CreateUnnamed(dir_);
  if (unnamed_[k]) {
    ++written_;
    if (!unnamed_[k]->Write(image.data(), size)) Abandon(ShownName(e.name));
    return;
  }
  // Made new; one left over is removed first, never opened (it might be
  // a link).
  std::unique_ptr<File> file = sys_.Open(e.temp, OpenMode::kCreateNew);
  if (!file && sys_.Delete(e.temp)) file = sys_.Open(e.temp, OpenMode::kCreateNew);
  if (!file) Abandon(ShownName(e.name));
  ++written_;
  bool ok = file->Write(image.data(), size);
  ok = file->Close() && ok;
  if (!ok) Abandon(ShownName(e.name));
}

bool MsgFileWriter::WriteIntent(const std::string& path, bool flush) {
  const std::string bytes = EncodeIntent(intent_);
  std::unique_ptr<File> file = sys_.Open(path, OpenMode::kTruncate);
  if (!file) return false;
  bool ok = file->Write(bytes.data(), static_cast<int64_t>(bytes.size()));
  ok = ok && (!flush || file->Sync());
  return file->Close() && ok;
}

size_t MsgFileWriter::WriteBatch(std::vector<OutFile>& files, const std::string& datapath,
                                 const std::string& packet) {
  if (files.empty()) return 0;
  const size_t room = static_cast<size_t>(kHighestNumber - std::min(number_, +kHighestNumber));
  const size_t count = std::min(files.size(), room);
  if (count == 0) AreaFull();
  intent_.packet = packet;
  intent_.entries.clear();
  numbers_.clear();
  for (size_t k = 0; k < count; ++k) {
    IntentEntry e;
    e.offset = files[k].offset;
    e.header_crc = files[k].header_crc;
    e.size = static_cast<int64_t>(files[k].image.size());
    e.crc = Crc32(files[k].image.data(), files[k].image.size());
    numbers_.push_back(number_ + 1 + static_cast<int>(k));
    e.name = NameFor(numbers_.back());
    e.temp = e.name + kExportTempSuffix;
    intent_.entries.push_back(std::move(e));
  }
  const std::string record = datapath + "/" + kIntentName;
  written_ = 0;
  if (!WriteIntent(record, false)) throw zantor::CantWrite(record);
  unnamed_.clear();
  unnamed_.resize(count);
  for (size_t k = 0; k < count; ++k) WriteFile(k, files[k].image);
  if (!FlushBatch(datapath)) Abandon(path_);
  NameFiles(datapath);
  if (!sys_.SyncDir(dir_)) throw zantor::CantWrite(path_);
  return count;
}

// Record and files on disk with their entries: one flush of the file
// systems, or each file and directory in turn where the platform cannot.
bool MsgFileWriter::FlushBatch(const std::string& datapath) {
  const FlushResult result = sys_.SyncFileSystems({dir_, datapath});
  if (result != FlushResult::kUnsupported) return result == FlushResult::kOk;
  std::vector<std::string> paths{datapath + "/" + kIntentName};
  for (size_t k = 0; k < intent_.entries.size(); ++k) {
    if (!unnamed_[k]) {
      paths.push_back(intent_.entries[k].temp);
    } else if (!unnamed_[k]->Sync()) {
      return false;
    }
  }
  for (const std::string& path : paths) {
    std::unique_ptr<File> file = sys_.Open(path, OpenMode::kRead);
    bool ok = file && file->Sync();
    ok = file && file->Close() && ok;
    if (!ok) return false;
  }
  return sys_.SyncDir(dir_) && sys_.SyncDir(datapath);
}

// A number taken meanwhile (a tosser writing into the same area) is passed
// over, and numbering goes on after the one used.
void MsgFileWriter::NameFiles(const std::string& datapath) {
  for (size_t k = 0; k < intent_.entries.size();) {
    const IntentEntry& e = intent_.entries[k];
    const RenameResult r =
        unnamed_[k] ? sys_.LinkUnnamed(*unnamed_[k], e.name) : sys_.RenameNoReplace(e.temp, e.name);
    if (r == RenameResult::kError) throw zantor::CantWrite(ShownName(e.name));
    if (r == RenameResult::kExists) {
      Renumber(k, datapath);
      continue;
    }
    // Named and on disk already: its descriptor is done with.
    if (unnamed_[k]) unnamed_[k].reset();
    ++k;
  }
  unnamed_.clear();
  number_ = numbers_.back();
}

// Entries from `from` on get the next free numbers after the one taken; the
// record says so on disk before any of them is renamed.
void MsgFileWriter::Renumber(size_t from, const std::string& datapath) {
  int number = numbers_[from];
  for (size_t k = from; k < intent_.entries.size(); ++k) {
    do {
      if (number >= kHighestNumber) AreaFull();
      ++number;
    } while (sys_.Stat(NameFor(number)).exists);
    numbers_[k] = number;
    intent_.entries[k].name = NameFor(number);
  }
  const std::string temp = datapath + "/" + kIntentTemp;
  const std::string record = datapath + "/" + kIntentName;
  sys_.Delete(temp);
  if (!WriteIntent(temp, true) || !sys_.Rename(temp, record) || !sys_.SyncDir(datapath)) {
    throw zantor::CantWrite(record);
  }
}

void MsgFileWriter::DropIntent(const std::string& datapath) {
  sys_.Delete(datapath + "/" + kIntentName);
}

}  // namespace zantor
