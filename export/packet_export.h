// The export into FidoNet packets: the posts of the areas that travel in
// packets and the mail of a MAIL: area in packets, packed (export/
// packet_message.h) into type 2+ packets from the gateway to the uplink,
// put in the BSO outbound and listed in the uplink's flow file
// (export/outbound.h).
//
// A packet is written under its temporary "<8 hex>.pkt.ZANTOR.PK$" beside
// the flow file as its messages are converted, and closed once past the
// size PACKET_SIZE: sets; a new one is begun. The packets of a batch (up to
// kBatchMessages messages, however many packets) are named together, the
// same way the stored messages of a batch are (export/msg_writer.h), under
// the same intent record ZANTOR.OUT: one entry for each message, naming its
// packet's temporary, final name, size and CRC-32, so that the recovery
// that marks the messages of named files marks these too, and a packet
// never named leaves its messages unmarked, to be exported again.
//
//  1. The packets are written, each ended and closed.
//  2. ZANTOR.FL$ (the lines owed the flow file, formats/flow_record.h,
//     those of earlier batches and the new packets') and ZANTOR.OU$ are
//     written; one flush of the file systems takes packets and records to
//     disk; the records take their names, ZANTOR.FLW first, and the data
//     path is flushed.
//  3. Each packet takes its name by a rename that never replaces (a name
//     taken meanwhile: another one, both records written again first);
//     the outbound is flushed.
//  4. The pass marks the messages in s<node>.NET and flushes it; the
//     intent record goes (DropBatch).
//  5. At the end of the pass, the owed lines are added to the flow file
//     under the uplink's busy file (ListOwed), and ZANTOR.FLW goes. A
//     mailer that keeps the busy file past MAILER_WAIT: leaves them owed,
//     for the next run, with one line.
//
// A line is owed only for a packet whose bytes are at its name, proved by
// their size and CRC-32: one never named, or sent and deleted by the
// mailer, is dropped from the record, never listed.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "export/outbound.h"
#include "formats/address.h"
#include "formats/fido_packet.h"
#include "formats/file_names.h"
#include "formats/flow_record.h"
#include "platform/platform.h"

namespace zantor {

struct RunState;

// Where the packets go, from the plan's packet settings.
struct PacketTarget {
  std::string outbound;  // OUTBOUND:, "" for none
  bool has_uplink = false;
  FidoAddress uplink;
  std::string password;
  int64_t packet_bytes = int64_t{512} * 1024;
  int64_t mailer_wait_seconds = 60;
};

// One message for a packet, as the pass hands it over.
struct PacketMessageOut {
  uint32_t entry = 0;       // in the packet index of s<node>.NET
  int64_t offset = 0;       // of its header there
  uint32_t header_crc = 0;  // MarkedHeaderCrc of that header
  uint32_t text_crc = 0;    // CRC-32 of its text
  FidoAddress origin;       // the gateway's address in force at its area
  const PackedMessage* message = nullptr;
};

class PacketExport {
 public:
  // Messages a batch holds at most: each costs it some 24 bytes, and the
  // batch's record some 150.
  static constexpr size_t kBatchMessages = 16384;

  PacketExport(RunState& rs, PacketTarget target);
  ~PacketExport();
  PacketExport(const PacketExport&) = delete;
  PacketExport& operator=(const PacketExport&) = delete;

  // Why no message can go into a packet this run (no OUTBOUND: or UPLINK:,
  // the uplink's outbound folder not there, ZANTOR.FLW damaged); none when
  // they can. Looked at once, when the first area in packets begins: the
  // lines still owed are read then, and the temporaries no record names
  // are removed from the outbound.
  std::optional<std::string> Begin();
  // The folder the uplink's packets go to from the gateway's zone `zone`,
  // when it is not there (the sysop makes it, as binkd's outbound).
  std::optional<std::string> MissingFolder(int zone);

  // Writes the message into the open packet of its origin, begun when
  // there is none; throws FatalError when a write fails.
  void Add(const PacketMessageOut& out);
  bool empty() const { return entries_.empty(); }
  const FidoAddress& uplink() const { return target_.uplink; }
  bool full() const { return entries_.size() >= kBatchMessages; }

  // Steps 1 to 3 for the messages of s<node>.NET at `packet` (its path);
  // the entries to mark then (step 4). Throws FatalError when a step fails:
  // until the first rename the batch leaves nothing behind, after it its
  // record stays for the recovery.
  std::vector<uint32_t> WriteBatch(const std::string& packet);
  // Once the batch's marks are on disk.
  void DropBatch();
  // On the way out after a failure: a batch not yet being named leaves
  // neither temporaries nor record. Never throws.
  void DiscardUnnamed();

  // Step 5; the packets listed now. A busy file of the uplink an earlier
  // run left in the outbound of one of `zones` (the gateway's zones of the
  // areas in packets) is removed, even with no line owed.
  int ListOwed(const std::vector<int>& zones);

 private:
  struct Packet {
    UplinkOutbound where;
    FidoAddress origin;
    std::string temp;
    std::string name;  // "<dir>/<8 hex>.pkt", the name it takes
    int64_t size = 0;
    uint32_t crc = 0;
  };
  struct Entry {
    int64_t offset;
    uint32_t entry, header_crc, text_crc;
    uint32_t packet;  // in packets_
  };
  void StartPacket(const FidoAddress& origin);
  void WriteOut();
  void ClosePacket();
  std::string FreeName(const std::string& dir);
  void WriteRecords(bool replace);
  std::string IntentBytes(const std::string& packet) const;
  std::vector<OwedLine> OwedWithBatch() const;
  bool WriteUnflushed(const std::string& temp, std::string_view bytes);
  bool Flush();
  void NamePackets();
  bool StillOwed(const OwedLine& line);
  void KeepOwed(const std::vector<OwedLine>& lines);
  [[noreturn]] void Abandon(const FatalError& error);

  RunState& rs_;
  Platform& sys_;
  std::string datapath_;
  PacketTarget target_;
  std::string outbound_;                             // absolute
  std::optional<std::optional<std::string>> begun_;  // Begin's answer, once asked
  std::vector<OwedLine> owed_;                       // ZANTOR.FLW as on disk
  bool owed_on_disk_ = false;
  uint32_t next_name_ = 0;
  std::vector<std::string> swept_;      // folders cleared of stale temporaries
  std::vector<std::string> named_now_;  // the packets this run named

  // The batch.
  std::vector<Packet> packets_;
  std::vector<Entry> entries_;
  std::unique_ptr<File> open_;  // the last packet's temporary, while open
  std::string buffer_;          // its bytes not yet written
  std::string packet_path_;     // s<node>.NET
  bool recorded_ = false;       // ZANTOR.OUT names the batch
  bool naming_ = false;         // its renames have begun
};

}  // namespace zantor
