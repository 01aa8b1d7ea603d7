// Fixtures of the fault and crash tests: a data path with traffic in both
// directions, every message titled uniquely, and the check of what a run
// (or a run cut short, and the runs after it) left there:
//
//  - every packet P*.NET divides into whole messages; none carries an
//    exported message back;
//  - every stored message is untouched or stamped exactly once, and a
//    stamped one is in a packet exactly once; none is delivered twice;
//  - every file the export pass wrote is a whole stored message in its
//    area; an outbound message not written yet is unmarked in s1.NET;
//    none is written twice;
//  - every packet message no area takes is in DEAD.NET whole, once, or
//    unmarked in s1.NET; a torn tail stands only under ZANTOR.DNT, the
//    record by which the next run cuts it back;
//  - every packet named in the outbound (areas in packets) is whole, holds
//    outbound messages of those areas, none twice, and is listed at most
//    once in the uplink's flow file, which lists nothing else;
//  - every message of a packet in INBOUND is in a delivered packet at
//    most once, or its packet is still in INBOUND; what no area takes is
//    in one *.kept packet there at most once; the packet that breaks after
//    its messages is set aside whole, once they are delivered;
//  - ZANTOR.DAT is Ltime and whole entries.
//
// A finished data path also has every message delivered, no temporary
// file of the gateway left (in the outbound neither, nor its busy file),
// s1.NET empty and every packet listed.
#pragma once

#include <string>
#include <vector>

namespace zantor::test {

// The gateway: WWIV node 1 (its packet is s1.NET), local system 1234,
// FidoNet 1:100/5; sub areas ECHO1.. with sub types 11.. and the mail area.
inline constexpr int kInboundPerPacket = 4;

struct Traffic {
  int areas = 2;     // sub areas, besides the mail area
  int stored = 6;    // stored messages "IN <i>", spread over every area
  int outbound = 6;  // packet messages "OUT <j>", spread the same way
  int kept = 0;      // packet messages "DEAD <k>" (e-mail to a user number), after them
  // A ZANTOR.DAT eight days old and a coordinator, so the run sends the
  // report (the period's start is taken from the clock when made).
  bool report_due = false;
  // The first sub area and the mail area travel in FidoNet packets, to the
  // uplink 1:100/1 through the outbound "<dir>/out" in packets of 16 KiB;
  // the stored messages
  // are then spread over the other areas only.
  bool packets = false;
  // FidoNet messages "PKT <i>" in packets in INBOUND, echomail of the area
  // in packets PKTECHO, kInboundPerPacket a packet; each packet after the
  // first also carries again the first message of the one before it (a
  // dupe), and each one message "LOST <p>" of an area no SUB: line names;
  // the last of several packets lacks its end.
  int inbound = 0;
};

void MakeTrafficDataPath(const std::string& dir, const Traffic& traffic);

struct TrafficCheck {
  int stored_delivered = 0;           // stored messages in a packet
  int outbound_written = 0;           // outbound messages in at least one file
  int duplicates = 0;                 // outbound messages written (or kept) more than once
  int kept = 0;                       // messages no area takes in DEAD.NET
  int inbound_delivered = 0;          // messages "PKT <i>" in a packet
  int inbound_kept = 0;               // messages "LOST <p>" kept in INBOUND
  int reports = 0;                    // statistics reports in the packets
  std::vector<std::string> problems;  // broken invariants; empty when none
};

// `finished`: a run went through to its end after whatever came before.
TrafficCheck CheckTraffic(const std::string& dir, const Traffic& traffic, bool finished);

// A tosser's scan: every stored message the gateway exported into the
// areas of `dir` (not one of the data path's own, nor a temporary) is
// moved aside, as a tosser sends and deletes it; PutBack returns them,
// under names of their own, once the runs to check are done, so that
// CheckTraffic counts them.
struct TakenFiles {
  std::vector<std::string> areas;  // the area each came from, in order
};
TakenFiles TakeExported(const std::string& dir, const Traffic& traffic);
void PutBack(const std::string& dir, const TakenFiles& taken);

// Starts `program` with `args` (argv[0] included), `env` entries added to
// the environment and TZ as RunZantor sets it, its standard output
// discarded, in the working directory `cwd` when given; returns its
// process id.
int StartProgram(const std::string& program, const std::vector<std::string>& args,
                 const std::vector<std::string>& env, const std::string& cwd = "");
// Waits until the process ends (or, with `or_stopped`, stops): its exit
// status, 128 plus the signal that ended it, or -1 when it stopped.
int WaitProgram(int pid, bool or_stopped = false);
inline int RunProgram(const std::string& program, const std::vector<std::string>& args,
                      const std::vector<std::string>& env, const std::string& cwd = "") {
  return WaitProgram(StartProgram(program, args, env, cwd));
}

}  // namespace zantor::test
