// The export intent record, ZANTOR.OUT in the data path: the files of one
// batch of the export pass, written before any of them takes its number, so
// that a run stopped between naming a file and marking its message in the
// packet (a kill, a power cut) marks it next time instead of exporting it
// again. It is flushed to disk together with the batch's files, before the
// first rename; its last line proves it whole.
//
//   ZANTOR EXPORT INTENT 1\n
//   PACKET <length> <path>\n        the outbound packet the marks go into
//   FILE <offset> <hcrc> <size> <crc>\n
//   <length> <temp>\n               the file as written, not yet named
//   <length> <name>\n               the name it takes
//   END <count>\n                   count of the FILE entries
//   NAMING\n                        appended, flushed, once every file is
//                                   written and on disk, before the first
//                                   rename
//
// <offset> is the position of the message's header in the packet, <hcrc>
// the CRC-32 of that header with its main_type bytes (8 and 9) taken as 0,
// so it holds before and after the mark; <size> and <crc> are the file's
// byte count and CRC-32. Paths are preceded by their byte count, so any byte
// may appear in them. Numbers are decimal.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "formats/file_names.h"

namespace zantor {

inline constexpr const char* kIntentName = kIntentFile;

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

// The checksum of a 24-byte packet header that a mark does not change.
uint32_t MarkedHeaderCrc(const uint8_t* header);

std::string EncodeIntent(const IntentRecord& record);
// False when `bytes` are not one whole record.
bool DecodeIntent(std::string_view bytes, IntentRecord& record);

}  // namespace zantor
