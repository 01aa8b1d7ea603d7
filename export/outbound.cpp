/*
 * Works out where an uplink's flow file, packets and busy file go, and adds lines to the flow file
 * without listing one twice. The append reads the whole file first, repairs an unended last line,
 * then writes what is missing in one piece and syncs it. The busy file has to be taken before that
 * append, since nothing here takes it on the caller's behalf.
 */
#include "export/outbound.h"

#include <algorithm>

#include "formats/flow_file.h"
#include "platform/read_file.h"

namespace zantor {

namespace {

std::string WithoutExtension(const std::string& path) {
  return path.substr(0, path.rfind('.'));
}

// The flow file's lines, each without its end.
std::vector<std::string_view> Lines(std::string_view bytes) {
  std::vector<std::string_view> lines;
  while (!bytes.empty()) {
    const size_t lf = bytes.find('\n');
    std::string_view line = bytes.substr(0, lf);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    // An unended last line still counts; a final newline adds no empty line after it.
    if (lf == std::string_view::npos) break;
    bytes.remove_prefix(lf + 1);
  }
  return lines;
}

bool SentMark(char c) {
  return c == '~' || c == '!';
}

// Where the unended last line begins, when the gateway's own append left
// it: a prefix of one of `lines` (all of one, its end missing, too).
std::optional<size_t> TornTail(std::string_view bytes, const std::vector<std::string>& lines) {
  if (bytes.empty() || bytes.back() == '\n') return std::nullopt;
  const size_t lf = bytes.rfind('\n');
  const size_t start = lf == std::string_view::npos ? 0 : lf + 1;
  const std::string_view tail = bytes.substr(start);
  for (const std::string& line : lines) {
    if (tail.size() <= line.size() && line.compare(0, tail.size(), tail) == 0) return start;
  }
  return std::nullopt;
}

}  // namespace

UplinkOutbound OutboundOf(const std::string& outbound, const FidoAddress& uplink, int own_zone) {
  UplinkOutbound out;
  const std::string zone_dir = BsoZoneOutbound(outbound, uplink.zone, own_zone);
  out.flow_file = zone_dir + "/" + BsoFileName(uplink, "flo");
  // Taken from the finished path, not zone_dir, because a point's file name brings a folder of its
  // own.
  out.dir = out.flow_file.substr(0, out.flow_file.rfind('/'));
  out.busy_file = WithoutExtension(out.flow_file) + ".bsy";
  return out;
}

bool FlowFileLists(std::string_view bytes, std::string_view line) {
  if (line.empty()) return false;
  const std::vector<std::string_view> lines = Lines(bytes);
  return std::any_of(lines.begin(), lines.end(), [&](std::string_view l) {
    if (l.size() != line.size()) return false;
    if (l == line) return true;
    // The mark replaces the first byte, so lengths stay equal: "~/a.pkt" matches "^/a.pkt".
    return SentMark(l[0]) && l.substr(1) == line.substr(1);
  });
}

bool AppendFlowLines(Platform& sys, const std::string& flow_file,
                     const std::vector<std::string>& lines, int& added) {
  added = 0;
  // Asked before the open, which may create the file.
  const bool fresh = !sys.Stat(flow_file).exists;
  std::unique_ptr<File> file = sys.Open(flow_file, OpenMode::kAppend);
  if (!file) return false;
  std::string bytes;
  if (!file->Seek(0) || !ReadFile(*file, bytes)) return false;
  std::string out;
  // With "abcd" to add and "x\nab" in the file, the tail starts at 2: the file is cut to "x\n",
  // then "abcd\n" follows.
  if (const std::optional<size_t> torn = TornTail(bytes, lines)) {
    if (!file->Truncate(static_cast<int64_t>(*torn))) return false;
    bytes.resize(*torn);
  } else if (!bytes.empty() && bytes.back() != '\n') {
    out += '\n';
  }
  for (const std::string& line : lines) {
    // Looking in `out` as well keeps a line given twice from being written twice.
    if (FlowFileLists(bytes, line) || FlowFileLists(out, line)) continue;
    out += line;
    out += '\n';
    ++added;
  }
  bool ok = out.empty() || file->Write(out.data(), static_cast<int64_t>(out.size()));
  // Runs even with nothing to write, so a cut tail is flushed too.
  ok = ok && file->Sync();
  // Close comes first in the expression so that it runs after a failed step as well.
  ok = file->Close() && ok;
  if (ok && fresh) ok = sys.SyncDir(flow_file.substr(0, flow_file.rfind('/')));
  return ok;
}

std::unique_ptr<TosserLock> TakeBusyFile(Platform& sys, const UplinkOutbound& out,
                                         const std::string& datapath, int64_t wait_seconds,
                                         Report* report) {
  return TosserLock::TryTake(sys, out.busy_file, datapath, wait_seconds, report, "mailer");
}

}  // namespace zantor
