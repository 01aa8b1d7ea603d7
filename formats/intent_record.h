// The export intent record, ZANTOR.OUT in the data path: the files of one
// batch of the export pass, on disk before any of them takes its number, so
// that a run stopped between naming a file and marking its message in the
// packet (a kill, a power cut) marks it next time instead of exporting it
// again. The export writes it as ZANTOR.OU$ once the batch's files are
// written, flushes it to disk together with them, and renames it to
// ZANTOR.OUT right before the first rename of a file (export/msg_writer.h):
// the name ZANTOR.OUT only ever holds a whole record, and its presence says
// that every file it names was written and on disk, so a temporary gone
// was named. The framing is record_framing.h's; its END line's checksum
// proves the record whole and unchanged.
//
//   ZANTOR EXPORT INTENT 2\n
//   PACKET <length> <path>\n        the outbound packet the marks go into
//   FILE <offset> <hcrc> <tcrc> <size> <crc>\n
//   <length> <temp>\n               the file as written, not yet named
//   <length> <name>\n               the name it takes
//   END <count> <crc>\n             count of the FILE entries, CRC-32 of
//                                   every byte before this line
//
// <offset> is the position of the message's header in the packet, <hcrc>
// its MarkedHeaderCrc (formats/net_header.h), so it holds before and after
// the mark, and <tcrc> the CRC-32 of its text (the bytes after the header
// and node list): a message is known by both, since WWIV may append another
// one with the same header at the same offset to a packet emptied since.
// <size> and <crc> are the file's byte count and CRC-32. Paths are
// absolute, so a run in another working directory finds the same files,
// and preceded by their byte count, so any byte may appear in them. Numbers
// are decimal.
//
// The record of the version before ("ZANTOR EXPORT INTENT 1", with a NAMING
// line appended after its END line) does not decode: it has no checksum
// to prove it, and its entries no text checksum to know their messages by.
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
  uint32_t text_crc = 0;
  int64_t size = 0;
  uint32_t crc = 0;
  std::string temp;
  std::string name;
};

struct IntentRecord {
  std::string packet;
  std::vector<IntentEntry> entries;
};

std::string EncodeIntent(const IntentRecord& record);
// EncodeIntent in pieces, for a record written out as it is made: the
// title and PACKET lines, each entry, the END line, which takes the CRC-32
// of the pieces already written out.
void AppendIntentHead(std::string& out, std::string_view packet);
void AppendIntentEntry(std::string& out, const IntentEntry& e);
void AppendIntentEnd(std::string& out, size_t entries, uint32_t written);
// False when `bytes` are not one whole record; then `stop`, when given, is
// the offset where the bytes stop being one.
bool DecodeIntent(std::string_view bytes, IntentRecord& record, size_t* stop = nullptr);
// True when `bytes` begin as a record of the version before.
bool IsEarlierIntent(std::string_view bytes);

// True when the file at an entry's name, read up to size + 1 bytes
// (`start`), is the very file the entry wrote: its size and checksum. Any
// other file there is not the gateway's, whatever its size: the gateway's
// files are on disk whole before they take their names, so none is ever
// found cut short.
bool IsFileWritten(const IntentEntry& e, std::string_view start);

}  // namespace zantor
