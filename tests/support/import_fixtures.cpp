/*
 * Takes packets apart into 24-byte headers and texts so that tests can compare them, and cuts a
 * run's console output down to the import pass. ZeroDates builds on SplitPacket and hands a packet
 * that does not divide into whole messages back unchanged, the failure being recorded already.
 */
#include "tests/support/import_fixtures.h"

#include <gtest/gtest.h>

namespace zantor::test {

namespace {

uint32_t U32At(const std::string& s, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(s[at + static_cast<size_t>(i)]);
  return v;
}

}  // namespace

bool SplitPacket(const std::string& packet, std::vector<PacketPiece>& pieces) {
  pieces.clear();
  size_t at = 0;
  while (at < packet.size()) {
    if (packet.size() - at < 24) {
      ADD_FAILURE() << "packet ends inside a header at " << at;
      return false;
    }
    const uint32_t length = U32At(packet, at + 18);
    // Subtracting from what is known to be there, instead of adding the length to the offset,
    // keeps a huge length from wrapping the sum. Messages before the tear stay in pieces.
    if (packet.size() - at - 24 < length) {
      ADD_FAILURE() << "packet ends inside a text at " << at;
      return false;
    }
    pieces.push_back({packet.substr(at, 24), packet.substr(at + 24, length)});
    at += 24 + length;
  }
  return true;
}

std::string ZeroDates(const std::string& packet, uint32_t earliest, uint32_t latest) {
  std::vector<PacketPiece> pieces;
  if (!SplitPacket(packet, pieces)) return packet;
  std::string out;
  for (PacketPiece& p : pieces) {
    const uint32_t date = U32At(p.header, 14);
    EXPECT_GE(date, earliest);
    EXPECT_LE(date, latest);
    // Four bytes replace four, so the header stays 24 bytes long.
    p.header.replace(14, 4, std::string(4, '\0'));
    out += p.header + p.text;
  }
  return out;
}

std::string Stamped(const std::string& stored, int node) {
  return stored.substr(0, 190) + "\x01WWIVGATE: " + std::to_string(node) + "\r\n" +
         stored.substr(190);
}

std::string ImportListing(const std::string& out) {
  const size_t start = out.find("\n\nImporting...\n");
  if (start == std::string::npos) return "";
  const size_t end = out.find("Total time", start);
  return out.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

}  // namespace zantor::test
