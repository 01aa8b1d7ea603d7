// Traffic statistics. ZANTOR.DAT is never rewritten in place: a new image is
// written whole under ZANTOR.DA$, synced, and renamed over the old file, so a
// crash or a full disk leaves either the old statistics or the new ones. The
// counters of a report are cleared only once the report is on disk whole,
// as ZANTOR.RP$, on its way to the first free P<n>.NET; until then it stays
// due.
#include "stats/stats.h"

#include <memory>
#include <new>
#include <vector>

#include "core/area.h"
#include "core/date_sent.h"
#include "core/durable.h"
#include "core/error.h"
#include "core/packet_names.h"
#include "core/run_state.h"
#include "formats/date_text.h"
#include "formats/file_names.h"
#include "formats/net_header.h"
#include "formats/text.h"
#include "formats/version.h"
#include "platform/byte_reader.h"
#include "platform/read_file.h"

namespace zantor {

namespace {

constexpr int32_t kWeek = 604800;
constexpr int32_t kDay = 86400;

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
  rs.traffic.period_start = static_cast<int32_t>(now);
  rs.traffic.area_stats.clear();
}

// Reads Ltime and the whole entries; false when the file holds less than a
// complete Ltime. A trailing part shorter than an entry is dropped.
bool ReadStatsFile(RunState& rs, File& file, const std::string& path) {
  ByteReader reader(file);
  uint8_t buf[kAreaStatsSize];
  if (reader.Read(buf, kStatsHeadSize) != kStatsHeadSize) {
    if (reader.Error()) throw ReadFailure(rs.sys, path);
    return false;
  }
  rs.traffic.period_start = DecodeStatsHead(buf);
  rs.traffic.area_stats.clear();
  while (reader.Read(buf, kAreaStatsSize) == kAreaStatsSize) {
    rs.traffic.area_stats.push_back(DecodeAreaStats(buf));
  }
  if (reader.Error()) throw ReadFailure(rs.sys, path);
  return true;
}

// Writes `image` as the new ZANTOR.DAT, keeping the permission bits the
// sysop gave the old one (durable steps (1) to (3)).
void ReplaceStatsFile(RunState& rs, const std::string& image) {
  const std::string& datapath = rs.data_path;
  StepFailure failure;
  ThrowIfFailed(
      ReplaceFile(rs.sys, InDataPath(datapath, kStatsFile, rs.data_case),
                  InDataPath(datapath, kStatsTemp, rs.data_case), image, datapath, true, &failure),
      failure);
}

std::string StatsImage(const RunState& rs) {
  return EncodeStatsFile(rs.traffic.period_start, rs.traffic.area_stats);
}

// The binary report record, as WWIV 4 systems read it: a packet header and
// the statistics body, as one block so that it is appended with a single
// write.
std::string StatsRecord(RunState& rs, const Settings& at) {
  NetHeader h;
  h.to_system = at.coordinator_node;
  h.from_system = at.gateway_node;
  h.main_type = kMainStats;
  h.minor_type = kReportMinorType;
  h.date_sent = DateSentNow(rs.sys);
  h.length = static_cast<int32_t>(kReportHeadSize + kAreaStatsSize * rs.traffic.area_stats.size());
  ReportHead head;
  head.ltime = rs.traffic.period_start;
  head.local_node = at.local_node;
  head.fido_node = at.fido_node;
  head.fido_net = at.fido_net;
  head.fido_zone = at.fido_zone;
  std::string record(kNetHeaderSize + kReportHeadSize, '\0');
  auto* p = reinterpret_cast<uint8_t*>(record.data());
  EncodeNetHeader(h, p);
  EncodeReportHead(head, p + kNetHeaderSize);
  return record + EncodeAreaStatsList(rs.traffic.area_stats);
}

// WWIV 5 has no use for main type 6 (network2 puts it in dead.net), so a
// WWIV 5 system's report is an e-mail to the coordinator's sysop (user 1)
// holding the same figures as a table.
constexpr int16_t kSysopUser = 1;
constexpr const char* kReportTitle = "Zantor traffic report";
constexpr const char* kRowFormat = "%-39.39s %5s %5s %8s %10s %8s %10s\r\n";

std::string ReportTable(RunState& rs, const Settings& at, int64_t now) {
  std::string t =
      Sprintf("Traffic of the gateway at FidoNet %d:%d/%d, WWIV node %d (system %d)\r\n",
              at.fido_zone, at.fido_net, at.fido_node, at.gateway_node, at.local_node);
  t += Sprintf("from %s to %s\r\n\r\n", DateTimeText(rs.sys, rs.traffic.period_start).c_str(),
               DateTimeText(rs.sys, now).c_str());
  t += Sprintf(kRowFormat, "Area", "Sub", "Host", "In", "In bytes", "Out", "Out bytes");
  auto n = [](int64_t v) { return std::to_string(v); };
  int64_t in = 0, in_bytes = 0, out = 0, out_bytes = 0;
  for (const AreaStats& e : rs.traffic.area_stats) {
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
std::string ReportMail(RunState& rs, const Settings& at) {
  NetHeader h;
  h.to_system = at.coordinator_node;
  h.to_user = kSysopUser;
  h.from_system = at.gateway_node;
  h.main_type = kMainEmail;
  h.date_sent = DateSentNow(rs.sys);
  const int64_t now = rs.sys.Now();
  std::string text = std::string(kReportTitle) + '\0' + kProgramName + "\r\n" +
                     DateTimeText(rs.sys, now) + "\r\n" + ReportTable(rs, at, now);
  h.length = static_cast<int32_t>(text.size());
  std::string record(kNetHeaderSize, '\0');
  EncodeNetHeader(h, reinterpret_cast<uint8_t*>(record.data()));
  return record + text;
}

std::string ReportRecord(RunState& rs, const Settings& at) {
  return at.wwiv5 ? ReportMail(rs, at) : StatsRecord(rs, at);
}

// The report goes out in a packet of its own, so that no packet the WWIV
// side may be reading or taking is ever changed (durable step (6)):
//
//  1. The report is written whole as ZANTOR.RP$, flushed, and its name made
//     durable: the record of the report (5).
//  2. ZANTOR.DAT is replaced with the new period, empty.
//  3. ZANTOR.RP$ takes the first free name P<n>.NET, never replacing one.
//
// A run that finds ZANTOR.RP$ (SettleReport) tells from ZANTOR.DAT where
// the last one stopped: a period that still starts where the report's does
// means step 2 never happened, and the report is dropped (its counters are
// still there, and it is made again); another period means the counters
// are gone, and the report is named now. When no name is free the report
// waits under ZANTOR.RP$ for a later run.
void SendReport(RunState& rs, const Settings& at) {
  const std::string& datapath = rs.data_path;
  rs.sys.Print(rs.dry_run ? "Would send out Log file\n" : "Sending out Log file\n");
  Platform& sys = rs.sys;
  StagedFile report(sys, InDataPath(datapath, kReportTemp, rs.data_case));
  const std::vector<std::string> names = InboundPacketPaths(datapath, rs.data_case);
  if (FirstFreePacket(rs) == 0) return ReportNoPacketName(rs);
  // Step 1: whole, flushed, and its temporary name on disk (1, 3, 5).
  if (!report.WriteWhole(ReportRecord(rs, at)) || !report.FlushDirectory(datapath)) {
    throw report.Error();
  }
  StartPeriod(rs, sys.Now());
  rs.traffic.report_due = 0;
  ReplaceStatsFile(rs, StatsImage(rs));
  if (report.NameFirstFree(names, datapath) < 0) ReportNoPacketName(rs);  // (2, 3)
}

// The start of the period a report covers: the binary report's Ltime, or
// the text the e-mail's "from" line gives it.
struct ReportPeriod {
  bool mail = false;
  int32_t ltime = 0;
  std::string text;
};

// The period line of the e-mail form, after the title, sender, date and
// heading lines.
bool MailPeriod(std::string_view text, ReportPeriod& period) {
  const std::string_view mark = "\r\nfrom ";
  const size_t at = text.find(mark);
  if (at == std::string_view::npos) return false;
  period.mail = true;
  period.text = std::string(text.substr(at + mark.size(), 19));
  return true;
}

// The whole report packet of an earlier run's ZANTOR.RP$, and the start of
// the period it reports; false when it is not one whole report.
bool ReadReportPacket(Platform& sys, const std::string& temp, ReportPeriod& period) {
  std::unique_ptr<File> file = OpenOwnFile(sys, temp);
  std::string bytes;
  if (!file || !ReadFile(*file, bytes)) return false;
  if (bytes.size() < kNetHeaderSize) return false;
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  const NetHeader h = DecodeNetHeader(p);
  if (h.length < 0 || static_cast<size_t>(h.length) != bytes.size() - kNetHeaderSize) return false;
  if (h.main_type == kMainEmail) {
    return MailPeriod(std::string_view(bytes).substr(kNetHeaderSize), period);
  }
  if (bytes.size() < kNetHeaderSize + kReportHeadSize) return false;
  period.ltime = DecodeReportHead(p + kNetHeaderSize).ltime;
  return true;
}

bool SamePeriod(Platform& sys, const ReportPeriod& period, int32_t stored) {
  return period.mail ? DateTimeText(sys, stored) == period.text : stored == period.ltime;
}

// The period ZANTOR.DAT starts with; false when there is no whole one.
bool StoredPeriod(Platform& sys, const std::string& path, int32_t& ltime) {
  std::unique_ptr<File> file = OpenOwnFile(sys, path);
  uint8_t head[kStatsHeadSize];
  if (!file || file->Read(head, kStatsHeadSize) != kStatsHeadSize) return false;
  ltime = DecodeStatsHead(head);
  return true;
}

// A report an earlier run left under ZANTOR.RP$: named when its counters
// are gone, else dropped (see SendReport).
void SettleReport(RunState& rs) {
  const std::string& datapath = rs.data_path;
  Platform& sys = rs.sys;
  const std::string temp = InDataPath(datapath, kReportTemp, rs.data_case);
  if (!sys.Stat(temp).exists) return;
  ReportPeriod reported;
  int32_t stored = 0;
  const bool whole = ReadReportPacket(sys, temp, reported);
  const bool sent =
      whole && (!StoredPeriod(sys, InDataPath(datapath, kStatsFile, rs.data_case), stored) ||
                !SamePeriod(sys, reported, stored));
  if (!sent) {
    StepFailure failure;
    ThrowIfFailed(RemoveDurably(sys, temp, datapath, &failure), failure);
    return;
  }
  const int n = NameFirstFree(sys, temp, InboundPacketPaths(datapath, rs.data_case), datapath);
  if (n < 0) return ReportNoPacketName(rs);
  const std::string name = InDataPath("", Sprintf("P%d.NET", n + 1), rs.data_case).substr(1);
  rs.report.Note(Sprintf(rs.dry_run ? "Report of an earlier run would be sent in %s\n"
                                    : "Report of an earlier run sent in %s\n",
                         name.c_str()));
}

}  // namespace

void LoadTrafficStats(RunState& rs) {
  const std::string& datapath = rs.data_path;
  const std::string path = InDataPath(datapath, kStatsFile, rs.data_case);
  SettleReport(rs);
  rs.traffic.report_due = 0;
  const int64_t now = rs.sys.Now();
  // A statistics file that is not there starts a new period; one that is
  // there but cannot be opened must not be overwritten with empty counters.
  std::unique_ptr<File> file = OpenOwnRecord(rs.sys, path, FileStep::kOpen);
  if (!file) {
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
  if (ReportDue(rs.sys, now, rs.traffic.period_start)) rs.traffic.report_due = 1;
}

void CountAreaTraffic(RunState& rs, const Area& area, int32_t messages, int32_t bytes, Pass pass) {
  TrafficCounts::Carried& carried = rs.traffic.carried[PassIndex(pass)];
  carried.messages += messages;
  carried.bytes += bytes;
  // An area whose first message could not be written carried none.
  if (messages > 0) ++carried.areas;
  if (rs.traffic.area_done) rs.traffic.area_done(pass);
  // Names are kept to the 39 characters the file's field holds, so a name is
  // found again after a save and load.
  const std::string name = area.name.substr(0, 39);
  AreaStats* entry = nullptr;
  for (AreaStats& e : rs.traffic.area_stats) {
    if (e.area_name == name) {
      entry = &e;
      break;
    }
  }
  if (entry == nullptr) {
    AreaStats e;
    e.area_name = name;
    e.area_sub_type = area.sub_type;
    e.area_host = area.host;
    rs.traffic.area_stats.push_back(e);
    entry = &rs.traffic.area_stats.back();
  }
  if (pass == Pass::kImport) {
    entry->import_messages = Add32(entry->import_messages, messages);
    entry->import_bytes = Add32(entry->import_bytes, bytes);
  } else {
    entry->export_messages = Add32(entry->export_messages, messages);
    entry->export_bytes = Add32(entry->export_bytes, bytes);
  }
}

void UncountExport(RunState& rs, const Area& area, int32_t messages, int32_t bytes,
                   bool none_left) {
  TrafficCounts::Carried& carried = rs.traffic.carried[1];
  carried.messages -= messages;
  carried.bytes -= bytes;
  if (none_left) --carried.areas;
  const std::string name = area.name.substr(0, 39);
  for (AreaStats& e : rs.traffic.area_stats) {
    if (e.area_name != name) continue;
    // The counters wrap as they were added, so taking back is exact.
    e.export_messages =
        Add32(e.export_messages, static_cast<int32_t>(0u - static_cast<uint32_t>(messages)));
    e.export_bytes = Add32(e.export_bytes, static_cast<int32_t>(0u - static_cast<uint32_t>(bytes)));
    return;
  }
}

void SaveTrafficStats(RunState& rs, const Settings& at) {
  // The counters are saved first, so a report that cannot be sent stays
  // due with this run's traffic in it.
  ReplaceStatsFile(rs, StatsImage(rs));
  if (rs.traffic.report_due && at.coordinator_node != 0) SendReport(rs, at);
  rs.traffic.area_stats.clear();
}

}  // namespace zantor
