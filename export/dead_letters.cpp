#include "export/dead_letters.h"

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/run_state.h"
#include "core/wwiv_lock.h"
#include "export/packet_index.h"
#include "formats/net_header.h"
#include "formats/text.h"

namespace zantor {

namespace {

std::string LastPart(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// "<datapath>/<name>", the name as the data path has it or will have it.
std::string DeadNetName(RunState& rs) {
  std::string path = InDataPath(rs.wwivpath, kDeadLettersFile, rs.data_case);
  const std::string found = rs.sys.Resolve(path);
  if (rs.sys.Stat(found).exists) return rs.wwivpath + "/" + LastPart(found);
  return path;
}

void Append(RunState& rs, const std::string& path, const std::string& bytes) {
  if (bytes.empty()) return;
  const bool fresh = !rs.sys.Stat(path).exists;
  std::unique_ptr<File> file = rs.sys.Open(path, OpenMode::kAppend);
  bool ok = file != nullptr;
  if (ok) {
    LockAsWwiv(*file, path, LockKind::kExclusive);
    ok = file->Write(bytes.data(), static_cast<int64_t>(bytes.size()));
    ok = ok && file->Sync();
    ok = file->Close() && ok;
  }
  if (ok && fresh) ok = rs.sys.SyncDir(rs.wwivpath);
  if (!ok) throw CantWrite(path);
}

void PrintCounts(RunState& rs, const std::string& path, int32_t kept, int32_t dropped) {
  rs.report.Note(Sprintf("%ld Messages kept in %s, %ld dropped\n", static_cast<long>(kept),
                         path.c_str(), static_cast<long>(dropped)));
}

// A post of an area the export walk passed over.
bool Unexported(const RunState& rs, std::string_view message) {
  const NetHeader h = DecodeNetHeader(reinterpret_cast<const uint8_t*>(message.data()));
  if (h.compression != 0) return false;
  if (h.main_type == kMainPost) {
    const auto& types = rs.unexported_types;
    return std::find(types.begin(), types.end(), h.minor_type) != types.end();
  }
  if (h.main_type != kMainPostName) return false;
  const std::string_view text =
      message.substr(kNetHeaderSize + static_cast<size_t>(NodeListBytes(h)));
  const size_t nul = text.find('\0');
  if (nul == std::string_view::npos) return false;
  const auto key = PacketIndex::NameKey(text.substr(0, nul));
  if (!key) return false;
  for (const std::string& name : rs.unexported_names) {
    if (PacketIndex::NameKey(name) == key) return true;
  }
  return false;
}

}  // namespace

void KeepUntaken(RunState& rs, PacketIndex& packet) {
  std::string copies;
  std::string message;
  std::vector<uint32_t> kept;
  int32_t dropped = 0;
  for (uint32_t i = 0; i < packet.size(); ++i) {
    // A message the file does not hold whole cannot be framed in another;
    // one that will not read now must not go with the packet unread.
    if (packet.Taken(i)) continue;
    const PacketIndex::Whole whole = packet.ReadWhole(i, message);
    if (whole == PacketIndex::Whole::kReadFailed) throw ErrorReading(packet.path());
    if (whole == PacketIndex::Whole::kNotWhole) continue;
    if (Unexported(rs, message)) {
      ++dropped;
    } else {
      copies += message;
      kept.push_back(i);
    }
  }
  if (kept.empty() && dropped == 0) return;
  const std::string path = DeadNetName(rs);
  Append(rs, path, copies);
  // Marked once kept, so a packet that outlives the run is not kept twice.
  for (uint32_t i : kept) {
    if (!packet.Mark(i)) {
      throw CantMarkMessage(packet.path());
    }
  }
  PrintCounts(rs, path, static_cast<int32_t>(kept.size()), dropped);
}

void KeepUnconvertible(RunState& rs, PacketIndex& packet, uint32_t i) {
  std::string message;
  if (packet.ReadWhole(i, message) != PacketIndex::Whole::kRead) return;
  const std::string path = DeadNetName(rs);
  Append(rs, path, message);
  PrintCounts(rs, path, 1, 0);
}

}  // namespace zantor
