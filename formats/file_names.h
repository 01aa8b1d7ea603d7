// Every name the gateway gives a file: in the data path (the WWIV packets,
// its own records and their temporaries, the lock) and beside the stored
// messages of an area. Each is built here and nowhere else, and
// KindOfDataFile tells a name back, for zantor-dump and for the clean-up
// of a run after a stop.
//
// Who else works on these files, and what keeps the two apart:
//   FIDO.NET, BBSDATA.NET  read only; the sysop and WWIV write them.
//   s<node>.NET            WWIV 5 appends under flock LOCK_EX; the export
//                          reads and marks it.
//   P<n>.NET               the WWIV side reads and deletes it; the gateway
//                          names it once whole and never touches it again.
//   DEAD.NET               WWIV reads it; the export appends to it.
//   ZANTOR.*, *.ZANTOR.*   the gateway's own; ZANTOR.LCK (and the data
//                          path directory) keep two runs apart.
//
// The names below are the DOS ones. A WWIV that keeps its data path in
// lower case (WWIV 5: bbsdata.net, s1.net) gets the gateway's new files in
// lower case too (p1.net, zantor.dat); a file already there is found in any
// case by the platform, so a data path whose case changes between runs
// never gets a second copy of a record.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace zantor {

// In the data path.
inline constexpr const char* kConfigFile = "FIDO.NET";
inline constexpr const char* kNodeListFile = "BBSDATA.NET";
inline constexpr const char* kDeadLettersFile = "DEAD.NET";
inline constexpr const char* kStatsFile = "ZANTOR.DAT";
inline constexpr const char* kStatsTemp = "ZANTOR.DA$";
inline constexpr const char* kReportTemp = "ZANTOR.RP$";  // the report's packet, not yet named
inline constexpr const char* kPacketTemp = "ZANTOR.PKT";  // the import's packet, not yet named
inline constexpr const char* kJournalFile = "ZANTOR.JNL";
inline constexpr const char* kJournalTemp = "ZANTOR.JN$";
// The packet of the messages from the mailer's inbound that no area takes,
// in INBOUND until it is named.
inline constexpr const char* kKeptTemp = "ZANTOR.KP$";
inline constexpr const char* kIntentFile = "ZANTOR.OUT";
inline constexpr const char* kIntentTemp = "ZANTOR.OU$";
inline constexpr const char* kAsideTemp =
    "ZANTOR.BA$";  // a packet's copy on its way to s<node>.BAD
// The record of an append to DEAD.NET, and its temporary.
inline constexpr const char* kDeadRecordFile = "ZANTOR.DNT";
inline constexpr const char* kDeadRecordTemp = "ZANTOR.DN$";
inline constexpr const char* kLockFile = "ZANTOR.LCK";
// The send times of the posts sent by sub name (import/post_dates.h).
inline constexpr const char* kPostDatesFile = "ZANTOR.PST";
inline constexpr const char* kPostDatesTemp = "ZANTOR.PS$";
// The end of the MSGID serials reserved so far, and its next value.
inline constexpr const char* kSerialsFile = "ZANTOR.MID";
inline constexpr const char* kSerialsTemp = "ZANTOR.MI$";
// The dupe ring of the messages taken from FidoNet packets, and the
// temporary it is rewritten under when it drops the keys it no longer keeps.
inline constexpr const char* kDupeRingFile = "ZANTOR.DUP";
inline constexpr const char* kDupeRingTemp = "ZANTOR.DU$";
// The packet of the export's return mails, not yet named.
inline constexpr const char* kReturnTemp = "ZANTOR.RE$";
// The flow-file lines owed the mailer for packets of the export
// (formats/flow_record.h), and its temporary.
inline constexpr const char* kOwedLinesFile = "ZANTOR.FLW";
inline constexpr const char* kOwedLinesTemp = "ZANTOR.FL$";
// P1.NET .. P10.NET: the inbound packets the WWIV side takes in.
inline constexpr int kInboundPacketNames = 10;

// Beside the stored messages of an area: a file written before it takes
// its name, and the stamp of one being rewritten.
inline constexpr const char* kExportTempSuffix = ".ZANTOR.EX$";
inline constexpr const char* kStampTempSuffix = ".ZANTOR.ST$";
// In the BSO outbound: a packet of the export written before it takes its
// name "<8 hex digits>.pkt"; no mailer sends a file of such a name.
inline constexpr const char* kOutboundTempSuffix = ".ZANTOR.PK$";
// The names of these temporaries in earlier versions, one per area.
inline constexpr const char* kOldExportTemp = "ZANTOR.EX$";
inline constexpr const char* kOldStampTemp = "ZANTOR.ST$";

// The letter case of the names the gateway gives its new files in a data
// path. kUpper is the DOS names as written above (and "s<node>.NET", as
// WWIV names it); kLower is every letter in lower case.
enum class NameCase : uint8_t { kUpper, kLower };

// The case of the WWIV files of `datapath`, decided once per run before
// the run makes any file there:
//   1. the node list decides when there is one: a name "bbsdata.net" all in
//      lower case gives kLower, any other spelling (BBSDATA.NET, BbsData.Net)
//      kUpper; of several, the one the platform resolves (BBSDATA.NET
//      itself first);
//   2. with no node list, the outbound packets s<n>.NET (any node): kLower
//      when there is one and every one is all lower case ("s1.net");
//   3. with neither, WWIV's other network files, the names ending in .NET
//      or .DAT that are none of the files above (not FIDO.NET, the
//      sysop's, nor the gateway's own): kLower when there is one and every
//      one is all lower case ("callout.net", "connect.net");
//   4. none of these, or a data path that cannot be listed: kUpper.
NameCase CaseOfDataPath(Platform& sys, const std::string& datapath);

// "<datapath>/<name>", `name` in the data path's case.
std::string InDataPath(const std::string& datapath, std::string_view name, NameCase names);
// "<datapath>/P<n>.NET", n from 1 to kInboundPacketNames.
std::string InboundPacketPath(const std::string& datapath, int n, NameCase names);
// Every inbound packet name, P1.NET first.
std::vector<std::string> InboundPacketPaths(const std::string& datapath, NameCase names);
// "<datapath>/s<node>.NET".
std::string OutboundPacketPath(const std::string& datapath, int node, NameCase names);
// Where an outbound packet that cannot be read whole is kept: k 0 is
// "s<node>.BAD", k 1 to 99 "s<node>.B01" .. "s<node>.B99".
std::string AsidePacketPath(const std::string& datapath, int node, int k, NameCase names);

// A temporary file's kind is kTemp<what>, not k<what>Temp, so that it does
// not shadow the name's constant above (gcc's -Wshadow takes scoped
// enumerators for declarations in the enclosing namespace).
enum class DataFileKind {
  kUnknown,
  kConfig,
  kNodeList,
  kInboundPacket,   // P<n>.NET
  kOutboundPacket,  // s<n>.NET
  kAsidePacket,     // s<n>.BAD, s<n>.Bnn
  kDeadLetters,
  kStats,
  kTempStats,
  kTempReport,
  kTempPacket,
  kJournal,
  kTempJournal,
  kIntent,
  kTempIntent,
  kTempAside,
  kDeadRecord,
  kTempDeadRecord,
  kLock,
  kPostDates,
  kTempPostDates,
  kSerials,
  kTempSerials,
  kDupeRing,
  kTempDupeRing,
  kTempReturn,
  kOwedLines,
  kTempOwedLines,
  kOutboundTemp,  // <8 hex>.pkt.ZANTOR.PK$ in the outbound
  kMessage,       // <n>.MSG
  kExportTemp,    // <n>.MSG.ZANTOR.EX$, ZANTOR.EX$
  kStampTemp,     // <n>.MSG.ZANTOR.ST$, ZANTOR.ST$
};

// What a file of this name (its last part, in any letter case) is.
DataFileKind KindOfDataFile(std::string_view name);

}  // namespace zantor
