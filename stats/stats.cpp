// Traffic statistics. ZANTOR.DAT is never rewritten in place: a new image is
// written whole under ZANTOR.DA$, synced, and renamed over the old file, so a
// crash or a full disk leaves either the old statistics or the new ones. The
// counters of a report are cleared only once the report has been appended
// to P1.NET whole; until then it stays due.
#include "stats/stats.h"

#include <memory>
#include <new>
#include <vector>

#include "core/date_sent.h"
#include "core/error.h"
#include "core/run_state.h"
#include "formats/date_text.h"
#include "formats/net_header.h"
#include "formats/text.h"
#include "platform/byte_reader.h"
#include "platform/read_file.h"

namespace zantor {

namespace {

// The report and the packet it joins, before they take the name P1.NET.
constexpr const char* kReportTemp = "ZANTOR.RP$";
constexpr int32_t kWeek = 604800;
constexpr int32_t kDay = 86400;

std::string DataFile(const std::string& datapath, const char* name) {
  return Sprintf("%s/%s", datapath.c_str(), name);
}

// The 32-bit counters wrap, as the file's fields do.
int32_t Add32(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// Seven days since the period began, or on a Sunday more than one day. A
// clock that is behind the period's start gives a negative difference: never
// due.
bool ReportDue(Platform& sys, int64_t now, int32_t ltime) {
  const int32_t diff = static_cast<int32_t>(static_cast<uint32_t>(static_cast<int32_t>(now)) -
                                            static_cast<uint32_t>(ltime));
  if (diff >= kWeek) return true;
  return sys.LocalTime(now).weekday == 0 && diff > kDay;
}

void StartPeriod(RunState& rs, int64_t now) {
  rs.Ltime = static_cast<int32_t>(now);
  rs.Ldata.clear();
}

// Reads Ltime and the whole entries; false when the file holds less than a
// complete Ltime. A trailing part shorter than an entry is dropped.
bool ReadStatsFile(RunState& rs, File& file, const std::string& path) {
  ByteReader reader(file);
  uint8_t buf[kAreaStatsSize];
  if (reader.Read(buf, kStatsHeadSize) != kStatsHeadSize) {
    if (reader.Error()) throw CantRead(path);
    return false;
  }
  rs.Ltime = DecodeStatsHead(buf);
  rs.Ldata.clear();
  while (reader.Read(buf, kAreaStatsSize) == kAreaStatsSize) {
    rs.Ldata.push_back(DecodeAreaStats(buf));
  }
  if (reader.Error()) throw CantRead(path);
  return true;
}

// Writes `image` as the new ZANTOR.DAT: whole under ZANTOR.DA$, synced,
// given the old file's permission bits, renamed over it, and the directory
// synced so the rename holds.
void ReplaceStatsFile(RunState& rs, const std::string& datapath, const std::string& image) {
  const std::string temp = DataFile(datapath, "ZANTOR.DA$");
  const std::string path = DataFile(datapath, "ZANTOR.DAT");
  std::unique_ptr<File> file = rs.sys.Open(temp, OpenMode::kTruncate);
  if (!file) throw CantCreate(temp);
  bool written = file->Write(image.data(), static_cast<int64_t>(image.size()));
  written = written && file->Sync();
  written = file->Close() && written;
  file.reset();
  if (!written) {
    rs.sys.Delete(temp);
    throw CantWrite(temp);
  }
  // The new file keeps the permission bits the sysop gave the old one.
  const FileInfo old = rs.sys.Stat(path);
  if (old.regular && !rs.sys.SetMode(temp, old.mode)) {
    rs.sys.Delete(temp);
    throw CantSetMode(temp);
  }
  if (!rs.sys.Rename(temp, path)) {
    rs.sys.Delete(temp);
    throw CantReplace(path);
  }
  if (!rs.sys.SyncDir(datapath)) throw CantSyncDirectory(datapath);
}

std::string StatsImage(const RunState& rs) {
  return EncodeStatsFile(rs.Ltime, rs.Ldata);
}

// The binary report record, as WWIV 4 systems read it: a packet header and
// the statistics body, as one block so that it is appended with a single
// write.
std::string StatsRecord(RunState& rs) {
  NetHeader& h = rs.header;
  h = NetHeader{};
  h.to_system = rs.CNode;
  h.from_system = rs.MyNode;
  h.main_type = kMainStats;
  h.minor_type = kReportMinorType;
  h.date_sent = DateSentNow(rs);
  h.length = static_cast<int32_t>(kReportHeadSize + kAreaStatsSize * rs.Ldata.size());
  ReportHead head;
  head.ltime = rs.Ltime;
  head.local_node = rs.LocalNode;
  head.fido_node = rs.FidoNode;
  head.fido_net = rs.FidoNet;
  head.fido_zone = rs.FidoZone;
  std::string record(kNetHeaderSize + kReportHeadSize, '\0');
  auto* p = reinterpret_cast<uint8_t*>(record.data());
  EncodeNetHeader(h, p);
  EncodeReportHead(head, p + kNetHeaderSize);
  return record + EncodeAreaStatsList(rs.Ldata);
}

// WWIV 5 has no use for main type 6 (network2 puts it in dead.net), so a
// WWIV 5 system's report is an e-mail to the coordinator's sysop (user 1)
// holding the same figures as a table.
constexpr int16_t kSysopUser = 1;
constexpr const char* kReportTitle = "Zantor traffic report";
constexpr const char* kReportSender = "Zantor 1.00";
constexpr const char* kRowFormat = "%-39.39s %5s %5s %8s %10s %8s %10s\r\n";

std::string ReportTable(RunState& rs, int64_t now) {
  std::string t =
      Sprintf("Traffic of the gateway at FidoNet %d:%d/%d, WWIV node %d (system %d)\r\n",
              rs.FidoZone, rs.FidoNet, rs.FidoNode, rs.MyNode, rs.LocalNode);
  t += Sprintf("from %s to %s\r\n\r\n", DateTimeText(rs.sys, rs.Ltime).c_str(),
               DateTimeText(rs.sys, now).c_str());
  t += Sprintf(kRowFormat, "Area", "Sub", "Host", "In", "In bytes", "Out", "Out bytes");
  auto n = [](int64_t v) { return std::to_string(v); };
  int64_t in = 0, in_bytes = 0, out = 0, out_bytes = 0;
  for (const AreaStats& e : rs.Ldata) {
    // The counters are unsigned in the file's sense: they only grow.
    const uint32_t f[] = {
        static_cast<uint32_t>(e.import_messages), static_cast<uint32_t>(e.import_bytes),
        static_cast<uint32_t>(e.export_messages), static_cast<uint32_t>(e.export_bytes)};
    const std::string sub = e.area_sub_type != 0 ? n(e.area_sub_type) : "";
    t += Sprintf(kRowFormat, e.area_name.c_str(), sub.c_str(), n(e.area_host).c_str(),
                 n(f[0]).c_str(), n(f[1]).c_str(), n(f[2]).c_str(), n(f[3]).c_str());
    in += f[0];
    in_bytes += f[1];
    out += f[2];
    out_bytes += f[3];
  }
  t += Sprintf(kRowFormat, "Total", "", "", n(in).c_str(), n(in_bytes).c_str(), n(out).c_str(),
               n(out_bytes).c_str());
  return t;
}

// title NUL sender CR LF date CR LF table, after its header.
std::string ReportMail(RunState& rs) {
  NetHeader& h = rs.header;
  h = NetHeader{};
  h.to_system = rs.CNode;
  h.to_user = kSysopUser;
  h.from_system = rs.MyNode;
  h.main_type = kMainEmail;
  h.date_sent = DateSentNow(rs);
  const int64_t now = rs.sys.Now();
  std::string text = std::string(kReportTitle) + '\0' + kReportSender + "\r\n" +
                     DateTimeText(rs.sys, now) + "\r\n" + ReportTable(rs, now);
  h.length = static_cast<int32_t>(text.size());
  std::string record(kNetHeaderSize, '\0');
  EncodeNetHeader(h, reinterpret_cast<uint8_t*>(record.data()));
  return record + text;
}

std::string ReportRecord(RunState& rs) {
  return rs.wwiv5 ? ReportMail(rs) : StatsRecord(rs);
}

// Appends the report to P1.NET in one step that a crash or a power cut
// cannot tear: what P1.NET holds and the report after it are written to
// ZANTOR.RP$, flushed, and renamed over P1.NET (or given the name with a
// rename that never replaces, when there is no P1.NET). It is on disk
// before the counters go, so a crash cannot lose a report whose counters
// have already been cleared.
void SendReport(RunState& rs, const std::string& datapath) {
  rs.sys.Print("Sending out Log file\n");
  Platform& sys = rs.sys;
  const std::string path = DataFile(datapath, "P1.NET");
  const std::string temp = DataFile(datapath, kReportTemp);
  const std::string record = ReportRecord(rs);
  for (;;) {
    std::string bytes;
    std::unique_ptr<File> old = sys.Open(path, OpenMode::kRead);
    const bool existed = old != nullptr;
    if (!old && sys.Stat(path).exists) throw CantOpen(path);
    if (old && !ReadFile(*old, bytes)) throw CantRead(path);
    old.reset();
    bytes += record;
    sys.Delete(temp);
    std::unique_ptr<File> file = sys.Open(temp, OpenMode::kCreateNew);
    if (!file) throw CantWrite(path);
    bool written = file->Write(bytes.data(), static_cast<int64_t>(bytes.size()));
    written = written && file->Sync();
    written = file->Close() && written;
    file.reset();
    RenameResult named = RenameResult::kError;
    if (written && existed) {
      named = sys.Rename(temp, path) ? RenameResult::kOk : RenameResult::kError;
    } else if (written) {
      named = sys.RenameNoReplace(temp, path);
    }
    if (named != RenameResult::kOk) sys.Delete(temp);
    // A P1.NET that appeared meanwhile is read and kept as well.
    if (named == RenameResult::kExists) continue;
    if (named == RenameResult::kError) throw CantWrite(path);
    if (!sys.SyncDir(datapath)) throw CantSyncDirectory(datapath);
    return;
  }
}

}  // namespace

void Load_Log(RunState& rs, const std::string& datapath) {
  const std::string path = DataFile(datapath, "ZANTOR.DAT");
  rs.sys.Delete(DataFile(datapath, kReportTemp));  // a report a stop left unsent
  rs.Log_Update = 0;
  const int64_t now = rs.sys.Now();
  std::unique_ptr<File> file = rs.sys.Open(path, OpenMode::kRead);
  if (!file) {
    // A statistics file that is not there starts a new period; one that is
    // there but cannot be opened must not be overwritten with empty counters.
    if (rs.sys.Stat(path).exists) throw CantOpen(path);
    StartPeriod(rs, now);
    return;
  }
  bool complete = false;
  try {
    complete = ReadStatsFile(rs, *file, path);
  } catch (const std::bad_alloc&) {
    throw CantAllocateFor(path);
  }
  file->Close();
  if (!complete) {
    StartPeriod(rs, now);
    return;
  }
  if (ReportDue(rs.sys, now, rs.Ltime)) rs.Log_Update = 1;
}

void Update_Log(RunState& rs, int32_t messages, int32_t bytes, Pass pass) {
  // Names are kept to the 39 characters the file's field holds, so a name is
  // found again after a save and load.
  const std::string name = rs.area.substr(0, 39);
  AreaStats* entry = nullptr;
  for (AreaStats& e : rs.Ldata) {
    if (e.area_name == name) {
      entry = &e;
      break;
    }
  }
  if (entry == nullptr) {
    AreaStats e;
    e.area_name = name;
    e.area_sub_type = rs.sub_type;
    e.area_host = rs.host_system;
    rs.Ldata.push_back(e);
    entry = &rs.Ldata.back();
  }
  if (pass == Pass::kImport) {
    entry->import_messages = Add32(entry->import_messages, messages);
    entry->import_bytes = Add32(entry->import_bytes, bytes);
  } else {
    entry->export_messages = Add32(entry->export_messages, messages);
    entry->export_bytes = Add32(entry->export_bytes, bytes);
  }
}

void Save_Log(RunState& rs, const std::string& datapath) {
  if (rs.Log_Update && rs.CNode != 0) {
    // The counters are saved first, so a report that cannot be sent stays
    // due with this run's traffic in it.
    ReplaceStatsFile(rs, datapath, StatsImage(rs));
    SendReport(rs, datapath);
    StartPeriod(rs, rs.sys.Now());
    rs.Log_Update = 0;
  }
  ReplaceStatsFile(rs, datapath, StatsImage(rs));
  rs.Ldata.clear();
}

}  // namespace zantor
