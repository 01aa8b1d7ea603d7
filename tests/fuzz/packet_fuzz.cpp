// The FidoNet packet reader on any bytes: it never reads outside them (the
// sanitizers watch), a break lies within them, and whatever it decodes
// encodes back to a packet it decodes the same, to its end. The lines of
// each text go through the body readers, and their SEEN-BY and PATH lists
// through the writers and back.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "formats/fido_body.h"
#include "formats/fido_packet.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using zantor::PackedMessage;
using zantor::PacketReader;

bool SameMessage(const PackedMessage& a, const PackedMessage& b) {
  return a.orig_node == b.orig_node && a.dest_node == b.dest_node && a.orig_net == b.orig_net &&
         a.dest_net == b.dest_net && a.attribute == b.attribute && a.cost == b.cost &&
         a.date_time == b.date_time && a.to == b.to && a.from == b.from && a.subject == b.subject &&
         a.body == b.body;
}

void CheckLists(const std::string& body) {
  (void)zantor::AreaTag(body);
  (void)zantor::Kludges(body);
  const zantor::SeenByPath lists = zantor::ReadSeenByPath(body);
  std::vector<zantor::NetNode> sorted = lists.seen_by;
  std::sort(sorted.begin(), sorted.end());
  sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
  const std::string lines = zantor::SeenByLines(lists.seen_by) + zantor::PathLines(lists.path);
  const zantor::SeenByPath back = zantor::ReadSeenByPath(lines);
  FUZZ_CHECK(back.seen_by == sorted && back.path == lists.path && back.unreadable == 0, lines);
  for (const zantor::TextLine& line : zantor::TextLines(lines)) {
    FUZZ_CHECK(line.text.size() <= zantor::kEchoLineWidth, lines);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  PacketReader reader(bytes);
  zantor::PacketHeader h;
  if (!reader.ReadHeader(h)) {
    FUZZ_CHECK(reader.error().offset <= size && !reader.error().reason.empty(), "header");
    return 0;
  }
  std::vector<PackedMessage> messages;
  PackedMessage m;
  PacketReader::Step step;
  while ((step = reader.Next(m)) == PacketReader::Step::kMessage) {
    FUZZ_CHECK(m.to.size() < zantor::kPackedToWidth &&
                   m.subject.size() < zantor::kPackedSubjectWidth &&
                   m.body.find('\0') == std::string::npos,
               m.subject);
    messages.push_back(m);
  }
  if (step == PacketReader::Step::kBreak) {
    FUZZ_CHECK(reader.error().offset <= size && !reader.error().reason.empty(),
               reader.error().reason);
  }
  std::string again;
  zantor::AppendPacketHeader(again, h);
  for (const PackedMessage& each : messages) {
    zantor::AppendPackedMessage(again, each);
    CheckLists(each.body);
  }
  zantor::AppendPacketEnd(again);
  PacketReader second(again);
  zantor::PacketHeader h2;
  FUZZ_CHECK(second.ReadHeader(h2) && h2 == h, again);
  for (const PackedMessage& each : messages) {
    FUZZ_CHECK(second.Next(m) == PacketReader::Step::kMessage && SameMessage(m, each),
               second.error().reason);
  }
  FUZZ_CHECK(second.Next(m) == PacketReader::Step::kEnd && second.TrailingBytes() == 0, again);
  return 0;
}
