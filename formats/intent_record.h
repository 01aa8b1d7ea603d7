// The export intent record, ZANTOR.OUT in the data path: the files of one
// batch of the export pass, written before any of them takes its number, so
// that a run stopped between naming a file and marking its message in the
// packet (a kill, a power cut) marks it next time instead of exporting it
// again. The export writes it once the batch's files are written and
// flushes it to disk together with them, before the first rename
// (export/msg_writer.h); its END line proves it whole. The framing is record_framing.h's.
//
//   ZANTOR EXPORT INTENT 1\n
//   PACKET <length> <path>\n        the outbound packet the marks go into
//   FILE <offset> <hcrc> <size> <crc>\n
//   <length> <temp>\n               the file as written, not yet named
//   <length> <name>\n               the name it takes
//   END <count> <crc>\n             count of the FILE entries, CRC-32 of
//                                   every byte before this line
//   NAMING\n                        appended, flushed, once every file is
//                                   written and on disk, before the first
//                                   rename
//
// <offset> is the position of the message's header in the packet, <hcrc>
// its MarkedHeaderCrc (formats/net_header.h), so it holds before and after
// the mark; <size> and <crc> are the file's byte count and CRC-32. Paths are
// preceded by their byte count, so any byte may appear in them. Numbers are
// decimal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zantor {

struct IntentEntry {
  int64_t offset = 0;
  uint32_t header_crc = 0;
  int64_t size = 0;
  uint32_t crc = 0;
  std::string temp;
  std::string name;
};

struct IntentRecord {
  std::string packet;
  std::vector<IntentEntry> entries;
  // Renaming has begun: a temporary gone means its file was named, so a
  // name absent now was taken away since (a tosser sent and deleted it).
  bool naming = false;
};

inline constexpr std::string_view kIntentNaming = "NAMING\n";

std::string EncodeIntent(const IntentRecord& record);
// EncodeIntent in pieces, for a record written out as it is made: the
// title and PACKET lines, each entry, the END line (no NAMING line), which
// takes the CRC-32 of the pieces already written out.
void AppendIntentHead(std::string& out, std::string_view packet);
void AppendIntentEntry(std::string& out, const IntentEntry& e);
void AppendIntentEnd(std::string& out, size_t entries, uint32_t written);
// False when `bytes` are not one whole record; then `stop`, when given, is
// the offset where the bytes stop being one.
bool DecodeIntent(std::string_view bytes, IntentRecord& record, size_t* stop = nullptr);

// What a named file is against its entry, from its first size + 1 bytes
// (`start`): the file written, a file cut short or changed (the gateway's,
// to be written again), or a longer one (not the gateway's).
enum class NamedFile { kWhole, kTorn, kOther };
NamedFile ExamineNamedFile(const IntentEntry& e, std::string_view start);

}  // namespace zantor
