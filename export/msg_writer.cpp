// Writing new stored messages: built whole, written once, then linked to the
// next free number.
#include "export/msg_writer.h"

#include <algorithm>

#include "core/error.h"
#include "core/run_state.h"
#include "export/nodes.h"
#include "formats/control_lines.h"
#include "formats/msg_header.h"
#include "formats/numbering.h"
#include "formats/text.h"
#include "platform/platform.h"

namespace zantor {

namespace {

constexpr const char* kTempName = "ZANTOR.EX$";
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
  temp_ = dir_ + "/" + kTempName;
  const AreaNumbering numbering = ScanAreaNumbering(sys_, dir_);
  number_ = numbering.start;
  lower_case_ = numbering.lower_case;
  sys_.Delete(temp_);
  const auto seen = [this](const WrittenDir& w) { return w.resolved == dir_; };
  if (std::none_of(written_dirs_.begin(), written_dirs_.end(), seen)) {
    written_dirs_.push_back({dir_, path_});
  }
}

std::string MsgFileWriter::NameFor(int16_t number) const {
  return Sprintf(lower_case_ ? "%s/%d.msg" : "%s/%d.MSG", dir_.c_str(), number);
}

// The name as the console has always shown it, from the configured Path.
std::string MsgFileWriter::ShownName(int16_t number) const {
  return Sprintf(lower_case_ ? "%s\\%d.msg" : "%s\\%d.MSG", path_.c_str(), number);
}

void MsgFileWriter::CantWrite(int16_t number) {
  sys_.Delete(temp_);
  throw zantor::CantWrite(ShownName(number));
}

void MsgFileWriter::AreaFull() {
  sys_.Delete(temp_);
  throw zantor::AreaFull(path_, kHighestNumber);
}

void MsgFileWriter::Write(const std::string& image) {
  if (number_ >= kHighestNumber) AreaFull();
  int16_t number = static_cast<int16_t>(number_ + 1);
  // Made new, as a rename took the last one away; one left over is removed
  // first, never opened (it might be a link).
  std::unique_ptr<File> file = sys_.Open(temp_, OpenMode::kCreateNew);
  if (!file && sys_.Delete(temp_)) file = sys_.Open(temp_, OpenMode::kCreateNew);
  if (!file) CantWrite(number);
  bool ok = file->Write(image.data(), static_cast<int64_t>(image.size()));
  ok = file->Close() && ok;
  if (!ok) CantWrite(number);
  // A number taken meanwhile (a tosser writing into the same area) is passed
  // over, and numbering goes on after the one used.
  for (;;) {
    const RenameResult r = sys_.RenameNoReplace(temp_, NameFor(number));
    if (r == RenameResult::kOk) break;
    if (r == RenameResult::kError) CantWrite(number);
    if (number == kHighestNumber) AreaFull();
    number = static_cast<int16_t>(number + 1);
  }
  number_ = number;
}

std::string MsgFileWriter::SyncDirs() {
  for (const WrittenDir& dir : written_dirs_) {
    if (!sys_.SyncDir(dir.resolved)) return dir.shown;
  }
  return "";
}

}  // namespace zantor
