// The flow-file lines the gateway owes the mailer, ZANTOR.FLW in the data
// path: each packet the export has named (or is about to name) in the BSO
// outbound and not yet listed in its flow file. A line is added to the
// flow file only under the uplink's .bsy, and the mailer may hold that for
// a while, so the lines can stay owed across runs; the record says which,
// and proves each packet its own by its size and CRC-32 (a packet is
// written whole, flushed, then named, so a file at its name with other
// bytes is not the gateway's). It is replaced whole by one atomic rename
// (ZANTOR.FL$ first); the framing is record_framing.h's.
//
//   ZANTOR FLOW LINES 1\n
//   LINE <size> <crc>\n       the packet's byte count and CRC-32
//   <length> <packet>\n       its path, absolute
//   <length> <flow file>\n    the flow file that lists it, absolute
//   END <count> <crc>\n
//
// The line a packet is listed by is "^" and its path: the mailer deletes
// the packet once it is sent.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zantor {

struct OwedLine {
  int64_t size = 0;
  uint32_t crc = 0;
  std::string packet;
  std::string flow_file;
  bool operator==(const OwedLine&) const = default;
};

// The text of the flow-file line that lists `packet`, without its line end.
std::string FlowLineText(std::string_view packet);

std::string EncodeOwedLines(const std::vector<OwedLine>& lines);
// False when `bytes` are not one whole record; then `stop`, when given, is
// the offset where the bytes stop being one.
bool DecodeOwedLines(std::string_view bytes, std::vector<OwedLine>& lines, size_t* stop = nullptr);

}  // namespace zantor
