// A whole data path: FIDO.NET, BBSDATA.NET, the area directories with their
// stored messages, and the outbound packet s<node>.NET.
#pragma once

#include <cstdint>
#include <string>

namespace zantor_gen {

// The gateway the generated system describes: WWIV node 1 (its packet is
// s1.NET), local node 1, FidoNet 1:100/5.
constexpr int kMyNode = 1;
constexpr int kLocalNode = 1;
constexpr int kFidoZone = 1;
constexpr int kFidoNet = 100;
constexpr int kFidoNode = 5;

struct Options {
  std::string out;            // the data path; created, must be empty
  int areas = 1;              // the mail area plus areas-1 sub areas
  long messages = 0;          // stored messages over all areas
  long export_messages = -1;  // messages in s1.NET; -1: as many as stored
  int nodes = 300;            // BBSDATA.NET entries
  uint64_t seed = 1;
};

struct Summary {
  long messages = 0;
  uint64_t message_bytes = 0;
  long packet_messages = 0;
  uint64_t packet_bytes = 0;
};

// Throws std::runtime_error with a one-line reason.
Summary WriteDataPath(const Options& options);

}  // namespace zantor_gen
