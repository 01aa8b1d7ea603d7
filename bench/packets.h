// A generated data path turned into one whose areas travel in FidoNet
// packets: FIDO.NET's areas given "-" for their directory, the mailer's
// inbound and outbound named, and the stored messages packed into the
// packets the uplink 1:100/1 sends the gateway 1:100/5; with the floors the
// packet passes are measured against.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "harness.h"

namespace zantor_bench {

// The uplink and the packet password both sides know.
inline constexpr const char* kUplinkAddress = "1:100/1";
inline constexpr const char* kPacketPassword = "BENCHPW";

// Rewrites FIDO.NET of `datapath` so that every area travels in packets
// through `inbound` and `outbound`; returns each area directory's echo tag
// ("" for the mail area).
std::map<std::string, std::string> MoveAreasToPackets(const std::string& datapath,
                                                      const std::string& inbound,
                                                      const std::string& outbound);

// The stored messages of `dirs` packed, area by area in the order of their
// numbers, into type 2+ packets from the uplink to the gateway in `into`,
// each closed once past 512 KiB, echomail under its AREA line (an AREA
// line already in the text dropped) with the uplink last in its PATH in
// place of the gateway; the stored messages removed. Returns the messages
// packed.
long PackStoredMessages(const std::vector<std::string>& dirs,
                        const std::map<std::string, std::string>& tags, const std::string& into);

// Every *.pkt of `dir` put into one ZIP bundle `<8 hex>.mo0` there, in
// place of the packets.
void BundlePackets(const std::string& dir);

// The names of the *.pkt files of `dir`, sorted.
std::vector<std::string> PacketNames(const std::string& dir);
// Messages in the *.pkt files of `dir`; -1 when one does not divide into
// whole messages.
long MessagesInPackets(const std::string& dir);
// The sizes of the *.pkt files of `dir`.
std::vector<uint64_t> PacketSizes(const std::string& dir);
// Copies of the files of `from` (in `to`, made here).
void CopyFiles(const std::string& from, const std::string& to);

// The import's floor: every file of `dir` read with plain reads, then
// `bytes` bytes written into `into`/P1.NET as a packet is made durable
// (under a temporary name, flushed, renamed, the directory flushed).
FileSet ReadAndWritePacket(const std::string& dir, uint64_t bytes, const std::string& into);

}  // namespace zantor_bench
