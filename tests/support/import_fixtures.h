// Helpers for the import tests: a platform that keeps the console output,
// and readers of the packets the pass writes, laid out on their own from the
// packet format.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/forwarding_platform.h"

namespace zantor::test {

// Keeps the console output instead of printing it.
class CapturingPlatform : public ForwardingPlatform {
 public:
  using ForwardingPlatform::ForwardingPlatform;
  void Print(std::string_view text) override { out.append(text); }
  std::string out;
};

// One message of a packet: its 24 header bytes and its text.
struct PacketPiece {
  std::string header;
  std::string text;
};
// The messages of a packet; false (with a test failure) when the bytes do
// not divide into whole messages.
bool SplitPacket(const std::string& packet, std::vector<PacketPiece>& pieces);

// The packet with every header's date_sent (offset 14) set to 0, after
// checking that each lies within [earliest, latest] (the run's time) or,
// for e-mail (main types 2 and 7), is the date its date line shows, in
// local time, when that line is a date.
std::string ZeroDates(const std::string& packet, uint32_t earliest, uint32_t latest);

// A stored message as the import stamp leaves it: the stamp line for `node`
// at offset 190.
std::string Stamped(const std::string& stored, int node);

// The part of a run's output that the import pass printed: from
// "\n\nImporting...\n" up to the next "Total time" line, or to the end.
std::string ImportListing(const std::string& out);

}  // namespace zantor::test
